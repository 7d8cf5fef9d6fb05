#include "base/InterruptCleanup.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <thread>
#include <vector>

namespace {

std::mutex registryMutex;
std::vector<std::string>& registry() {
    static std::vector<std::string> paths;
    return paths;
}

// The thread that takes the signals; set before any signal is forwarded to it.
pthread_t cleanupThread;

// A signal the parent set to be ignored (nohup, a background job) stays ignored: a blocked
// signal would be queued for sigwait instead of dropped.
sigset_t interruptSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
        struct sigaction current {};
        if (::sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
        sigaddset(&set, signal);
    }
    return set;
}

// SIGPIPE goes to the thread whose write found no reader, not to the process, so no sigwait
// elsewhere would see it, and blocked there it would stay pending and never end the run. The
// writing thread passes it on to the cleanup.
void forwardToCleanup(int signal) {
    const int savedErrno = errno;
    pthread_kill(cleanupThread, signal);
    errno = savedErrno;
}

// Runs on its own thread with the signals taken by sigwait, so the cleanup is ordinary code.
// It keeps the lock to the end: no file step can start once the files are gone.
[[noreturn]] void takeSignals(sigset_t set) {
    int signal = 0;
    while (sigwait(&set, &signal) != 0) {
    }
    std::lock_guard<std::mutex> lock(registryMutex);
    for (const std::string& path : registry()) ::unlink(path.c_str());
    std::signal(signal, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(signal);
    ::_exit(128 + signal);  // not reached: the default action ends the process
}

}  // namespace

void installInterruptCleanup() {
    const sigset_t set = interruptSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::thread taker(takeSignals, set);
    cleanupThread = taker.native_handle();
    taker.detach();
    if (!sigismember(&set, SIGPIPE)) return;
    // Only the cleanup thread keeps SIGPIPE blocked: every other thread forwards it there.
    struct sigaction forward {};
    forward.sa_handler = forwardToCleanup;
    sigemptyset(&forward.sa_mask);
    forward.sa_flags = SA_RESTART;
    ::sigaction(SIGPIPE, &forward, nullptr);
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_UNBLOCK, &pipe, nullptr);
}

std::unique_lock<std::mutex> holdInterruption() { return std::unique_lock<std::mutex>(registryMutex); }

void removeOnInterrupt(const std::string& path) { registry().push_back(path); }

void keepOnInterrupt(const std::string& path) {
    auto& paths = registry();
    paths.erase(std::remove(paths.begin(), paths.end(), path), paths.end());
}

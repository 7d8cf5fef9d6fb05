// Preloaded into the tool by tests: acts on the temporary file of a results write at the step
// ZELM_TEST_WRITE_HOOK names, so that what happens there can be shown without timing.
//   signal:<n>               the write is written but not yet renamed: the process sends itself
//                            signal n and waits for it, unless the signal is ignored: then the
//                            write goes on
//   signal-after-rename:<n>  once a written file is renamed into place, the process sends itself
//                            signal n and goes on; the next sync waits for it, unless it is ignored
//   broken-stdout            the write is written but not yet renamed: standard output becomes a
//                            pipe whose reader is gone and takes a line, as when the reader of the
//                            run's output (head) has ended; the process waits for the SIGPIPE that
//                            brings, unless it is ignored: then the write goes on
//   fail-rename              the rename into place fails with EBUSY
#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const char* hook() { return std::getenv("ZELM_TEST_WRITE_HOOK"); }

bool hookIs(const char* mode) {
    const char* h = hook();
    return h && std::strncmp(h, mode, std::strlen(mode)) == 0;
}

// The signal number after the mode's colon.
int hookSignal() { return std::atoi(std::strchr(hook(), ':') + 1); }

bool isTemporary(const std::string& path) { return path.size() > 4 && path.ends_with(".tmp"); }

std::string pathOf(int fd) {
    char link[PATH_MAX + 1] = {};
    const std::string proc = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t length = ::readlink(proc.c_str(), link, PATH_MAX);
    return length > 0 ? std::string(link, static_cast<size_t>(length)) : std::string();
}

// Waits for the signal to end the process, unless it is ignored.
void awaitSignal(int signal) {
    struct sigaction current {};
    ::sigaction(signal, nullptr, &current);
    if (current.sa_handler != SIG_IGN) {
        for (;;) ::pause();
    }
}

bool renamedIntoPlace = false;

}  // namespace

extern "C" int fsync(int fd) {
    static const auto real = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fsync"));
    if (hookIs("signal:") && isTemporary(pathOf(fd))) {
        ::kill(::getpid(), hookSignal());
        awaitSignal(hookSignal());
    } else if (hookIs("signal-after-rename:") && renamedIntoPlace) {
        awaitSignal(hookSignal());
    } else if (hookIs("broken-stdout") && isTemporary(pathOf(fd))) {
        int ends[2];
        if (::pipe(ends) == 0) {
            ::close(ends[0]);
            ::dup2(ends[1], STDOUT_FILENO);
            ::close(ends[1]);
            [[maybe_unused]] const ssize_t written = ::write(STDOUT_FILENO, "\n", 1);
            awaitSignal(SIGPIPE);
        }
    }
    return real(fd);
}

extern "C" int rename(const char* from, const char* to) {
    static const auto real = reinterpret_cast<int (*)(const char*, const char*)>(dlsym(RTLD_NEXT, "rename"));
    if (hookIs("fail-rename") && isTemporary(from)) {
        errno = EBUSY;
        return -1;
    }
    const int result = real(from, to);
    if (result == 0 && hookIs("signal-after-rename:") && isTemporary(from) && !renamedIntoPlace) {
        renamedIntoPlace = true;
        ::kill(::getpid(), hookSignal());
    }
    return result;
}

// Preloaded into the tool by tests: acts on the temporary file of a results write at the step
// ZELM_TEST_WRITE_HOOK names, so that what happens there can be shown without timing.
//   signal:<n>    the write is written but not yet renamed: the process sends itself signal n
//                 and waits for it, unless the signal is ignored: then the write goes on
//   fail-rename   the rename into place fails with EBUSY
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

bool isTemporary(const std::string& path) { return path.size() > 4 && path.ends_with(".tmp"); }

std::string pathOf(int fd) {
    char link[PATH_MAX + 1] = {};
    const std::string proc = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t length = ::readlink(proc.c_str(), link, PATH_MAX);
    return length > 0 ? std::string(link, static_cast<size_t>(length)) : std::string();
}

}  // namespace

extern "C" int fsync(int fd) {
    static const auto real = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fsync"));
    const char* h = hook();
    if (h && std::strncmp(h, "signal:", 7) == 0 && isTemporary(pathOf(fd))) {
        const int signal = std::atoi(h + 7);
        ::kill(::getpid(), signal);
        struct sigaction current {};
        ::sigaction(signal, nullptr, &current);
        if (current.sa_handler != SIG_IGN) {
            for (;;) ::pause();
        }
    }
    return real(fd);
}

extern "C" int rename(const char* from, const char* to) {
    static const auto real = reinterpret_cast<int (*)(const char*, const char*)>(dlsym(RTLD_NEXT, "rename"));
    const char* h = hook();
    if (h && std::strcmp(h, "fail-rename") == 0 && isTemporary(from)) {
        errno = EBUSY;
        return -1;
    }
    return real(from, to);
}

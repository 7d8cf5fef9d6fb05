#include "report/ResultsFile.h"

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/Logger.h"

static std::string homeFolder(const std::string& user) {
    if (user.empty()) {
        if (const char* home = std::getenv("HOME"); home && *home) return home;
        if (const passwd* entry = getpwuid(getuid())) return entry->pw_dir;
        return {};
    }
    if (const passwd* entry = getpwnam(user.c_str())) return entry->pw_dir;
    return {};
}

std::string standardizedPath(const std::string& path) {
    std::string expanded = path;
    if (!expanded.empty() && expanded[0] == '~') {
        const size_t slash = expanded.find('/');
        const std::string user = expanded.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
        const std::string home = homeFolder(user);
        if (!home.empty()) expanded = home + (slash == std::string::npos ? "" : expanded.substr(slash));
    }
    const bool absolute = !expanded.empty() && expanded[0] == '/';
    std::vector<std::string> components;
    size_t start = 0;
    while (start <= expanded.size()) {
        size_t end = expanded.find('/', start);
        if (end == std::string::npos) end = expanded.size();
        std::string component = expanded.substr(start, end - start);
        start = end + 1;
        if (component.empty() || component == ".") continue;
        if (component == ".." && absolute) {
            if (!components.empty()) components.pop_back();
            continue;
        }
        components.push_back(std::move(component));
    }
    std::string result = absolute ? "/" : "";
    for (size_t i = 0; i < components.size(); ++i) {
        if (i > 0) result += '/';
        result += components[i];
    }
    return result.empty() ? path : result;
}

void writeResultsFile(const std::string& path, const std::string& contents) {
    const std::string target = standardizedPath(path);
    const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) logAndThrow("Failed to create results file: " + path);
    const char* data = contents.data();
    size_t left = contents.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, left);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            const std::string reason = written < 0 ? std::strerror(errno) : "nothing written";
            ::close(fd);
            logAndThrow("Failed to write results file: " + path + " (" + reason + ")");
        }
        data += written;
        left -= static_cast<size_t>(written);
    }
    if (::close(fd) != 0) logAndThrow("Failed to write results file: " + path + " (" + std::strerror(errno) + ")");
}

/*
 * Turns a typed results path into a standardised one and writes the file through a staged copy.
 * standardizedPath expands the home folder and tidies the components. stageResultsFile creates a
 * StagedFile at that path, and writeResultsFile commits it. failResultsFile turns any
 * FileWriteError into one logged error message.
 */
#include "report/ResultsFile.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "base/Logger.h"

static std::string homeFolder(const std::string& user) {
    // An empty user stands for "~" alone, which resolves to HOME when it is set and non-empty, and
    // otherwise to the password entry of the current user. An empty result leaves the path
    // unexpanded.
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
    // Using <= lets the text after the last slash form a final component. A ".." in a relative
    // path is kept, since there is nothing to resolve it against. Example: "/a/./b/../c/" gives
    // "/a/c".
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
    // An input that reduces to nothing, such as "" or "./", is returned unchanged.
    return result.empty() ? path : result;
}

void writeResultsFile(const std::string& path, const std::string& contents) {
    StagedFile file = stageResultsFile(path, contents);
    try {
        file.commit();
    } catch (const FileWriteError& error) {
        failResultsFile(path, error);
    }
}

StagedFile stageResultsFile(const std::string& path, const std::string& contents) {
    try {
        return StagedFile(standardizedPath(path), contents);
    } catch (const FileWriteError& error) {
        failResultsFile(path, error);
    }
}

void failResultsFile(const std::string& path, const FileWriteError& error) {
    // The message names the path as passed, not the standardised one.
    const char* prefix = error.step() == FileWriteError::Step::Create   ? "Failed to create results file: "
                         : error.step() == FileWriteError::Step::Rename ? "Failed to rename results file into place: "
                                                                        : "Failed to write results file: ";
    logAndThrow(prefix + path + " (" + error.what() + ")");
}

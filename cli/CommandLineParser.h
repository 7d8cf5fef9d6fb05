#pragma once
// Our command-line parser: walks the command tree, fills the parsed values of the selected
// command, builds and validates it, and answers help, version, completion-script and
// command-tree requests itself.
#include <iosfwd>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli/CommandNode.h"
#include "cli/HelpScreen.h"

// The flag that prints the command tree as JSON.
inline constexpr const char* kDumpHelpFlag = "--experimental-dump-help";
inline constexpr const char* kCompletionScriptFlag = "--generate-completion-script";

// A usage error: printed with the usage of the command on the path, exit status 64.
class UsageError : public std::runtime_error {
public:
    UsageError(const std::string& message, CommandPath path) : std::runtime_error(message), path_(std::move(path)) {}
    const CommandPath& path() const { return path_; }

private:
    CommandPath path_;
};

// A request the parser answers itself: the text goes to standard output, exit status 0.
struct CleanExit {
    std::string output;
};

struct ParsedCommand {
    std::unique_ptr<Command> command;
    CommandPath path;
};

// Throws UsageError or CleanExit. The returned command has passed validate().
ParsedCommand parseCommandLine(const CommandNode& root, const std::vector<std::string>& arguments);

// Parses, runs, and turns every outcome into output and an exit status: 0 on success and for
// the parser's own requests; 64 for usage errors, including ValidationError thrown by run();
// 1 for any other failure ("Error: " and its message only).
int runCommandLine(const CommandNode& root, const std::vector<std::string>& arguments, std::ostream& out,
                   std::ostream& err);

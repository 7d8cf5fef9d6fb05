/*
 * Parses the command line down the command tree and runs the selected command. parseCommand
 * recurses through group nodes by subcommand name, falling back to the default subcommand; at a
 * leaf, findRequest looks for a help, version, completion or dump request before parseOptions
 * fills ParsedValues by option property, and the node's make builds the command, which is then
 * validated. Requests and help screens leave by throwing CleanExit, mistakes by throwing
 * UsageError, and runCommandLine turns these and any other exception into output and an exit
 * status.
 */
#include "cli/CommandLineParser.h"

#include <new>
#include <ostream>

#include "cli/CommandTreeDump.h"
#include "cli/CompletionScript.h"
#include "cli/ToolVersion.h"
#include "cli/ValidationError.h"

namespace {
enum class Request { help, version, completion, dump };

bool isHelpFlag(const std::string& argument) { return argument == "-h" || argument == "--help"; }

// Exact matches only, except that the completion flag may also carry its shell after '='.
std::optional<Request> requestNamed(const std::string& argument) {
    if (isHelpFlag(argument)) return Request::help;
    if (argument == "--version") return Request::version;
    if (argument == kCompletionScriptFlag || argument.starts_with(std::string(kCompletionScriptFlag) + "=")) {
        return Request::completion;
    }
    if (argument == kDumpHelpFlag) return Request::dump;
    return std::nullopt;
}

// "--name=value" -> ("--name", "value"); any other argument is a name alone.
std::pair<std::string, std::optional<std::string>> splitInlineValue(const std::string& argument) {
    // Splits at the first '=', so "--name=a=b" gives ("--name", "a=b"); a single-dash argument
    // such as "-n=1" stays whole.
    const auto equals = argument.find('=');
    if (argument.starts_with("--") && equals != std::string::npos) {
        return {argument.substr(0, equals), argument.substr(equals + 1)};
    }
    return {argument, std::nullopt};
}

// An argument that names an option of the command or a request; it never serves as a value.
bool isOptionName(const CommandNode& command, const std::string& argument) {
    // The name is looked up without any inline value, so "--name=x" counts too; an argument such
    // as "-1" passes as a value unless the command has an option of that name.
    return command.option(splitInlineValue(argument).first) != nullptr || requestNamed(argument).has_value();
}

CleanExit answer(Request request, const CommandPath& path, const std::vector<std::string>& arguments,
                 std::size_t index) {
    const CommandNode& root = *path.front();
    switch (request) {
        case Request::help: return {helpScreen(path)};
        case Request::version: return {versionText() + "\n"};
        case Request::dump: return {commandTreeJson(root)};
        case Request::completion: {
            // The shell comes from the inline value, else from the next argument unless that names
            // an option or request, else from SHELL.
            std::optional<std::string> shell = splitInlineValue(arguments[index]).second;
            if (!shell && index + 1 < arguments.size() && !isOptionName(*path.back(), arguments[index + 1])) {
                shell = arguments[index + 1];
            }
            if (!shell) {
                shell = shellFromEnvironment();
                if (!shell) {
                    throw UsageError("Cannot tell the shell from SHELL; name one of: " + supportedShellList(), path);
                }
            }
            const auto script = completionScript(root, *shell);
            if (!script) throw UsageError("Unsupported shell '" + *shell + "'. Options: " + supportedShellList() + ".", path);
            return {*script};
        }
    }
    // Reached only for a value outside the enum.
    return {};
}

// The first request among the arguments, skipping what options take as values.
std::optional<std::pair<Request, std::size_t>> findRequest(const CommandNode& command,
                                                           const std::vector<std::string>& arguments) {
    // Request names count as option names, so no option ever takes one as its value: for a Single
    // option "-o", ["-o", "--help"] finds help at index 1. Unknown names are skipped, so a request
    // wins even where the rest of the line would not parse.
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (const auto request = requestNamed(arguments[i])) return std::make_pair(*request, i);
        const auto [name, inlineValue] = splitInlineValue(arguments[i]);
        const OptionDefinition* option = command.option(name);
        // An inline value or an unknown name takes no following argument.
        if (!option || inlineValue) continue;
        if (option->arity == OptionArity::Single) {
            if (i + 1 < arguments.size() && !isOptionName(command, arguments[i + 1])) ++i;
        } else if (option->arity == OptionArity::List) {
            while (i + 1 < arguments.size() && !isOptionName(command, arguments[i + 1])) ++i;
        }
    }
    return std::nullopt;
}

ParsedValues parseOptions(const CommandNode& command, const std::vector<std::string>& arguments,
                          const CommandPath& path) {
    ParsedValues parsed;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // Leaf commands take no positional arguments, and a lone "-" counts as one.
        if (!argument.starts_with("-") || argument == "-") {
            throw UsageError("Unexpected argument '" + argument + "'", path);
        }
        const auto [name, inlineValue] = splitInlineValue(argument);
        const OptionDefinition* option = command.option(name);
        if (!option) throw UsageError("Unknown option '" + argument + "'", path);
        // The names of one option share its property, so their values land in one entry;
        // operator[] creates that entry even when a list stays empty.
        std::vector<std::string>& values = parsed[option->property];
        switch (option->arity) {
            case OptionArity::Flag:
                if (inlineValue) throw UsageError("Unexpected value '" + *inlineValue + "' for '" + name + "'", path);
                // Each occurrence adds an empty string, so the entry's size counts how often the
                // flag was given.
                values.emplace_back();
                break;
            case OptionArity::Single:
                if (inlineValue) {
                    // assign replaces any earlier value, so a repeated single option keeps only
                    // its last one.
                    values.assign(1, *inlineValue);
                } else if (i + 1 < arguments.size() && !isOptionName(command, arguments[i + 1])) {
                    values.assign(1, arguments[++i]);
                } else {
                    throw UsageError("Missing value for '" + option->display() + "'", path);
                }
                break;
            case OptionArity::List:
                // Values run up to the next option name; the list may be empty.
                if (inlineValue) values.push_back(*inlineValue);
                while (i + 1 < arguments.size() && !isOptionName(command, arguments[i + 1])) {
                    values.push_back(arguments[++i]);
                }
                break;
        }
    }
    return parsed;
}

// A group node consumes one argument to choose a child and recurses; only a leaf parses options.
ParsedCommand parseCommand(const CommandPath& path, const std::vector<std::string>& arguments) {
    const CommandNode& command = *path.back();
    if (!command.subcommands.empty()) {
        // A group with no default subcommand shows its help when given nothing.
        if (arguments.empty() && !command.defaultSubcommand) throw CleanExit{helpScreen(path)};
        const std::string first = arguments.empty() ? std::string() : arguments.front();
        const std::vector<std::string> rest(arguments.begin() + (arguments.empty() ? 0 : 1), arguments.end());
        if (const CommandNode* named = command.subcommand(first)) {
            CommandPath childPath = path;
            childPath.push_back(named);
            return parseCommand(childPath, rest);
        }
        if (first == "help") {
            if (rest.empty()) throw CleanExit{helpScreen(path)};
            const CommandNode* named = command.subcommand(rest.front());
            if (!named) throw UsageError("Unknown subcommand '" + rest.front() + "' for help", path);
            // "help" takes one subcommand name and no options.
            if (rest.size() > 1) {
                const std::string& extra = rest[1];
                throw UsageError((extra.starts_with("-") && extra != "-" ? "Unknown option '" : "Unexpected argument '") +
                                     extra + "'",
                                 path);
            }
            CommandPath childPath = path;
            childPath.push_back(named);
            throw CleanExit{helpScreen(childPath)};
        }
        // At a group only the first argument is checked for a request; later ones reach the
        // default child's findRequest.
        if (const auto request = requestNamed(first)) throw answer(*request, path, arguments, 0);
        if (!command.defaultSubcommand) throw UsageError("Unexpected argument '" + first + "'", path);
        CommandPath childPath = path;
        // The default child gets all the arguments, the first one included, as if the default
        // subcommand's name had been given first.
        childPath.push_back(&command.subcommands[*command.defaultSubcommand]);
        return parseCommand(childPath, arguments);
    }

    // Answered before options are parsed, so --help still works beside a missing or unknown
    // option.
    if (const auto request = findRequest(command, arguments)) {
        throw answer(request->first, path, arguments, request->second);
    }
    const ParsedValues parsed = parseOptions(command, arguments, path);
    ParsedCommand result;
    result.path = path;
    // A ValidationError from building or validating becomes a UsageError on this path, so the
    // usage shown is this command's.
    try {
        result.command = command.make(parsed);
        result.command->validate();
    } catch (const ValidationError& error) {
        throw UsageError(error.what(), path);
    }
    return result;
}

// Writes the message, the usage synopsis and a hint for the command on the path.
void printUsageError(std::ostream& err, const std::string& message, const CommandPath& path) {
    err << "Error: " << message << "\n"
        << "Usage: " << usageSynopsis(path) << "\n"
        << "  See '" << commandPathName(path) << " --help' for more information.\n";
}
}  // namespace

ParsedCommand parseCommandLine(const CommandNode& root, const std::vector<std::string>& arguments) {
    return parseCommand(CommandPath{&root}, arguments);
}

int runCommandLine(const CommandNode& root, const std::vector<std::string>& arguments, std::ostream& out,
                   std::ostream& err) {
    // Handler order matters: UsageError and bad_alloc are std::exception types, so they must come
    // before its handler. Standard output is flushed before anything goes to err, so earlier
    // output appears first.
    try {
        ParsedCommand parsed = parseCommandLine(root, arguments);
        parsed.command->run();
        out.flush();
        return 0;
    } catch (const CleanExit& exit) {
        out << exit.output;
        out.flush();
        return 0;
    } catch (const UsageError& error) {
        out.flush();
        printUsageError(err, error.what(), error.path());
        // 64 is the exit status for usage errors.
        return 64;
    } catch (const ValidationError& error) {
        // Thrown by a run: reported with the usage of the root.
        out.flush();
        printUsageError(err, error.what(), CommandPath{&root});
        return 64;
    } catch (const std::bad_alloc&) {
        // Where no step names what needed the memory, the message still says what happened.
        out.flush();
        err << "Error: Out of memory.\n";
        return 1;
    } catch (const std::exception& error) {
        out.flush();
        err << "Error: " << error.what() << "\n";
        return 1;
    }
}

/*
 * Generates shell completion scripts for bash, zsh and fish from the command tree, and picks a
 * shell from the SHELL variable. Each script defines one function per leaf: the root itself when
 * it has no subcommands, else each direct subcommand. The function completes that command's option
 * names, and file names after an option that takes a value. A top function offers subcommand names
 * and "help" as the first word and hands later words to the chosen subcommand's function. Any
 * other first word goes to the default leaf's function. Help texts are flattened to one line and
 * escaped for each shell's quoting.
 */
#include "cli/CompletionScript.h"

#include <cstdlib>
#include <sstream>
#include <vector>

#include "cli/RunUtilities.h"

namespace {
// Every generated function name and registration is built from this name, e.g. "_zelm" for the top
// function and "_zelm_standard" for a command named "standard".
constexpr const char* kExecutable = "zelm";

// The option names come first, short before long, in table order. The three built-ins that the
// help screen also lists follow them. This is the word list handed to bash's compgen -W.
std::vector<std::string> optionNames(const CommandNode& command) {
    std::vector<std::string> names;
    for (const auto& option : command.options) {
        names.push_back(option.shortName);
        names.push_back(option.longName);
    }
    names.insert(names.end(), {"--version", "-h", "--help"});
    return names;
}

std::string spaced(const std::vector<std::string>& words) { return joined(words, " "); }

// Each newline becomes one space unless the line built so far is empty or already ends in a space:
// "Frames\nper second" gives "Frames per second", "a \nb" gives "a b", and "\nx" gives "x".
std::string oneLine(const std::string& text) {
    std::string line;
    for (char c : text) {
        if (c == '\n') {
            if (!line.empty() && line.back() != ' ') line += ' ';
        } else {
            line += c;
        }
    }
    return line;
}

// The commands that take options: the root itself when it is a leaf, else its subcommands.
std::vector<const CommandNode*> leaves(const CommandNode& root) {
    if (root.subcommands.empty()) return {&root};
    std::vector<const CommandNode*> result;
    for (const auto& child : root.subcommands) result.push_back(&child);
    return result;
}

std::string functionName(const CommandNode& command) { return std::string("_") + kExecutable + "_" + command.name; }

// With no default subcommand set, the first subcommand stands in, so defaultSubcommand, when set,
// must index into subcommands.
const CommandNode& defaultLeaf(const CommandNode& root) {
    if (root.subcommands.empty()) return root;
    return root.subcommands[root.defaultSubcommand.value_or(0)];
}

std::vector<std::string> subcommandNames(const CommandNode& root) {
    std::vector<std::string> names;
    for (const auto& child : root.subcommands) names.push_back(child.name);
    return names;
}

// Each leaf function receives cur and prev as arguments. The top function reads them from
// COMP_WORDS and dispatches on word 1. "help" completes a subcommand name only as word 2. An
// option or unknown word in position 1 falls through to the default leaf. "complete -o default"
// lets bash use its default completion when the function gives no matches.
std::string bashScript(const CommandNode& root) {
    std::ostringstream s;
    for (const CommandNode* command : leaves(root)) {
        std::vector<std::string> valued;
        for (const auto& option : command->options) {
            // Only value-taking names go into the case pattern, e.g. "-t|--test". After one of
            // them, the current word completes as a file.
            if (option.arity != OptionArity::Flag) {
                valued.push_back(option.shortName);
                valued.push_back(option.longName);
            }
        }
        s << functionName(*command) << "() {\n"
          << "    local cur=$1 prev=$2\n"
          << "    case \"$prev\" in\n";
        // The pattern arm is written only when some option takes a value, as an empty pattern
        // would not be a valid case arm.
        if (!valued.empty()) {
            s << "        " << joined(valued, "|") << ")\n"
              << "            COMPREPLY=($(compgen -f -- \"$cur\"))\n"
              << "            return ;;\n";
        }
        s << "    esac\n"
          << "    COMPREPLY=($(compgen -W \"" << spaced(optionNames(*command)) << "\" -- \"$cur\"))\n"
          << "}\n\n";
    }
    const std::string subcommands = spaced(subcommandNames(root));
    s << "_" << kExecutable << "() {\n"
      << "    local cur=\"${COMP_WORDS[COMP_CWORD]}\" prev=\"${COMP_WORDS[COMP_CWORD-1]}\"\n";
    if (!root.subcommands.empty()) {
        s << "    if [[ $COMP_CWORD -eq 1 && $cur != -* ]]; then\n"
          << "        COMPREPLY=($(compgen -W \"" << subcommands << " help\" -- \"$cur\"))\n"
          << "        return\n"
          << "    fi\n"
          << "    case \"${COMP_WORDS[1]}\" in\n";
        for (const auto& child : root.subcommands) {
            s << "        " << child.name << ") " << functionName(child) << " \"$cur\" \"$prev\"; return ;;\n";
        }
        s << "        help)\n"
          << "            [[ $COMP_CWORD -eq 2 ]] && COMPREPLY=($(compgen -W \"" << subcommands << "\" -- \"$cur\"))\n"
          << "            return ;;\n"
          << "    esac\n";
    }
    // Reached for a root without subcommands, and for any first word that the case above did not
    // match.
    s << "    " << functionName(defaultLeaf(root)) << " \"$cur\" \"$prev\"\n"
      << "}\n\n"
      << "complete -o default -F _" << kExecutable << " " << kExecutable << "\n";
    return s.str();
}

// Text inside single quotes, within the brackets of an _arguments spec.
std::string zshDescription(const std::string& text) {
    std::string escaped;
    for (char c : oneLine(text)) {
        if (c == '\'') {
            escaped += "'\\''";
        } else if (c == '[' || c == ']' || c == '\\' || c == ':') {
            escaped += '\\';
            escaped += c;
        } else {
            escaped += c;
        }
    }
    return escaped;
}

// The "#compdef" header lets zsh autoload the file from fpath. Each option gets one spec per name.
// The "(-t --test)" exclusion stops zsh offering either name once one of them is present. A list
// option gets "*" in its place so it can repeat. Value-taking specs add ":valueName:_files" to
// complete a file. "-S" stops option completion after a bare "--".
std::string zshScript(const CommandNode& root) {
    std::ostringstream s;
    s << "#compdef " << kExecutable << "\n\n";
    for (const CommandNode* command : leaves(root)) {
        s << functionName(*command) << "() {\n"
          << "    _arguments -S \\\n";
        for (const auto& option : command->options) {
            const std::string exclusion = "(" + option.shortName + " " + option.longName + ")";
            for (const std::string& name : {option.shortName, option.longName}) {
                s << "        '" << (option.arity == OptionArity::List ? "*" : exclusion) << name << "["
                  << zshDescription(option.help) << "]";
                if (option.arity != OptionArity::Flag) s << ":" << option.valueName << ":_files";
                s << "' \\\n";
            }
        }
        s << "        '--version[Show the version.]' \\\n"
          << "        '(-h --help)'{-h,--help}'[Show help information.]'\n"
          << "}\n\n";
    }
    s << "_" << kExecutable << "() {\n";
    if (!root.subcommands.empty()) {
        const std::string subcommands = spaced(subcommandNames(root));
        // Shifting words and decrementing CURRENT makes the subcommand word act as the command
        // name, so the leaf's _arguments parses only what follows it.
        s << "    if (( CURRENT == 2 )) && [[ $words[2] != -* ]]; then\n"
          << "        compadd " << subcommands << " help\n"
          << "        return\n"
          << "    fi\n"
          << "    case $words[2] in\n";
        for (const auto& child : root.subcommands) {
            s << "        " << child.name << ")\n"
              << "            shift words\n"
              << "            (( CURRENT-- ))\n"
              << "            " << functionName(child) << "\n"
              << "            return ;;\n";
        }
        s << "        help)\n"
          << "            (( CURRENT == 3 )) && compadd " << subcommands << "\n"
          << "            return ;;\n"
          << "    esac\n";
    }
    s << "    " << functionName(defaultLeaf(root)) << "\n"
      << "}\n\n"
      // Autoloaded from fpath the file is the body of _zelm; sourced, it registers itself.
      << "if [[ $funcstack[1] == _" << kExecutable << " ]]; then\n"
      << "    _" << kExecutable << " \"$@\"\n"
      << "else\n"
      << "    compdef _" << kExecutable << " " << kExecutable << "\n"
      << "fi\n";
    return s.str();
}

// Text inside single quotes in fish, where only \ and ' are special.
std::string fishQuoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : oneLine(text)) {
        if (c == '\'' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return quoted + "'";
}

// "-f" turns off file completion for every word. Value-taking options turn it back on with "-r
// -F". When subcommands exist, each leaf's options carry a condition: the default leaf's options
// apply while neither a subcommand nor "help" has been seen, and the others' apply after their own
// name.
std::string fishScript(const CommandNode& root) {
    std::ostringstream s;
    const std::string subcommands = spaced(subcommandNames(root));
    s << "complete -c " << kExecutable << " -f\n";
    if (!root.subcommands.empty()) {
        s << "complete -c " << kExecutable << " -n '__fish_use_subcommand' -a '" << subcommands << " help'\n"
          << "complete -c " << kExecutable << " -n '__fish_seen_subcommand_from help' -a '" << subcommands << "'\n";
    }
    for (const CommandNode* command : leaves(root)) {
        std::string condition;
        if (!root.subcommands.empty()) {
            // The default leaf's options are offered before any subcommand word, since such a
            // command line runs the default leaf.
            condition = command == &defaultLeaf(root)
                            ? "not __fish_seen_subcommand_from " + subcommands + " help"
                            : "__fish_seen_subcommand_from " + command->name;
            condition = " -n " + fishQuoted(condition);
        }
        for (const auto& option : command->options) {
            // Every single-dash name is a whole name that never takes a joined value: "old style" to fish.
            s << "complete -c " << kExecutable << condition << " -o " << option.shortName.substr(1) << " -l "
              << option.longName.substr(2);
            // "-r" makes the option require a value and "-F" forces file completion for it despite
            // the "-f" set above.
            if (option.arity != OptionArity::Flag) s << " -r -F";
            s << " -d " << fishQuoted(option.help) << "\n";
        }
    }
    s << "complete -c " << kExecutable << " -l version -d 'Show the version.'\n"
      << "complete -c " << kExecutable << " -s h -l help -d 'Show help information.'\n";
    return s.str();
}
}  // namespace

// Shell names match exactly and case-sensitively, so "Bash" yields nullopt.
std::optional<std::string> completionScript(const CommandNode& root, const std::string& shell) {
    if (shell == "bash") return bashScript(root);
    if (shell == "zsh") return zshScript(root);
    if (shell == "fish") return fishScript(root);
    return std::nullopt;
}

// Only the part after the last '/' counts: "/usr/local/bin/zsh" gives "zsh", "/bin/sh" gives
// nullopt, and an unset SHELL gives nullopt.
std::optional<std::string> shellFromEnvironment() {
    const char* value = std::getenv("SHELL");
    if (!value) return std::nullopt;
    std::string shell(value);
    const auto slash = shell.rfind('/');
    if (slash != std::string::npos) shell.erase(0, slash + 1);
    if (shell == "bash" || shell == "zsh" || shell == "fish") return shell;
    return std::nullopt;
}

// These are the same three names that completionScript and shellFromEnvironment accept.
std::string supportedShellList() { return "bash, zsh, fish"; }

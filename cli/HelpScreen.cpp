/*
 * Builds usage lines and help screens for the command at the end of a path of command nodes. The
 * command's options are listed with their help text aligned at a fixed column, then the built-in
 * version and help entries. Subcommands, with the default marked, are listed when there are any.
 */
#include "cli/HelpScreen.h"

#include <sstream>

#include "cli/RunUtilities.h"

namespace {
// A label of up to 22 characters, 24 with the two-space indent, shares its line with the help text
// and leaves at least two spaces before it.
constexpr std::size_t kHelpColumn = 26;

// For example, "-m, --metrics <metrics> ..." for a list and "-v, --visualize" for a flag.
std::string optionLabel(const OptionDefinition& option) {
    std::string label = option.shortName + ", " + option.longName;
    if (option.arity != OptionArity::Flag) label += " <" + option.valueName + ">";
    if (option.arity == OptionArity::List) label += " ...";
    return label;
}

// The label, then the help text from the help column on; a label too long for the column
// puts the text on the next line. Help texts are printed as written, line breaks included.
void writeEntry(std::ostringstream& out, const std::string& label, const std::string& text) {
    std::string line = "  " + label;
    // For example, "  -t, --test <test>" is 20 characters and is padded with spaces to 26. Each
    // later line of a multi-line help text starts 26 spaces in.
    if (line.size() + 2 <= kHelpColumn) {
        line.append(kHelpColumn - line.size(), ' ');
    } else {
        out << line << "\n";
        line.assign(kHelpColumn, ' ');
    }
    for (char c : text) {
        if (c == '\n') {
            out << line << "\n";
            line.assign(kHelpColumn, ' ');
        } else {
            line += c;
        }
    }
    out << line << "\n";
}
}  // namespace

std::string commandPathName(const CommandPath& path) {
    std::vector<std::string> names;
    for (const CommandNode* node : path) names.push_back(node->name);
    return joined(names, " ");
}

std::string usageSynopsis(const CommandPath& path) {
    const CommandNode& command = *path.back();
    std::string synopsis = commandPathName(path);
    // A command with subcommands shows no options in its synopsis, only the subcommand slot.
    if (!command.subcommands.empty()) return synopsis + " <subcommand>";
    bool optional = false;
    for (const auto& option : command.options) {
        // Required options are shown in full, in table order. All optional ones together collapse
        // into a single "[<options>]".
        if (option.required) {
            synopsis += ' ';
            synopsis += option.display();
        } else {
            optional = true;
        }
    }
    if (optional) synopsis += " [<options>]";
    return synopsis;
}

std::string helpScreen(const CommandPath& path) {
    const CommandNode& command = *path.back();
    std::ostringstream out;
    out << "USAGE: " << usageSynopsis(path) << "\n\nOPTIONS:\n";
    for (const auto& option : command.options) {
        std::string text = option.help;
        // The default is appended to the help text before the entry is written, so it ends the
        // last line of a multi-line text.
        if (option.defaultText) text += " (default: " + *option.defaultText + ")";
        writeEntry(out, optionLabel(option), text);
    }
    writeEntry(out, "--version", "Show the version.");
    writeEntry(out, "-h, --help", "Show help information.");
    if (!command.subcommands.empty()) {
        out << "\nSUBCOMMANDS:\n";
        for (std::size_t i = 0; i < command.subcommands.size(); ++i) {
            std::string name = command.subcommands[i].name;
            if (command.defaultSubcommand == i) name += " (default)";
            out << "  " << name << "\n";
        }
        out << "\n  See '" << commandPathName(path) << " help <subcommand>' for detailed help.\n";
    }
    return out.str();
}

/*
 * Serialises a command tree to JSON: each node gives its name, the tool version, its options and,
 * recursively, its subcommands.
 */
#include "cli/CommandTreeDump.h"

#include <nlohmann/json.hpp>

#include "cli/ToolVersion.h"

namespace {
const char* arityName(OptionArity arity) {
    switch (arity) {
        case OptionArity::Flag: return "flag";
        case OptionArity::Single: return "option";
        case OptionArity::List: return "list";
    }
    // Reached only for a value outside the enum.
    return "";
}

const char* valueTypeName(OptionValueType type) {
    switch (type) {
        case OptionValueType::None: return "none";
        case OptionValueType::String: return "string";
        case OptionValueType::Double: return "double";
        case OptionValueType::UInt64: return "uint64";
    }
    return "";
}

nlohmann::json commandJson(const CommandNode& command) {
    nlohmann::json options = nlohmann::json::array();
    for (const auto& option : command.options) {
        nlohmann::json entry{
            {"property", option.property},
            {"names", {option.shortName, option.longName}},
            {"kind", arityName(option.arity)},
            {"valueType", valueTypeName(option.valueType)},
            {"required", option.required},
            {"help", option.help},
        };
        // Flags take no value, so only the other kinds get a valueName key.
        if (option.arity != OptionArity::Flag) entry["valueName"] = option.valueName;
        // An option without default text gets an explicit null rather than no "default" key.
        entry["default"] = option.defaultText ? nlohmann::json(*option.defaultText) : nlohmann::json(nullptr);
        options.push_back(entry);
    }
    nlohmann::json subcommands = nlohmann::json::array();
    for (const auto& child : command.subcommands) subcommands.push_back(commandJson(child));
    nlohmann::json result{
        {"name", command.name},
        {"version", versionText()},
        {"options", options},
        {"subcommands", subcommands},
    };
    // The default subcommand is written by its name, not its index.
    if (command.defaultSubcommand) result["defaultSubcommand"] = command.subcommands[*command.defaultSubcommand].name;
    return result;
}
}  // namespace

// Two-space indentation and a trailing newline, so the text can be printed as is.
std::string commandTreeJson(const CommandNode& root) { return commandJson(root).dump(2) + "\n"; }

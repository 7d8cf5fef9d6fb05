#pragma once
// One command of the command tree as the parser sees it: its name, its option definitions,
// its subcommands, and how to build the command from the parsed values.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/Command.h"
#include "cli/OptionDefinition.h"
#include "cli/OptionTable.h"

struct CommandNode {
    std::string name;
    std::vector<OptionDefinition> options;
    std::vector<CommandNode> subcommands;
    std::optional<std::size_t> defaultSubcommand;
    // Empty for a node that only groups subcommands. Throws ValidationError for a missing
    // required option or a value that does not convert.
    std::function<std::unique_ptr<Command>(const ParsedValues&)> make;

    const CommandNode* subcommand(const std::string& subcommandName) const {
        for (const auto& child : subcommands) {
            if (child.name == subcommandName) return &child;
        }
        return nullptr;
    }

    const OptionDefinition* option(const std::string& optionName) const {
        for (const auto& definition : options) {
            if (definition.hasName(optionName)) return &definition;
        }
        return nullptr;
    }
};

// A leaf node for a command type whose options live in OptionTable<Options>.
template <typename CommandType, typename Options>
CommandNode leafCommand(std::string name, const OptionTable<Options>& table) {
    CommandNode node;
    node.name = std::move(name);
    node.options = table.definitions();
    node.make = [&table](const ParsedValues& parsed) -> std::unique_ptr<Command> {
        return std::make_unique<CommandType>(table.build(parsed));
    };
    return node;
}

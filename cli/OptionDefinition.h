#pragma once
// What the parser knows of one option, free of the command's own value type.
#include <map>
#include <optional>
#include <string>
#include <vector>

enum class OptionArity { Flag, Single, List };
enum class OptionValueType { None, String, Double, UInt64 };

struct OptionDefinition {
    std::string property;   // the key under which the parsed value is filed
    std::string shortName;  // "-t", "-tsf": always matched as a whole name
    std::string longName;   // "--test"
    std::string valueName;  // "test"; empty for flags
    OptionArity arity = OptionArity::Single;
    OptionValueType valueType = OptionValueType::String;
    bool required = false;
    std::optional<std::string> defaultText;  // shown on the help screen
    std::string help;

    bool hasName(const std::string& name) const { return name == shortName || name == longName; }

    // "--test <test>", "--metrics <metrics> ...", "--visualize": how messages quote the option.
    std::string display() const {
        if (arity == OptionArity::Flag) return longName;
        std::string text = longName + " <" + valueName + ">";
        if (arity == OptionArity::List) text += " ...";
        return text;
    }
};

// The raw texts that the command line gave, filed by property. A flag that was given holds
// one empty text per occurrence; a single-value option holds its last value; a list option
// holds all its values in order (possibly none).
using ParsedValues = std::map<std::string, std::vector<std::string>>;

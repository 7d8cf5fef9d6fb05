#pragma once
// One declarative table per command: each row binds an option's names, value name and help
// text to a field of the command's plain options struct. The parser, the help screens, the
// completion scripts and the command-tree dump all read the rows; defaults come from the
// struct's own initialisers, so nothing about an option is written twice.
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "cli/OptionDefinition.h"
#include "cli/RunUtilities.h"
#include "cli/ValidationError.h"

// Decimal conversions of the parser; nullopt when the text is not wholly a number.
std::optional<double> parseDecimalDouble(const std::string& text);
std::optional<uint64_t> parseDecimalUInt64(const std::string& text);

// The parser's usage error for a value that does not convert.
[[noreturn]] void throwInvalidValue(const std::string& value, const OptionDefinition& definition);

template <typename Options>
using OptionMember = std::variant<std::string Options::*, std::optional<std::string> Options::*, double Options::*,
                                  std::optional<double> Options::*, std::optional<uint64_t> Options::*,
                                  bool Options::*, std::vector<std::string> Options::*>;

template <typename Options>
struct OptionRow {
    const char* property;
    const char* shortName;
    const char* longName;
    const char* valueName;  // empty for flags
    OptionMember<Options> member;
    std::string help;
    bool required = false;
};

template <typename Options>
class OptionTable {
public:
    explicit OptionTable(std::vector<OptionRow<Options>> rows) : rows_(std::move(rows)) {}

    const std::vector<OptionRow<Options>>& rows() const { return rows_; }

    std::vector<OptionDefinition> definitions() const {
        const Options defaults{};
        std::vector<OptionDefinition> result;
        for (const auto& row : rows_) result.push_back(definition(row, defaults));
        return result;
    }

    // Starts from the defaults and takes every given value, in table order. A required option
    // that is missing, or a value that does not convert, is a usage error.
    Options build(const ParsedValues& parsed) const {
        const Options defaults{};
        Options options{};
        for (const auto& row : rows_) {
            const auto found = parsed.find(row.property);
            if (found == parsed.end()) {
                if (row.required) {
                    throw ValidationError("Missing expected argument '" + definition(row, defaults).display() + "'");
                }
                continue;
            }
            assign(options, row, found->second, definition(row, defaults));
        }
        return options;
    }

private:
    static OptionDefinition definition(const OptionRow<Options>& row, const Options& defaults) {
        OptionDefinition result;
        result.property = row.property;
        result.shortName = row.shortName;
        result.longName = row.longName;
        result.valueName = row.valueName;
        result.help = row.help;
        result.required = row.required;
        std::visit(
            [&](auto member) {
                using Field = std::remove_cvref_t<decltype(defaults.*member)>;
                const Field& initial = defaults.*member;
                if constexpr (std::is_same_v<Field, bool>) {
                    result.arity = OptionArity::Flag;
                    result.valueType = OptionValueType::None;
                } else if constexpr (std::is_same_v<Field, std::vector<std::string>>) {
                    result.arity = OptionArity::List;
                    if (!initial.empty()) result.defaultText = joined(initial, " ");
                } else if constexpr (std::is_same_v<Field, std::string>) {
                    if (!row.required) result.defaultText = initial;
                } else if constexpr (std::is_same_v<Field, double>) {
                    result.valueType = OptionValueType::Double;
                    result.defaultText = shortestDoubleText(initial);
                } else if constexpr (std::is_same_v<Field, std::optional<double>>) {
                    result.valueType = OptionValueType::Double;
                } else if constexpr (std::is_same_v<Field, std::optional<uint64_t>>) {
                    result.valueType = OptionValueType::UInt64;
                }
            },
            row.member);
        return result;
    }

    static void assign(Options& options, const OptionRow<Options>& row, const std::vector<std::string>& values,
                       const OptionDefinition& definition) {
        std::visit(
            [&](auto member) {
                using Field = std::remove_cvref_t<decltype(options.*member)>;
                if constexpr (std::is_same_v<Field, bool>) {
                    options.*member = true;
                } else if constexpr (std::is_same_v<Field, std::vector<std::string>>) {
                    options.*member = values;
                } else {
                    const std::string& text = values.back();
                    if constexpr (std::is_same_v<Field, std::string> || std::is_same_v<Field, std::optional<std::string>>) {
                        options.*member = text;
                    } else if constexpr (std::is_same_v<Field, double> || std::is_same_v<Field, std::optional<double>>) {
                        const auto number = parseDecimalDouble(text);
                        if (!number) throwInvalidValue(text, definition);
                        options.*member = *number;
                    } else {
                        const auto number = parseDecimalUInt64(text);
                        if (!number) throwInvalidValue(text, definition);
                        options.*member = *number;
                    }
                }
            },
            row.member);
    }

    std::vector<OptionRow<Options>> rows_;
};

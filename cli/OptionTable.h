#pragma once
// One declarative table per command: each row binds an option's names, value name and help
// text to a field of the command's plain options struct. The parser, the help screens, the
// completion scripts and the command-tree dump all read the rows; defaults come from the
// struct's own initialisers, so nothing about an option is written twice.
#include <concepts>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/RawValueEnum.h"
#include "cli/OptionDefinition.h"
#include "cli/RunUtilities.h"
#include "cli/TextCase.h"
#include "cli/ValidationError.h"

enum class LetterCase { exact, upperCased };

// An option that names a case of E: the text as typed, which messages quote, and the case it
// names (matched exactly, or after upper-casing the text). The table fills both; validation
// refuses a text that names no case, so the run reads value() alone.
template <RawValueEnum E, LetterCase letterCase = LetterCase::exact>
struct Choice {
    std::string text;
    std::optional<E> named;

    Choice() = default;
    Choice(E initial) : text(rawValue(initial)), named(initial) {}  // implicit: the default in an options struct
    explicit Choice(std::string typed)
        : text(std::move(typed)),
          named(fromRawValue<E>(letterCase == LetterCase::upperCased ? upperCased(text) : text)) {}

    E value() const { return named.value(); }
};

// Refuses a choice whose text names no case: "Invalid <what>, <text>. Options: <raw values>."
template <RawValueEnum E, LetterCase letterCase>
void requireCase(const Choice<E, letterCase>& choice, const std::string& what) {
    if (!choice.named)
        throw ValidationError("Invalid " + what + ", " + choice.text + ". Options: " + rawValueList<E>() + ".");
}

// The case an optional choice names, if it was given.
template <RawValueEnum E, LetterCase letterCase>
std::optional<E> valueOf(const std::optional<Choice<E, letterCase>>& choice) {
    return choice ? std::optional<E>(choice->value()) : std::nullopt;
}

// Decimal conversions of the parser; nullopt when the text is not wholly a number.
std::optional<double> parseDecimalDouble(const std::string& text);
std::optional<uint64_t> parseDecimalUInt64(const std::string& text);

// The parser's usage error for a value that does not convert.
[[noreturn]] void throwInvalidValue(const std::string& value, const OptionDefinition& definition);

// How the table describes and fills one field type: flags, texts, numbers, typed texts (choices,
// sizes) alone or as a list, and any of them left absent by default (std::optional).
template <typename Field>
struct OptionField;

template <>
struct OptionField<bool> {
    static void describe(OptionDefinition& definition, bool) {
        definition.arity = OptionArity::Flag;
        definition.valueType = OptionValueType::None;
    }
    static void take(bool& field, const std::vector<std::string>&, const OptionDefinition&) { field = true; }
};

template <>
struct OptionField<std::string> {
    static void describe(OptionDefinition& definition, const std::string& initial) {
        if (!definition.required) definition.defaultText = initial;
    }
    static void take(std::string& field, const std::vector<std::string>& values, const OptionDefinition&) {
        field = values.back();
    }
};

template <>
struct OptionField<double> {
    static void describe(OptionDefinition& definition, double initial) {
        definition.valueType = OptionValueType::Double;
        definition.defaultText = shortestDoubleText(initial);
    }
    static void take(double& field, const std::vector<std::string>& values, const OptionDefinition& definition) {
        const auto number = parseDecimalDouble(values.back());
        if (!number) throwInvalidValue(values.back(), definition);
        field = *number;
    }
};

template <>
struct OptionField<uint64_t> {
    static void describe(OptionDefinition& definition, uint64_t) { definition.valueType = OptionValueType::UInt64; }
    static void take(uint64_t& field, const std::vector<std::string>& values, const OptionDefinition& definition) {
        const auto number = parseDecimalUInt64(values.back());
        if (!number) throwInvalidValue(values.back(), definition);
        field = *number;
    }
};

// A field made from the text as typed that keeps the text for messages and help defaults (a
// Choice, a ResolutionOption); validation, not the parser, refuses a text that reads as nothing.
template <typename T>
concept TypedText = std::constructible_from<T, std::string> && requires(const T& field) {
    { field.text } -> std::convertible_to<std::string>;
};

template <TypedText T>
struct OptionField<T> {
    static void describe(OptionDefinition& definition, const T& initial) {
        if (!definition.required) definition.defaultText = initial.text;
    }
    static void take(T& field, const std::vector<std::string>& values, const OptionDefinition&) {
        field = T(values.back());
    }
};

template <TypedText T>
struct OptionField<std::vector<T>> {
    static void describe(OptionDefinition& definition, const std::vector<T>& initial) {
        definition.arity = OptionArity::List;
        std::vector<std::string> texts;
        for (const T& entry : initial) texts.push_back(entry.text);
        if (!texts.empty()) definition.defaultText = joined(texts, " ");
    }
    static void take(std::vector<T>& field, const std::vector<std::string>& values, const OptionDefinition&) {
        field.clear();
        for (const std::string& value : values) field.emplace_back(value);
    }
};

template <typename T>
struct OptionField<std::optional<T>> {
    static void describe(OptionDefinition& definition, const std::optional<T>&) {
        OptionField<T>::describe(definition, T{});
        definition.defaultText.reset();
    }
    static void take(std::optional<T>& field, const std::vector<std::string>& values,
                     const OptionDefinition& definition) {
        OptionField<T>::take(field.emplace(), values, definition);
    }
};

// The field of the options struct that a row fills, made from a pointer to any field type
// OptionField knows.
template <typename Options>
class OptionMember {
public:
    template <typename Field>
    OptionMember(Field Options::*member)  // implicit: rows name the field itself
        : describe_([member](OptionDefinition& definition, const Options& defaults) {
              OptionField<Field>::describe(definition, defaults.*member);
          }),
          take_([member](Options& options, const std::vector<std::string>& values, const OptionDefinition& definition) {
              OptionField<Field>::take(options.*member, values, definition);
          }) {}

    void describe(OptionDefinition& definition, const Options& defaults) const { describe_(definition, defaults); }
    void take(Options& options, const std::vector<std::string>& values, const OptionDefinition& definition) const {
        take_(options, values, definition);
    }

private:
    std::function<void(OptionDefinition&, const Options&)> describe_;
    std::function<void(Options&, const std::vector<std::string>&, const OptionDefinition&)> take_;
};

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
            row.member.take(options, found->second, definition(row, defaults));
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
        row.member.describe(result, defaults);
        return result;
    }

    std::vector<OptionRow<Options>> rows_;
};

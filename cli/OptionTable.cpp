/*
 * Converts option value texts to numbers for the option table's fields and raises its usage error
 * for a value that does not convert. Both conversions require the whole text, after at most one
 * leading plus, to be the number.
 */
#include "cli/OptionTable.h"

#include <charconv>

namespace {
// An optional "+" is accepted, as a typed "+5" is plainly five; a second sign is not.
std::string_view withoutPlus(const std::string& text) {
    std::string_view view(text);
    // "+5" reads as "5". A lone "+" stays as it is, and so do "+-5" and "++5", so each then fails
    // to convert.
    if (view.size() > 1 && view.front() == '+' && view[1] != '-' && view[1] != '+') view.remove_prefix(1);
    return view;
}
}  // namespace

std::optional<double> parseDecimalDouble(const std::string& text) {
    const std::string_view view = withoutPlus(text);
    double value = 0.0;
    // from_chars does not accept a leading '+', hence the strip above. The whole text must be
    // consumed, so "1.5x" fails, and an out-of-range value reports an error and gives nullopt.
    const auto [end, error] = std::from_chars(view.data(), view.data() + view.size(), value);
    if (view.empty() || error != std::errc() || end != view.data() + view.size()) return std::nullopt;
    return value;
}

std::optional<uint64_t> parseDecimalUInt64(const std::string& text) {
    const std::string_view view = withoutPlus(text);
    if (view.empty()) return std::nullopt;
    // Only digits may remain, so "-1", " 5" and "0x10" are refused. A value above the uint64
    // maximum, such as 18446744073709551616, fails in from_chars as out of range.
    for (char c : view) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    uint64_t value = 0;
    const auto [end, error] = std::from_chars(view.data(), view.data() + view.size(), value);
    if (error != std::errc() || end != view.data() + view.size()) return std::nullopt;
    return value;
}

void throwInvalidValue(const std::string& value, const OptionDefinition& definition) {
    throw ValidationError("The value '" + value + "' is invalid for '" + definition.display() + "'");
}

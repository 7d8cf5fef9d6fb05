#pragma once
// Enumerations whose cases carry a text (the raw value) that users type and files print.
// An enumeration opts in by specialising RawValues<E> with one table of {case, text} in
// declaration order; every lookup below works from that table alone.
#include <array>
#include <concepts>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

template <typename E>
struct RawValues;

template <typename E>
concept RawValueEnum = requires {
    RawValues<E>::table.size();
    { RawValues<E>::table[0].first } -> std::convertible_to<E>;
    { RawValues<E>::table[0].second } -> std::convertible_to<std::string_view>;
};

template <RawValueEnum E>
constexpr std::string_view rawValue(E value) {
    for (const auto& [entry, text] : RawValues<E>::table) {
        if (entry == value) return text;
    }
    return {};
}

// The case whose raw value equals the text exactly (letter case counts, nothing trimmed).
template <RawValueEnum E>
constexpr std::optional<E> fromRawValue(std::string_view text) {
    for (const auto& [entry, raw] : RawValues<E>::table) {
        if (raw == text) return entry;
    }
    return std::nullopt;
}

template <RawValueEnum E>
constexpr auto allCases() {
    constexpr auto& table = RawValues<E>::table;
    std::array<E, table.size()> cases{};
    for (std::size_t i = 0; i < table.size(); ++i) cases[i] = table[i].first;
    return cases;
}

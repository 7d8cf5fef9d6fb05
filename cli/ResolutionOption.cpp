/*
 * Parses a typed "<w>x<h>" text into a signed width and height when the option is constructed.
 * readResolution splits the text on 'x', dropping empty pieces, and parseSignedDecimal reads each
 * of exactly two pieces as an int64_t. Whether the values are usable is decided later by
 * validation.
 */
#include "cli/ResolutionOption.h"

#include <charconv>
#include <string_view>
#include <vector>

namespace {
std::optional<int64_t> parseSignedDecimal(const std::string& piece) {
    std::string_view digits(piece);
    bool negative = false;
    // std::from_chars refuses a leading '+', so the sign is taken off here and only a minus is put
    // back.
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty()) return std::nullopt;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    // Parsing the sign with the digits keeps INT64_MIN in range.
    std::string text;
    if (negative) text.push_back('-');
    text.append(digits);
    int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // A value beyond int64_t, such as 9223372036854775808 without a minus, gives
    // result_out_of_range, and the text reads as no size.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<std::pair<int64_t, int64_t>> readResolution(const std::string& text) {
    std::vector<std::string> pieces;
    std::string piece;
    for (char c : text) {
        // Empty pieces are dropped, so "1920xx1080" and "x1920x1080x" both read as 1920 by 1080.
        if (c == 'x') {
            if (!piece.empty()) pieces.push_back(piece);
            piece.clear();
        } else {
            piece += c;
        }
    }
    if (!piece.empty()) pieces.push_back(piece);
    if (pieces.size() != 2) return std::nullopt;
    const std::optional<int64_t> width = parseSignedDecimal(pieces[0]);
    const std::optional<int64_t> height = parseSignedDecimal(pieces[1]);
    if (!width || !height) return std::nullopt;
    return std::pair{*width, *height};
}
}  // namespace

// text is declared before read, so it already holds the moved string when readResolution reads it.
ResolutionOption::ResolutionOption(std::string typed) : text(std::move(typed)), read(readResolution(text)) {}

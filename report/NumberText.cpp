/*
 * Turns doubles into the score, fixed-point and JSON number texts of reports, and trims
 * fixed-point text into plain decimal numbers.
 */
#include "report/NumberText.h"

#include <charconv>
#include <cmath>
#include <cstdio>

std::string fixedText(double value, int places) {
    char buffer[64];
    // snprintf returns the full length it needs, not counting the terminator, even when it does
    // not fit; a value such as 1e300 with 2 places needs over 300 characters, so it is formatted
    // again into a string one longer, which is then cut back to drop the terminator.
    const int length = std::snprintf(buffer, sizeof buffer, "%.*f", places, value);
    if (length < 0) return {};
    if (static_cast<size_t>(length) < sizeof buffer) return std::string(buffer, static_cast<size_t>(length));
    std::string text(static_cast<size_t>(length) + 1, '\0');
    std::snprintf(text.data(), text.size(), "%.*f", places, value);
    text.resize(static_cast<size_t>(length));
    return text;
}

std::string scoreText(double score, int places) { return fixedText(score, places); }

std::vector<std::string> formatMetricScores(const std::vector<double>& scores, int places) {
    std::vector<std::string> texts;
    texts.reserve(scores.size());
    for (double score : scores) texts.push_back(scoreText(score, places));
    return texts;
}

std::string jsonDoubleText(double value) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

std::string decimalNumberText(const std::string& fixedPointText) {
    std::string text = fixedPointText;
    // Zeros are trimmed only after a point, so "100" is kept as it is and never becomes "1".
    if (text.find('.') != std::string::npos) {
        while (!text.empty() && text.back() == '0') text.pop_back();
        if (!text.empty() && text.back() == '.') text.pop_back();
    }
    // A decimal number has no negative zero.
    if (text == "-0") text = "0";
    return text;
}

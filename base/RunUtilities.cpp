/*
 * Small helpers for runs: detecting a test host from the environment, joining texts, and
 * formatting doubles in the shortest form that reads back.
 */
#include "base/RunUtilities.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

bool isRunningUnitTests() { return std::getenv("XCTestConfigurationFilePath") != nullptr; }

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::string text;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) text.append(separator);
        text.append(parts[i]);
    }
    return text;
}

std::string shortestDoubleText(double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    const double magnitude = std::fabs(value);
    // Zero stays in fixed form and prints as 0.0.
    const bool exponentForm = magnitude != 0.0 && (magnitude < 1e-4 || magnitude >= 1e16);
    char text[64];
    const auto format = exponentForm ? std::chars_format::scientific : std::chars_format::fixed;
    const auto result = std::to_chars(text, text + sizeof text, value, format);
    std::string written(text, result.ptr);
    if (exponentForm) {
        // Two exponent digits at least, as printf writes them: 1e-05, 1e+16.
        const auto e = written.find('e');
        // Keeps everything through the exponent sign; a one-digit exponent such as 1e-5 gains a 0
        // to read 1e-05.
        std::string padded = written.substr(0, e + 2);
        if (written.size() - (e + 2) < 2) padded.push_back('0');
        padded.append(written, e + 2);
        return padded;
    }
    // The fixed form of a whole number has no point, so 30 becomes 30.0.
    if (written.find('.') == std::string::npos) written += ".0";
    return written;
}

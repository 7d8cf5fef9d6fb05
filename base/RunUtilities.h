#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "base/RawValueEnum.h"

// True when the environment holds XCTestConfigurationFilePath (any value).
bool isRunningUnitTests();

// The parts with the separator between each two of them.
std::string joined(const std::vector<std::string>& parts, std::string_view separator);

// The raw values of every case, in declaration order, joined by ", ".
template <RawValueEnum E>
std::string rawValueList() {
    std::vector<std::string> values;
    for (const auto& entry : RawValues<E>::table) values.emplace_back(entry.second);
    return joined(values, ", ");
}

// The shortest decimal text that reads back as the same double, keeping ".0" on whole
// numbers (30.0, 29.97, -1.0); exponent form below 1e-4 and from 1e16 on (1e-05, 1e+16).
std::string shortestDoubleText(double value);

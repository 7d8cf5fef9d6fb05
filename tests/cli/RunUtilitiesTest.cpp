/*
 * Tests small helpers used while running commands: the comma-joined raw values of an enum, the
 * shortest round-tripping text for a double, the timestamp format, and the check for running under
 * unit tests.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <regex>

#include "analysis/AnalysisOptions.h"
#include "cli/RunUtilities.h"
#include "input/SampleLayout.h"
#include "input/TransferCharacteristics.h"
#include "input/ViewportConfig.h"

// Raw values are joined with ", " in declaration order. These are raw texts, so pooling reads
// "Worst10%" rather than its display name.
TEST(RawValueList, JoinsRawValuesInDeclarationOrder) {
    EXPECT_EQ(rawValueList<ResultFormat>(), "CSV, JSON");
    EXPECT_EQ(rawValueList<Metric>(), "ZELM, PSNR, MSE");
    EXPECT_EQ(rawValueList<Bitdepth>(), "8, 10, 12, 16");
    EXPECT_EQ(rawValueList<PoolingAlgorithm>(), "ArithmeticMean, HarmonicMean, Worst10%, Worst90%, Best10%, Best90%");
    EXPECT_EQ(rawValueList<TransferCharacteristics>(),
              "ITU_R_709_2, ITU_R_2100_HLG, SMPTE_ST_2084_PQ, IEC_sRGB, SMPTE_ST_428_1, ITU_R_2020, SMPTE_240M_1995");
    EXPECT_EQ(rawValueList<ViewportLocation>(), "Front, Left, Right, Up, Down, Back");
    // One case: no separator at all.
    EXPECT_EQ(rawValueList<iZELMMetric>(), "ZELM");
}

// Each value must print as the shortest text that std::stod reads back to the same double, with
// ".0" added to integral values. Positional form holds up to 1e15, while 1e16 and 0.00001 switch
// to exponent form.
TEST(ShortestDoubleText, RoundTripsAndKeepsPointZero) {
    const std::vector<std::pair<double, std::string>> cases{
        {0.5, "0.5"},
        {60.0, "60.0"},
        {0.4, "0.4"},
        {61.0, "61.0"},
        {30.0, "30.0"},
        {29.97, "29.97"},
        {-1.0, "-1.0"},
        {0.0, "0.0"},
        {16.0 / 9.0, "1.7777777777777777"},
        {0.1 + 0.2, "0.30000000000000004"},
        {1e15, "1000000000000000.0"},
        {1e16, "1e+16"},
        {0.0001, "0.0001"},
        {0.00001, "1e-05"},
        {std::numeric_limits<double>::quiet_NaN(), "nan"},
        {std::numeric_limits<double>::infinity(), "inf"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
    };
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(shortestDoubleText(value), text);
        // NaN never compares equal to itself, and stod of "inf" is not checked, so only finite
        // values are round-tripped.
        if (std::isfinite(value)) {
            EXPECT_EQ(std::stod(text), value) << text;
        }
    }
}

// The stamp reads Date_YYYY-MM-DD_Time_HH-MM-SS, and each field is limited to its valid range:
// months 01-12, days 01-31, hours 00-23, minutes and seconds 00-59.
TEST(TimestampString, LocalDateAndTimeZeroPadded) {
    EXPECT_TRUE(std::regex_match(timestampString(),
                                 std::regex(R"(Date_\d{4}-(0[1-9]|1[0-2])-(0[1-9]|[12]\d|3[01])_Time_([01]\d|2[0-3])-[0-5]\d-[0-5]\d)")))
        << timestampString();
}

// Only whether the variable is set matters, so an empty value still counts. The test unsets it at
// the end so later tests do not see it.
TEST(IsRunningUnitTests, PresentEvenWhenEmpty) {
    unsetenv("XCTestConfigurationFilePath");
    EXPECT_FALSE(isRunningUnitTests());
    setenv("XCTestConfigurationFilePath", "", 1);
    EXPECT_TRUE(isRunningUnitTests());
    unsetenv("XCTestConfigurationFilePath");
}

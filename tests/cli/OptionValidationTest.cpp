/*
 * Tests the command-line option checks: resolution parsing, the ordered raw-YUV attribute checks,
 * the YUV path suffix, metric-name mapping and frame-range checks. Each refusal surfaces as a
 * ValidationError, and messageOf turns it into its text, so most cases compare exact messages. The
 * text "<no error>" marks an action that returned normally. The YUV helper builds each typed
 * option from an optional text inside the same lambda that runs the validator. The metric test
 * installs a logger sink that records every line, then clears it before checking what was
 * recorded.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/Logger.h"
#include "cli/OptionValidation.h"
#include "cli/ValidationError.h"

namespace {
// Only ValidationError is caught. Any other exception escapes and fails the test, so a check that
// throws the wrong type cannot pass as "<no error>".
std::string messageOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const ValidationError& error) {
        return error.what();
    }
    return "<no error>";
}

// The raw YUV options of one input as the table fills them from the texts given.
template <typename Field>
std::optional<Field> typed(const std::optional<std::string>& text) {
    // An absent text stays nullopt and a present one goes through Field's string constructor.
    // Because this runs inside the caller's lambda, anything that construction throws is caught by
    // messageOf as well.
    return text ? std::optional<Field>(Field(*text)) : std::nullopt;
}

// The frame rate is already a double and is passed as is. The other four options arrive as texts
// and are wrapped by typed before validation.
std::string yuvMessageOf(const std::optional<std::string>& resolution, const std::optional<std::string>& bitdepth,
                         const std::optional<std::string>& subsampling, const std::optional<double>& framerate,
                         const std::optional<std::string>& transfer, bool isYUV, const std::string& label) {
    return messageOf([&] {
        // The isYUV flag decides which of two behaviours the tests expect: presence-and-validity
        // checks when true, or refusal of any given option when false.
        validateYUVAttributes(typed<ResolutionOption>(resolution), typed<Choice<Bitdepth>>(bitdepth),
                              typed<Choice<ChromaSubsampling>>(subsampling), framerate,
                              typed<Choice<TransferCharacteristics>>(transfer), isYUV, label);
    });
}

// Metric names as the table fills them from the texts given.
std::vector<Metric> metricsOf(const std::vector<std::string>& names) {
    // The names are copied into whatever container validateMetrics takes. Its errors are not
    // caught here, so tests that expect a refusal wrap the call in messageOf.
    return validateMetrics({names.begin(), names.end()});
}
}  // namespace

// Empty pieces between separators are dropped, so "1920xx1080" and "x64x48x" each reduce to two
// numbers. A leading plus is accepted, and INT64_MAX is still a valid width.
TEST(RequireResolution, AcceptsWidthByHeightDroppingEmptyPieces) {
    const std::vector<std::pair<std::string, std::pair<int64_t, int64_t>>> cases{
        {"1920x1080", {1920, 1080}},
        {"1920xx1080", {1920, 1080}},
        {"x64x48x", {64, 48}},
        {"+64x48", {64, 48}},
        {"9223372036854775807x1", {INT64_MAX, 1}},
    };
    // The label only appears in error text, so "Test" has no effect on these successful cases.
    for (const auto& [text, size] : cases) EXPECT_EQ(requireResolution(ResolutionOption(text), "Test"), size) << text;
}

// Refusals end in one of two tails. The format tail covers text that does not reduce to exactly
// two integers, and the positivity tail covers values that parse but are not above zero. The label
// "Analysis" appears lower-cased after "Invalid".
TEST(RequireResolution, RefusesOtherFormsWithTheLowerCasedLabel) {
    // Covers an upper-case X, spaces, a third piece, a single piece, empty text, decimals and
    // "+-5". It also covers 9223372036854775808, which is one above INT64_MAX and so does not
    // parse as a number at all.
    const std::string format = ". Accepted format is <width>x<height>.";
    // Covers zero, a negative height and -9223372036854775808. That last value is INT64_MIN: it
    // parses, so it fails positivity rather than format.
    const std::string positive = ". Width and height must be greater than 0.";
    const std::vector<std::pair<std::string, std::string>> cases{
        {"1920X1080", "Invalid analysis resolution, 1920X1080" + format},
        {"1920 x 1080", "Invalid analysis resolution, 1920 x 1080" + format},
        {"1920x1080x2", "Invalid analysis resolution, 1920x1080x2" + format},
        {"x1080", "Invalid analysis resolution, x1080" + format},
        {"", "Invalid analysis resolution, " + format},
        {"19.5x10", "Invalid analysis resolution, 19.5x10" + format},
        {"+-5x10", "Invalid analysis resolution, +-5x10" + format},
        {"9223372036854775808x1", "Invalid analysis resolution, 9223372036854775808x1" + format},
        {"0x1080", "Invalid analysis resolution, 0x1080" + positive},
        {"1920x-1080", "Invalid analysis resolution, 1920x-1080" + positive},
        {"-9223372036854775808x1", "Invalid analysis resolution, -9223372036854775808x1" + positive},
    };
    for (const auto& [text, message] : cases) {
        EXPECT_EQ(messageOf([&] { requireResolution(ResolutionOption(text), "Analysis"); }), message) << text;
    }
}

// With isYUV true, each attribute is checked for presence and then validity, in a fixed order, and
// the first failure wins. Each case fills in one more field, so the message moves through
// resolution, bit depth, subsampling, frame rate and transfer characteristics. The label keeps its
// case in "required" messages and is lower-cased in "Invalid" messages.
TEST(ValidateYUVAttributes, ChecksInOrderWhenTheInputIsRawYUV) {
    using S = std::optional<std::string>;
    using D = std::optional<double>;
    struct Case {
        S resolution, bitdepth, subsampling;
        D framerate;
        S transfer;
        std::string message;
    };
    // The bit depth "08" and the subsampling "4:2:0" are refused even though they name valid
    // values, because choices must match exactly. A frame rate of 0.0 is printed with its ".0".
    // The last case shows that a non-integer rate such as 29.97 passes.
    const std::vector<Case> cases{
        {{}, {}, {}, {}, {}, "Reference resolution is required for YUV files."},
        {"64-48", {}, {}, {}, {}, "Invalid reference resolution, 64-48. Accepted format is <width>x<height>."},
        {"64x48", {}, {}, {}, {}, "Reference bit depth is required for YUV files."},
        {"64x48", "08", {}, {}, {}, "Invalid reference bit depth, 08. Options: 8, 10, 12, 16."},
        {"64x48", "10", {}, {}, {}, "Reference chroma subsampling is required for YUV files."},
        {"64x48", "10", "4:2:0", {}, {},
         "Invalid reference chroma subsampling, 4:2:0. Options: 444, 422, 420, 411, 410."},
        {"64x48", "10", "420", {}, {}, "Reference frame rate is required for YUV files."},
        {"64x48", "10", "420", 0.0, {},
         "Invalid reference frame rate, 0.0. Accepted values are finite numbers greater than 0."},
        {"64x48", "10", "420", 25.0, {}, "Reference transfer characteristics is required for YUV files."},
        {"64x48", "10", "420", 25.0, "PQ",
         "Invalid reference transfer characteristics, PQ. Options: ITU_R_709_2, ITU_R_2100_HLG, SMPTE_ST_2084_PQ, "
         "IEC_sRGB, SMPTE_ST_428_1, ITU_R_2020, SMPTE_240M_1995."},
        {"64x48", "10", "420", 29.97, "SMPTE_ST_2084_PQ", "<no error>"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(yuvMessageOf(c.resolution, c.bitdepth, c.subsampling, c.framerate, c.transfer, true, "Reference"),
                  c.message);
    }
}

// With isYUV false, the first option given is refused without checking its value. The expected
// messages show bit depth is reported before frame rate, and frame rate before transfer
// characteristics, even for "bogus" or -1.0.
TEST(ValidateYUVAttributes, RefusesTheFirstGivenOptionOtherwiseWithoutLookingAtValues) {
    EXPECT_EQ(yuvMessageOf({}, {}, {}, {}, {}, false, "Test"), "<no error>");
    EXPECT_EQ(yuvMessageOf({}, "bogus", "bogus", 25.0, {}, false, "Test"),
              "Test bit depth is only required for YUV files.");
    EXPECT_EQ(yuvMessageOf({}, {}, {}, -1.0, "x", false, "Test"),
              "Test frame rate is only required for YUV files.");
    EXPECT_EQ(yuvMessageOf({}, {}, {}, {}, "x", false, "Test"),
              "Test transfer characteristics is only required for YUV files.");
}

// Only an exact lower-case ".yuv" at the very end counts. The bare ".yuv" qualifies, while "yuv"
// without the dot and a later extension do not.
TEST(IsYUVPath, ExactCaseSensitiveSuffix) {
    EXPECT_TRUE(isYUVPath("clip.yuv"));
    EXPECT_TRUE(isYUVPath(".yuv"));
    EXPECT_FALSE(isYUVPath("clip.YUV"));
    EXPECT_FALSE(isYUVPath("clip.yuv.mov"));
    EXPECT_FALSE(isYUVPath("yuv"));
}

// Names are matched after upper-casing, so "Mse" maps to mse. Order and repeats are kept exactly
// as given.
TEST(ValidateMetrics, UpperCasesKeepsOrderAndRepeats) {
    EXPECT_EQ(metricsOf({"zelm", "psnr"}), (std::vector<Metric>{Metric::zelm, Metric::psnr}));
    EXPECT_EQ(metricsOf({"PSNR", "Mse", "PSNR"}), (std::vector<Metric>{Metric::psnr, Metric::mse, Metric::psnr}));
}

// An unknown name is both logged at Error level and thrown with the same text. An empty list is
// thrown but not logged, so the sink sees exactly one line.
TEST(ValidateMetrics, LogsAnUnknownNameButNotAnEmptyList) {
    std::vector<std::pair<LogLevel, std::string>> lines;
    // The sink lambda captures the local vector by reference.
    logger().setSink([&](LogLevel level, const std::string& line) { lines.emplace_back(level, line); });
    // "ZELM" is valid, so the message names "ssim", the first name that fails.
    EXPECT_EQ(messageOf([] { metricsOf({"ZELM", "ssim"}); }), "Invalid metric, ssim. Options: ZELM, PSNR, MSE.");
    // An empty list is printed as "[]" in the message.
    EXPECT_EQ(messageOf([] { metricsOf({}); }), "Invalid metrics list, []. Options: ZELM, PSNR, MSE.");
    // The sink is cleared before the assertions. This way an early ASSERT return cannot leave the
    // logger holding a lambda that refers to this function's local vector.
    logger().setSink(nullptr);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].first, LogLevel::Error);
    EXPECT_EQ(lines[0].second, "Invalid metric, ssim. Options: ZELM, PSNR, MSE.");
}

// The first two arguments are the test start and end, and the last two are the reference start and
// end. Equal bounds pass. The span comparison only applies when all four are given, so (0, 99, 0,
// none) passes.
TEST(FrameRanges, EqualBoundsPassSpansMustMatchOnlyWhenAllFourAreGiven) {
    EXPECT_EQ(messageOf([] { validateFrameRanges(10, 10, {}, {}); }), "<no error>");
    EXPECT_EQ(messageOf([] { validateFrameRanges(0, 99, 0, {}); }), "<no error>");
    // The test span is UINT64_MAX - 0 and the reference span is UINT64_MAX - 1. They differ by
    // one, which is enough to be refused even at the top of the unsigned range.
    EXPECT_EQ(messageOf([] { validateFrameRanges(0, UINT64_MAX, 1, UINT64_MAX); }),
              "Mismatch between the number of frames specified for reference and test videos.");
    // The order check runs on the reference pair alone, and both bounds are printed in full
    // unsigned decimal.
    EXPECT_EQ(messageOf([] { validateFrameRanges({}, {}, 18446744073709551615ULL, 0); }),
              "Reference end frame, 0, cannot be smaller than reference start frame, 18446744073709551615.");
}

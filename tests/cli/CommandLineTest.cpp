// Whole command lines through the real binary: exit status, stream, and first line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/TestSupport.h"

namespace {
// Which stream holds the expected first line. The other stream must be empty.
enum class Stream { out, err };

// arguments leave out the program name. exitStatus is 0 for help and version, 64 for usage errors
// and 1 for a run that fails.
struct Case {
    std::vector<std::string> arguments;
    int exitStatus;
    Stream stream;
    std::string firstLine;
};

// Gives the whole text when there is no newline, and "" for empty output.
std::string firstLineOf(const std::string& text) { return text.substr(0, text.find('\n')); }

// Each argument is quoted so that an empty one still shows in the trace, as in zelm '-tsf' ''.
std::string describe(const std::vector<std::string>& arguments) {
    std::string text = "zelm";
    for (const auto& argument : arguments) text += " '" + argument + "'";
    return text;
}

// Runs the binary once per case and checks the exit status, the first line of the chosen stream,
// and that the other stream is entirely empty.
void check(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(describe(c.arguments));
        const auto result = testsupport::runZelm(c.arguments);
        EXPECT_EQ(result.exitStatus, c.exitStatus);
        const std::string& shown = c.stream == Stream::out ? result.out : result.err;
        const std::string& silent = c.stream == Stream::out ? result.err : result.out;
        EXPECT_EQ(firstLineOf(shown), c.firstLine);
        // Checks that errors never reach standard output and help or version text never reaches
        // standard error.
        EXPECT_EQ(silent, "");
    }
}

// Validation passed and the run went as far as opening the (missing) test input.
const std::string kStandardReachedRun = "Error: File, test.mov, does not exist";
// Validation passed and the spatial run went as far as opening its first (missing) input.
std::string spatialReachedRun(const std::string& firstInput) { return "Error: File, " + firstInput + ", does not exist"; }
// --version prints this on standard output with status 0 wherever it appears, even after complete
// standard arguments.
const std::string kVersion = "ZELM - Version 2.0.0";

// The default subcommand with two files that do not exist. A line that passes validation ends with
// status 1 and kStandardReachedRun.
std::vector<std::string> standardWith(std::vector<std::string> extra) {
    std::vector<std::string> arguments{"-t", "test.mov", "-r", "reference.mov"};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return arguments;
}

// Adds only the subcommand name, so each case supplies every input.
std::vector<std::string> spatialWith(std::vector<std::string> extra) {
    std::vector<std::string> arguments{"spatial"};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return arguments;
}

// Describes a YUV test input completely: resolution, bit depth, chroma subsampling, frame rate and
// transfer characteristics.
const std::vector<std::string> kYUVTest{"-tr", "64x48", "-tb", "8", "-tcs", "420", "-tfr", "25", "-ttc", "ITU_R_709_2"};
}  // namespace

TEST(CommandLine, TreeDefaultSubcommandHelpAndVersion) {
    // No arguments at all go to the standard command, whose first missing argument is --test.
    check({
        {{}, 64, Stream::err, "Error: Missing expected argument '--test <test>'"},
        {{"-t", "test.mov"}, 64, Stream::err, "Error: Missing expected argument '--reference <reference>'"},
        {standardWith({}), 1, Stream::err, kStandardReachedRun},
        {{"standard", "-t", "a.mov", "-r", "b.mov"}, 1, Stream::err, "Error: File, a.mov, does not exist"},
        {{"--version"}, 0, Stream::out, kVersion},
        {{"standard", "--version"}, 0, Stream::out, kVersion},
        {{"spatial", "--version"}, 0, Stream::out, kVersion},
        {standardWith({"--version"}), 0, Stream::out, kVersion},
        {{"--help"}, 0, Stream::out, "USAGE: ZELM <subcommand>"},
        {{"-h"}, 0, Stream::out, "USAGE: ZELM <subcommand>"},
        {{"help"}, 0, Stream::out, "USAGE: ZELM <subcommand>"},
        {{"help", "spatial"}, 0, Stream::out, "USAGE: ZELM spatial [<options>]"},
        {{"help", "standard"}, 0, Stream::out, "USAGE: ZELM standard --test <test> --reference <reference> [<options>]"},
        {{"spatial", "--help"}, 0, Stream::out, "USAGE: ZELM spatial [<options>]"},
        {{"-t", "--help"}, 0, Stream::out, "USAGE: ZELM standard --test <test> --reference <reference> [<options>]"},
        {{"help", "bogus"}, 64, Stream::err, "Error: Unknown subcommand 'bogus' for help"},
        {{"help", "bogus", "--bogus"}, 64, Stream::err, "Error: Unknown subcommand 'bogus' for help"},
        {{"help", "spatial", "--bogus"}, 64, Stream::err, "Error: Unknown option '--bogus'"},
        {{"help", "standard", "-t"}, 64, Stream::err, "Error: Unknown option '-t'"},
        {{"help", "spatial", "extra"}, 64, Stream::err, "Error: Unexpected argument 'extra'"},
    });
}

// Start frames must be plain unsigned decimal. A sign, hex, a fraction, an empty string and 2^64
// are refused at parse time, while 2^64 − 1 passes and the run is reached.
TEST(CommandLine, ParserRejectsWhatItCannotRead) {
    // Shared tail of the parse-time message for start frames. The offending text is quoted before
    // it.
    const std::string invalidStart = "' is invalid for '--test-start-frame <test-start-frame>'";
    // "-tef 0" with "-tsf 0" describes one frame and passes. "-o -v" shows that a known option is
    // never taken as a value. Spatial reports a bad start frame before its missing --test.
    check({
        {standardWith({"-tsf", "-5"}), 64, Stream::err, "Error: The value '-5" + invalidStart},
        {standardWith({"-tsf", "0x10"}), 64, Stream::err, "Error: The value '0x10" + invalidStart},
        {standardWith({"-tsf", "3.5"}), 64, Stream::err, "Error: The value '3.5" + invalidStart},
        {standardWith({"-tsf", "abc"}), 64, Stream::err, "Error: The value 'abc" + invalidStart},
        {standardWith({"-tsf", ""}), 64, Stream::err, "Error: The value '" + invalidStart},
        {standardWith({"-tsf", "18446744073709551616"}), 64, Stream::err,
         "Error: The value '18446744073709551616" + invalidStart},
        {standardWith({"-tsf", "18446744073709551615"}), 1, Stream::err, kStandardReachedRun},
        {standardWith({"-tsf", "0", "-tef", "0"}), 1, Stream::err, kStandardReachedRun},
        {standardWith({"-sd", "six"}), 64, Stream::err,
         "Error: The value 'six' is invalid for '--segment-duration <segment-duration>'"},
        {standardWith({"-sd", "0x10"}), 64, Stream::err,
         "Error: The value '0x10' is invalid for '--segment-duration <segment-duration>'"},
        {standardWith({"--bogus"}), 64, Stream::err, "Error: Unknown option '--bogus'"},
        {standardWith({"extra"}), 64, Stream::err, "Error: Unexpected argument 'extra'"},
        {standardWith({"-o"}), 64, Stream::err, "Error: Missing value for '--output <output>'"},
        {standardWith({"-o", "-v"}), 64, Stream::err, "Error: Missing value for '--output <output>'"},
        {{"spatial", "-t", "a.mov", "--metrics", "ZELM"}, 64, Stream::err, "Error: Unknown option '--metrics'"},
        {{"spatial", "-dr", "1920x1080"}, 64, Stream::err, "Error: Unknown option '-dr'"},
        {{"spatial", "-tsf", "3.5"}, 64, Stream::err,
         "Error: The value '3.5' is invalid for '--test-start-frame <test-start-frame>'"},
        {{"spatial", "-tf", "abc"}, 64, Stream::err,
         "Error: The value 'abc' is invalid for '--test-framerate <test-framerate>'"},
    });
}

// Each case shows that a multi-letter short name is matched whole.
TEST(CommandLine, MultiLetterShortNamesAreWholeNames) {
    // With a YUV test file, the resolution is accepted and the next missing description, bit
    // depth, is reported. "--name=value" is accepted as well as a separate value.
    check({
        // -tr is the test resolution, never -t with a joined value.
        {standardWith({"-tr", "1920x1080"}), 64, Stream::err, "Error: Test resolution is only required for YUV files."},
        {{"-t", "a.yuv", "-r", "b.mov", "-tr", "64x48"}, 64, Stream::err,
         "Error: Test bit depth is required for YUV files."},
        {standardWith({"-rr", "64x48"}), 64, Stream::err,
         "Error: Reference resolution is only required for YUV files."},
        {standardWith({"-far", "1920X1080"}), 64, Stream::err,
         "Error: Invalid analysis resolution, 1920X1080. Accepted format is <width>x<height>."},
        {standardWith({"-of", "json", "-tp", "Worst10%", "-dr", "3384x6016", "-vd", "1.5H"}), 1, Stream::err,
         kStandardReachedRun},
        {standardWith({"--output-format=JSON", "--segment-duration=2"}), 1, Stream::err, kStandardReachedRun},
        // In the spatial command -rr is the right reference and -rs the reference resolution.
        {spatialWith({"-t", "a.mov", "-rr", "right.mov"}), 64, Stream::err,
         "Error: Missing expected argument '--left-reference <left-reference>'."},
        {spatialWith({"-t", "a.mov", "-r", "b.mov", "-rs", "64x48"}), 64, Stream::err,
         "Error: Reference resolution is only required for YUV files."},
        {spatialWith({"-t", "a.mov", "-r", "b.mov", "-tf", "25"}), 64, Stream::err,
         "Error: Test frame rate is only required for YUV files."},
    });
}

// Builds a fully described YUV test input with a YUV reference whose bit depth 9 is not one of the
// options.
TEST(CommandLine, StandardValidationMessages) {
    std::vector<std::string> yuvBoth{"-t", "a.yuv", "-r", "b.yuv"};
    yuvBoth.insert(yuvBoth.end(), kYUVTest.begin(), kYUVTest.end());
    std::vector<std::string> badReferenceBitdepth = yuvBoth;
    badReferenceBitdepth.insert(badReferenceBitdepth.end(),
                                {"-rr", "64x48", "-rb", "9", "-rcs", "420", "-rfr", "25", "-rtc", "ITU_R_709_2"});
    // Output format accepts "Csv" but refuses "xml". Segment durations are range checked from 0.5
    // to 60 inclusive, with the value echoed as a number (−1 shows as −1.0), and nan and inf are
    // refused.
    check({
        {standardWith({"-of", "xml"}), 64, Stream::err, "Error: Invalid output format, xml. Options: CSV, JSON."},
        {standardWith({"-of", "Csv"}), 1, Stream::err, kStandardReachedRun},
        // The first failed check is the one reported.
        {standardWith({"-of", "xml", "-sd", "100"}), 64, Stream::err,
         "Error: Invalid output format, xml. Options: CSV, JSON."},
        {standardWith({"-sd", "0.4"}), 64, Stream::err,
         "Error: Invalid segment duration, 0.4. Accepted range is 0.5 to 60.0."},
        {standardWith({"-sd", "60.5"}), 64, Stream::err,
         "Error: Invalid segment duration, 60.5. Accepted range is 0.5 to 60.0."},
        {standardWith({"-sd", "-1"}), 64, Stream::err,
         "Error: Invalid segment duration, -1.0. Accepted range is 0.5 to 60.0."},
        {standardWith({"-sd", "nan"}), 64, Stream::err,
         "Error: Invalid segment duration, nan. Accepted range is 0.5 to 60.0."},
        {standardWith({"-sd", "inf"}), 64, Stream::err,
         "Error: Invalid segment duration, inf. Accepted range is 0.5 to 60.0."},
        {standardWith({"-sd", "0.5"}), 1, Stream::err, kStandardReachedRun},
        {standardWith({"-sd", "60"}), 1, Stream::err, kStandardReachedRun},
        {standardWith({"-tp", "arithmeticmean"}), 64, Stream::err,
         "Error: Invalid temporal pooling algorithm, arithmeticmean. Options: ArithmeticMean, HarmonicMean, Worst10%, "
         "Worst90%, Best10%, Best90%."},
        {standardWith({"-dr", "1920X1080"}), 64, Stream::err,
         "Error: Invalid display resolution, 1920X1080. Options: 6016x3384, 5120x2880, 3840x2160, 2560x1440, "
         "1920x1080, 3384x6016, 2880x5120, 2160x3840, 1440x2560, 1080x1920."},
        {standardWith({"-vd", "3.0H"}), 64, Stream::err,
         "Error: Invalid viewing distance, 3.0H. Options: 1.5H, 3H, 4.5H, 6H."},
        {standardWith({"-far", "1920xx1080"}), 1, Stream::err, kStandardReachedRun},
        {standardWith({"-far", "1920x1080x2"}), 64, Stream::err,
         "Error: Invalid analysis resolution, 1920x1080x2. Accepted format is <width>x<height>."},
        {{"-t", "a.yuv", "-r", "b.mov"}, 64, Stream::err, "Error: Test resolution is required for YUV files."},
        {{"-t", "a.YUV", "-r", "b.mov", "-tfr", "25"}, 64, Stream::err,
         "Error: Test frame rate is only required for YUV files."},
        {badReferenceBitdepth, 64, Stream::err, "Error: Invalid reference bit depth, 9. Options: 8, 10, 12, 16."},
        {{"-t", "a.yuv", "-r", "b.yuv"}, 64, Stream::err, "Error: Test resolution is required for YUV files."},
        {{"-t", "a.yuv", "-r", "b.mov", "-tr", "0x48"}, 64, Stream::err,
         "Error: Invalid test resolution, 0x48. Width and height must be greater than 0."},
        {standardWith({"-tsf", "10", "-tef", "9"}), 64, Stream::err,
         "Error: Test end frame, 9, cannot be smaller than test start frame, 10."},
        {standardWith({"-rsf", "10", "-ref", "9"}), 64, Stream::err,
         "Error: Reference end frame, 9, cannot be smaller than reference start frame, 10."},
        {standardWith({"-tsf", "0", "-tef", "99", "-rsf", "0", "-ref", "100"}), 64, Stream::err,
         "Error: Mismatch between the number of frames specified for reference and test videos."},
        {standardWith({"-tsf", "0", "-tef", "99", "-rsf", "100", "-ref", "199"}), 1, Stream::err,
         kStandardReachedRun},
        {standardWith({"-tsf", "10", "-tef", "10"}), 1, Stream::err, kStandardReachedRun},
    });
}

// Each rate parses as a number and is refused by validation. Only the prefix and the fixed tail
// are checked because the echoed number's format is not.
TEST(CommandLine, YUVFrameRateMustBeAPositiveNumber) {
    for (const std::string rate : {"0", "-25", "nan", "inf"}) {
        std::vector<std::string> arguments{"-t", "a.yuv", "-r", "b.mov", "-tr", "64x48", "-tb", "8", "-tcs", "420",
                                           "-tfr", rate, "-ttc", "ITU_R_709_2"};
        const auto result = testsupport::runZelm(arguments);
        EXPECT_EQ(result.exitStatus, 64) << rate;
        EXPECT_TRUE(result.err.starts_with("Error: Invalid test frame rate, ")) << result.err;
        EXPECT_NE(firstLineOf(result.err).find(". Accepted values are finite numbers greater than 0."), std::string::npos);
    }
}

// "-m" with no value, or followed at once by another option, leaves an empty list shown as [].
// Metric names pass in any case, and repeats are accepted.
TEST(CommandLine, MetricCheckRunsFirstInTheRun) {
    check({
        {standardWith({"-m", "SSIM"}), 64, Stream::err, "Error: Invalid metric, SSIM. Options: ZELM, PSNR, MSE."},
        {standardWith({"-m", "ZELM", "SSIM"}), 64, Stream::err,
         "Error: Invalid metric, SSIM. Options: ZELM, PSNR, MSE."},
        {standardWith({"-m"}), 64, Stream::err, "Error: Invalid metrics list, []. Options: ZELM, PSNR, MSE."},
        {standardWith({"-m", "-sd", "2"}), 64, Stream::err,
         "Error: Invalid metrics list, []. Options: ZELM, PSNR, MSE."},
        {standardWith({"-m", "zelm", "psnr", "MSE", "-sd", "2"}), 1, Stream::err, kStandardReachedRun},
        {standardWith({"-m", "PSNR", "PSNR"}), 1, Stream::err, kStandardReachedRun},
    });
}

// m3 covers a split test given with a single reference. m7 covers a split test given with no
// reference.
TEST(CommandLine, SpatialInputCombinations) {
    const std::string m3 =
        "Error: Conflicting input arguments. '--left-test <left-test>' and '--right-test <right-test>' are only valid "
        "when used together with --left-reference <left-reference>' and '--right-reference <right-reference>'. Please "
        "use '--test <test>' and '--reference <reference>' instead.";
    const std::string m7 =
        "Error: Missing expected argument '--left-reference <left-reference>'. '--left-test <left-test>' and "
        "'--right-test <right-test>' are only valid when used together with --left-reference <left-reference>' and "
        "'--right-reference <right-reference>'.";
    // The run opens the test input first, or the left test when the test is split, so the
    // reached-run message names that file.
    check({
        {spatialWith({}), 64, Stream::err, "Error: Missing expected argument '--test <test>'."},
        {spatialWith({"-r", "b"}), 64, Stream::err, "Error: Missing expected argument '--test <test>'."},
        {spatialWith({"-lr", "l"}), 64, Stream::err,
         "Error: Missing expected argument '--test <test>' or '--left-test <left-test>'."},
        {spatialWith({"-t", "a"}), 64, Stream::err,
         "Error: Missing expected argument '--reference <reference>' or '--left-reference <left-reference>'."},
        {spatialWith({"-t", "a", "-lt", "l", "-r", "b", "-lr", "l"}), 64, Stream::err,
         "Error: Conflicting input arguments. Please provide either '--test <test>' or '--left-test <left-test>' and "
         "'--right-test <right-test>' together."},
        {spatialWith({"-t", "a", "-r", "b", "-rr", "r"}), 64, Stream::err,
         "Error: Conflicting input arguments. Please provide either '--reference <reference>' or '--left-reference "
         "<left-reference>' and '--right-reference <right-reference>' together."},
        {spatialWith({"-lt", "l", "-r", "b"}), 64, Stream::err, m3},
        {spatialWith({"-rt", "r", "-lr", "l"}), 64, Stream::err, m3},
        {spatialWith({"-lt", "l", "-lr", "l", "-rr", "r"}), 64, Stream::err,
         "Error: Missing expected argument '--right-test <right-test>'."},
        {spatialWith({"-rt", "r", "-lr", "l", "-rr", "r"}), 64, Stream::err,
         "Error: Missing expected argument '--left-test <left-test>'."},
        {spatialWith({"-lt", "l"}), 64, Stream::err, m7},
        {spatialWith({"-lt", "l", "-rt", "r"}), 64, Stream::err, m7},
        {spatialWith({"-t", "a", "-lr", "l"}), 64, Stream::err,
         "Error: Missing expected argument '--right-reference <right-reference>'."},
        {spatialWith({"-lt", "l", "-rt", "r", "-rr", "r"}), 64, Stream::err,
         "Error: Missing expected argument '--left-reference <left-reference>'."},
        {spatialWith({"-t", "a", "-r", "b"}), 1, Stream::err, spatialReachedRun("a")},
        {spatialWith({"-t", "a", "-lr", "l", "-rr", "r"}), 1, Stream::err, spatialReachedRun("a")},
        {spatialWith({"-lt", "l", "-rt", "r", "-lr", "l", "-rr", "r"}), 1, Stream::err, spatialReachedRun("l")},
    });
    // Split test files with one reference file pass validation; the run refuses them after an
    // empty line, before it opens any file.
    const auto refused = testsupport::runZelm(spatialWith({"-lt", "l", "-rt", "r", "-r", "b"}));
    // A split test with a single reference passes validation. The run prints an empty line, then
    // refuses with usage status 64 before opening a file.
    EXPECT_EQ(refused.exitStatus, 64);
    EXPECT_EQ(refused.out, "\n");
    EXPECT_EQ(firstLineOf(refused.err), "Error: Invalid configuration. Please check input parameters.");
}

// A fully described YUV pair except the reference bit depth, which is the first missing
// description.
TEST(CommandLine, SpatialValidationMessages) {
    std::vector<std::string> yuvBoth{"-t", "a.yuv", "-r", "b.yuv", "-ts", "64x48", "-tb", "8", "-tcs", "420", "-tf",
                                     "25", "-ttc", "ITU_R_709_2", "-rs", "64x48", "-rcs", "420", "-rf", "25", "-rtc",
                                     "ITU_R_709_2"};
    const auto pair = [](std::vector<std::string> extra) {
        std::vector<std::string> arguments{"-t", "a.mov", "-r", "b.mov"};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return spatialWith(arguments);
    };
    // Spatial allows only 1.5H and 2.5H. --viewport with Rectilinear is refused before its value
    // is checked, and without -p it is accepted. Frame packing needs one file on its side. A .yuv
    // left reference with a .mov right reference still refuses -rs.
    check({
        {pair({"-of", "xml"}), 64, Stream::err, "Error: Invalid output format, xml. Options: CSV, JSON."},
        {pair({"-sd", "100"}), 64, Stream::err,
         "Error: Invalid segment duration, 100.0. Accepted range is 0.5 to 60.0."},
        {pair({"-tp", "Best50%"}), 64, Stream::err,
         "Error: Invalid temporal pooling algorithm, Best50%. Options: ArithmeticMean, HarmonicMean, Worst10%, "
         "Worst90%, Best10%, Best90%."},
        {pair({"-vd", "3H"}), 64, Stream::err, "Error: Invalid viewing distance, 3H. Options: 1.5H, 2.5H."},
        {pair({"-vd", "1.5H"}), 1, Stream::err, spatialReachedRun("a.mov")},
        {pair({"-far", "x1080"}), 64, Stream::err,
         "Error: Invalid analysis resolution, x1080. Accepted format is <width>x<height>."},
        {pair({"-p", "Spherical"}), 64, Stream::err,
         "Error: Invalid projection, Spherical. Options: Rectilinear, HalfEquirectangular, Equirectangular."},
        {pair({"-tfp", "sidebyside"}), 64, Stream::err,
         "Error: Invalid frame-packing for test video, sidebyside. Options: SideBySide, OverUnder."},
        {pair({"-tfp", "SideBySide"}), 1, Stream::err, spatialReachedRun("a.mov")},
        {spatialWith({"-lt", "l", "-rt", "r", "-r", "b", "-tfp", "SideBySide"}), 64, Stream::err,
         "Error: --test-frame-packing can only be used when only one test video is provided."},
        {pair({"-rfp", "Over"}), 64, Stream::err,
         "Error: Invalid frame-packing for reference video, Over. Options: SideBySide, OverUnder."},
        {spatialWith({"-t", "a", "-lr", "l", "-rr", "r", "-rfp", "OverUnder"}), 64, Stream::err,
         "Error: --reference-frame-packing can only be used when only one reference video is provided."},
        {pair({"-vp", "Bogus", "-p", "Rectilinear"}), 64, Stream::err,
         "Error: '--viewport <viewport>' can only be used for Non-Rectilinear projections."},
        {pair({"-vp", "front", "-p", "Equirectangular"}), 64, Stream::err,
         "Error: Invalid viewport location, front. Options: Front, Left, Right, Up, Down, Back."},
        {pair({"-vp", "Back", "-p", "HalfEquirectangular"}), 1, Stream::err, spatialReachedRun("a.mov")},
        {pair({"-vp", "Front"}), 1, Stream::err, spatialReachedRun("a.mov")},
        {spatialWith({"-t", "a.mov", "-lr", "l.yuv", "-rr", "r.mov", "-rs", "64x48", "-rb", "8", "-rcs", "420", "-rf",
                      "25", "-rtc", "ITU_R_709_2"}),
         64, Stream::err, "Error: Reference resolution is only required for YUV files."},
        {spatialWith(yuvBoth), 64, Stream::err, "Error: Reference bit depth is required for YUV files."},
        {pair({"-tsf", "5", "-tef", "4"}), 64, Stream::err,
         "Error: Test end frame, 4, cannot be smaller than test start frame, 5."},
        {pair({"-tsf", "1", "-tef", "2", "-rsf", "1", "-ref", "3"}), 64, Stream::err,
         "Error: Mismatch between the number of frames specified for reference and test videos."},
    });
}

// A usage error prints the message, the usage line of the subcommand parsed, and a hint naming
// that subcommand's help.
TEST(CommandLine, UsageErrorsShowUsageAndHintRunFailuresOnlyTheMessage) {
    const auto usage = testsupport::runZelm({"spatial", "-t", "a"});
    EXPECT_EQ(usage.err,
              "Error: Missing expected argument '--reference <reference>' or '--left-reference <left-reference>'.\n"
              "Usage: ZELM spatial [<options>]\n"
              "  See 'ZELM spatial --help' for more information.\n");

    // A usage error raised inside the run carries the usage of the root.
    const auto metric = testsupport::runZelm(standardWith({"-m", "SSIM"}));
    // An invalid metric is only refused inside the run, so its usage lines name the root.
    EXPECT_EQ(metric.err,
              "Error: Invalid metric, SSIM. Options: ZELM, PSNR, MSE.\n"
              "Usage: ZELM <subcommand>\n"
              "  See 'ZELM --help' for more information.\n");

    // A run failure prints only its message line, with status 1.
    const auto failure = testsupport::runZelm(standardWith({}));
    EXPECT_EQ(failure.exitStatus, 1);
    EXPECT_EQ(failure.err, kStandardReachedRun + "\n");
}

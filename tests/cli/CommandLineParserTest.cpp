// The parser in-process: parsed values, defaults, and the single-root form.
#include <gtest/gtest.h>

#include <set>

#include "cli/CommandLineParser.h"
#include "cli/CommandTree.h"
#include "cli/SpatialCommand.h"
#include "cli/StandardCommand.h"
#include "cli/ToolVersion.h"

namespace {
// Parses in process against the full tree from makeCommandTree, and reads the typed options from
// the command object that parsing yields.
class CommandLineParserTest : public ::testing::Test {
protected:
    // Set before each test because version output depends on it.
    void SetUp() override { toolVersion = "2.0.0"; }

    StandardOptions standard(const std::vector<std::string>& arguments) {
        ParsedCommand parsed = parseCommandLine(tree_, arguments);
        const auto* command = dynamic_cast<StandardCommand*>(parsed.command.get());
        // EXPECT_NE does not stop the test. The default options are returned instead, so later
        // checks fail visibly rather than dereferencing null.
        EXPECT_NE(command, nullptr);
        return command ? command->options() : StandardOptions{};
    }

    SpatialOptions spatial(std::vector<std::string> arguments) {
        // Adds the subcommand name, so callers pass only the options.
        arguments.insert(arguments.begin(), "spatial");
        ParsedCommand parsed = parseCommandLine(tree_, arguments);
        const auto* command = dynamic_cast<SpatialCommand*>(parsed.command.get());
        EXPECT_NE(command, nullptr);
        return command ? command->options() : SpatialOptions{};
    }

    CommandNode tree_ = makeCommandTree();
};

// A typed option as the table filled it: the text as typed and the value it names.
template <typename Choice, typename E>
void expectChoice(const Choice& choice, const std::string& text, E value) {
    EXPECT_EQ(choice.text, text);
    // The typed text is streamed with a failure, so a mismatch shows which input named the wrong
    // case.
    EXPECT_EQ(choice.value(), value) << text;
}

// Returns the UsageError message, or "<parsed>" when parsing succeeds. Any other exception leaves
// the test.
std::string usageErrorOf(const CommandNode& root, const std::vector<std::string>& arguments) {
    try {
        parseCommandLine(root, arguments);
    } catch (const UsageError& error) {
        return error.what();
    }
    return "<parsed>";
}
}  // namespace

TEST_F(CommandLineParserTest, StandardDefaults) {
    // With no subcommand name the arguments go to the standard command.
    const StandardOptions o = standard({"-t", "a.mov", "-r", "b.mov"});
    EXPECT_EQ(o.testVideo, "a.mov");
    EXPECT_EQ(o.referenceVideo, "b.mov");
    EXPECT_FALSE(o.resultsFile);
    expectChoice(o.resultsFormat, "CSV", ResultFormat::CSV);
    EXPECT_FALSE(o.visualize);
    ASSERT_EQ(o.metrics.size(), 1u);
    expectChoice(o.metrics[0], "ZELM", Metric::zelm);
    // The defaults are 6-second segments, arithmetic-mean pooling, a 1920x1080 display and a 3H
    // viewing distance.
    EXPECT_EQ(o.segmentDuration, 6.0);
    expectChoice(o.temporalPoolingAlgorithm, "ArithmeticMean", PoolingAlgorithm::arithmeticMean);
    expectChoice(o.displayResolution, "1920x1080", DisplayResolution::Landscape2K);
    expectChoice(o.viewingDistance, "3H", ViewingDistance::VD3_0H);
    EXPECT_FALSE(o.analysisResolution);
    EXPECT_FALSE(o.force);
    // Frame range and YUV description options stay unset when not given. This is not the same as
    // being set to 0.
    EXPECT_FALSE(o.testStartFrame || o.testEndFrame || o.referenceStartFrame || o.referenceEndFrame);
    EXPECT_FALSE(o.testResolution || o.testBitdepth || o.testChromaSubsampling || o.testFramerate ||
                 o.testTransferCharacteristics);
    EXPECT_FALSE(o.referenceResolution || o.referenceBitdepth || o.referenceChromaSubsampling ||
                 o.referenceFramerate || o.referenceTransferCharacteristics);
}

TEST_F(CommandLineParserTest, StandardValuesAsTyped) {
    // Lower-case "psnr" and "json" name their cases, while the text keeps the case as typed.
    const StandardOptions o = standard({"standard", "-t", "a.mov", "-r", "b.mov", "--metrics", "ZELM", "psnr", "MSE",
                                        "-sd", "2", "-of", "json", "-tsf", "0", "-v", "-f", "-o", "out.csv",
                                        "-far", "640x360"});
    ASSERT_EQ(o.metrics.size(), 3u);
    expectChoice(o.metrics[0], "ZELM", Metric::zelm);
    expectChoice(o.metrics[1], "psnr", Metric::psnr);
    expectChoice(o.metrics[2], "MSE", Metric::mse);
    EXPECT_EQ(o.segmentDuration, 2.0);
    expectChoice(o.resultsFormat, "json", ResultFormat::JSON);
    // "-tsf 0" gives a set value of 0, which is different from unset.
    EXPECT_EQ(o.testStartFrame, 0u);
    EXPECT_TRUE(o.visualize);
    EXPECT_TRUE(o.force);
    EXPECT_EQ(o.resultsFile, "out.csv");
    expectChoice(o.analysisResolution.value(), "640x360", std::pair<int64_t, int64_t>{640, 360});
    // A later value of the same option wins; a path may start with a dash.
    EXPECT_EQ(standard({"-t", "a", "-t", "-odd.mov", "-r", "b"}).testVideo, "-odd.mov");
}

TEST_F(CommandLineParserTest, SpatialShortNamesAndDefaults) {
    const SpatialOptions o =
        spatial({"-t", "a.yuv", "-rr", "r.yuv", "-lr", "l.yuv", "-rs", "64x48", "-ts", "32x24", "-tf", "25", "-rf",
                 "50", "-tb", "8", "-rb", "10", "-tcs", "420", "-rcs", "444", "-ttc", "IEC_sRGB", "-rtc", "ITU_R_2020"});
    EXPECT_EQ(o.rightReferenceVideo, "r.yuv");
    EXPECT_EQ(o.leftReferenceVideo, "l.yuv");
    expectChoice(o.referenceResolution.value(), "64x48", std::pair<int64_t, int64_t>{64, 48});
    expectChoice(o.testResolution.value(), "32x24", std::pair<int64_t, int64_t>{32, 24});
    expectChoice(o.testBitdepth.value(), "8", Bitdepth::BD8);
    expectChoice(o.referenceBitdepth.value(), "10", Bitdepth::BD10);
    expectChoice(o.testChromaSubsampling.value(), "420", ChromaSubsampling::YUV420);
    expectChoice(o.referenceChromaSubsampling.value(), "444", ChromaSubsampling::YUV444);
    expectChoice(o.testTransferCharacteristics.value(), "IEC_sRGB", TransferCharacteristics::sRGB);
    expectChoice(o.referenceTransferCharacteristics.value(), "ITU_R_2020", TransferCharacteristics::ITU_R_2020);
    EXPECT_EQ(o.testFramerate, 25.0);
    EXPECT_EQ(o.referenceFramerate, 50.0);
    // Spatial defaults to 2.5H, a different enum from the standard command's 3H.
    expectChoice(o.viewingDistance, "2.5H", RectilinearViewingDistance::VD2_5H);
    expectChoice(o.resultsFormat, "CSV", ResultFormat::CSV);
    expectChoice(o.temporalPoolingAlgorithm, "ArithmeticMean", PoolingAlgorithm::arithmeticMean);
    EXPECT_EQ(o.segmentDuration, 6.0);
    EXPECT_FALSE(o.referenceVideo);
    EXPECT_FALSE(o.projection || o.tstFramePacking || o.refFramePacking || o.viewport);
}

// The table hands the run the case each choice names, beside the text as typed; a text that
// names no case is kept for validation to refuse in its own order, never guessed at.
TEST_F(CommandLineParserTest, SpatialChoicesAreTyped) {
    const SpatialOptions o = spatial({"-t", "a.mov", "-r", "b.mov", "-p", "HalfEquirectangular", "-tfp", "SideBySide",
                                      "-rfp", "OverUnder", "-vp", "Up", "-of", "json", "-tp", "Worst10%", "-vd", "1.5H"});
    EXPECT_EQ(valueOf(o.projection), Projection::half_equirectangular);
    EXPECT_EQ(valueOf(o.tstFramePacking), FramePacking::sideBySide);
    EXPECT_EQ(valueOf(o.refFramePacking), FramePacking::overUnder);
    EXPECT_EQ(valueOf(o.viewport), ViewportLocation::up);
    expectChoice(o.resultsFormat, "json", ResultFormat::JSON);  // messages quote the text as typed
    EXPECT_EQ(o.temporalPoolingAlgorithm.value(), PoolingAlgorithm::worst10);
    EXPECT_EQ(o.viewingDistance.value(), RectilinearViewingDistance::VD1_5H);

    // Building from property keys bypasses the command line. A lower-case projection and an
    // unknown viewport keep their text but are not named.
    const SpatialOptions bad = spatialOptionTable().build({{"projection", {"equirectangular"}}, {"viewport", {"Behind"}}});
    EXPECT_EQ(bad.projection->text, "equirectangular");
    EXPECT_FALSE(bad.projection->named);
    EXPECT_FALSE(bad.viewport->named);
    // A missing --test is reported before an invalid projection. The spatial message ends with a
    // period.
    EXPECT_EQ(usageErrorOf(tree_, {"spatial", "-p", "Spherical"}), "Missing expected argument '--test <test>'.");
    EXPECT_EQ(usageErrorOf(tree_, {"spatial", "-t", "a.mov", "-r", "b.mov", "-p", "Spherical"}),
              "Invalid projection, Spherical. Options: Rectilinear, HalfEquirectangular, Equirectangular.");
}

TEST_F(CommandLineParserTest, TablesHaveDistinctNamesAndKeys) {
    // Each subcommand's short and long names share one set, so no short name may repeat any long
    // name of that command.
    for (const CommandNode& command : tree_.subcommands) {
        std::set<std::string> names;
        std::set<std::string> keys;
        for (const OptionDefinition& option : command.options) {
            EXPECT_TRUE(names.insert(option.shortName).second) << option.shortName;
            EXPECT_TRUE(names.insert(option.longName).second) << option.longName;
            EXPECT_TRUE(keys.insert(option.property).second) << option.property;
            // An option has a value name exactly when it is not a flag.
            EXPECT_EQ(option.valueName.empty(), option.arity == OptionArity::Flag);
        }
        // These counts catch an option added to or dropped from a table.
        EXPECT_EQ(command.options.size(), command.name == "standard" ? 26u : 32u);
    }
}

TEST_F(CommandLineParserTest, SingleRootFormIsTheStandardCommandAlone) {
    const CommandNode root = makeStandardRoot();
    // The single root has no subcommands, so "spatial" and "help" are plain unexpected arguments.
    // These messages have no trailing period.
    EXPECT_EQ(usageErrorOf(root, {"spatial"}), "Unexpected argument 'spatial'");
    EXPECT_EQ(usageErrorOf(root, {"help", "spatial"}), "Unexpected argument 'help'");
    EXPECT_EQ(usageErrorOf(root, {}), "Missing expected argument '--test <test>'");
    EXPECT_EQ(usageErrorOf(root, {"-t", "a", "-r", "b"}), "<parsed>");

    std::string rootHelp;
    try {
        // Help ends parsing by throwing CleanExit with the screen text.
        parseCommandLine(root, {"--help"});
    } catch (const CleanExit& exit) {
        rootHelp = exit.output;
    }
    const std::string usage = "USAGE: standard --test <test> --reference <reference> [<options>]\n";
    ASSERT_TRUE(rootHelp.starts_with(usage)) << rootHelp;
    // Apart from the name in the usage line, the screen is the subcommand's.
    const std::string subcommandHelp = helpScreen({&tree_, &tree_.subcommands[0]});
    EXPECT_EQ(rootHelp.substr(usage.size()), subcommandHelp.substr(subcommandHelp.find('\n') + 1));
}

TEST_F(CommandLineParserTest, RunValidationErrorIsAUsageErrorOfTheRoot) {
    std::ostringstream out;
    std::ostringstream err;
    // runCommandLine returns a status rather than throwing. "-m bogus" parses, and the metric is
    // refused later with usage status 64.
    const int status = runCommandLine(tree_, {"-t", "a", "-r", "b", "-m", "bogus"}, out, err);
    EXPECT_EQ(status, 64);
    EXPECT_EQ(out.str(), "");
    // The message is followed by the root's usage line, not the standard command's.
    EXPECT_TRUE(err.str().starts_with("Error: Invalid metric, bogus. Options: ZELM, PSNR, MSE.\nUsage: ZELM <subcommand>\n"));
}

// The spatial command end to end: the real binary on stereo and immersive inputs made at test
// time with ffmpeg, with the stereo, projection and multi-view boxes written by the box editor.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/support/Mp4BoxEditor.h"
#include "tests/support/MvhevcFixtures.h"
#include "tests/support/TestSupport.h"

namespace {

using testsupport::runFfmpeg;
using testsupport::runZelm;
namespace fs = std::filesystem;

constexpr int kFrames = 6;  // at 10 frames per second; -sd 0.5 gives two segments

// std::getline splits on '\n', so a trailing newline does not produce an empty last line.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) result.push_back(line);
    return result;
}

// The header lines of a CSV results file, up to the frame table.
std::vector<std::string> header(const std::string& csv) {
    // Stops at the exact frame-table heading. If that heading is missing, every line of the file
    // is returned.
    std::vector<std::string> result;
    for (const std::string& line : lines(csv)) {
        if (line == "Frame Index,ZELM") break;
        result.push_back(line);
    }
    return result;
}

// The ZELM column of the frame table.
std::vector<double> frameScores(const std::string& csv) {
    // A frame row's score is the text after its first comma. Rows are read from the frame heading
    // up to the first line starting with "Segment Index", and stod throws on any row that is not
    // numeric there.
    std::vector<double> scores;
    bool inFrames = false;
    for (const std::string& line : lines(csv)) {
        if (line == "Frame Index,ZELM") {
            inFrames = true;
        } else if (line.rfind("Segment Index", 0) == 0) {
            break;
        } else if (inFrames) {
            scores.push_back(std::stod(line.substr(line.find(',') + 1)));
        }
    }
    return scores;
}

bool holds(const std::vector<std::string>& all, const std::string& line) {
    // Only whole lines match, so a header line that merely contains the expected text does not
    // count.
    return std::find(all.begin(), all.end(), line) != all.end();
}

// All fixture media is built once per suite into a temporary directory held by a static pointer,
// which is deleted in TearDownTestSuite. path() dereferences that pointer, so it is only usable
// between setup and teardown.
class SpatialRunTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = new testsupport::TempDir();
        // Produces a lavfi testsrc2 pattern of the given size at 10 frames per second in yuv420p.
        const auto source = [](int width, int height) {
            return "testsrc2=size=" + std::to_string(width) + "x" + std::to_string(height) + ":rate=10,format=yuv420p";
        };
        const auto make = [&](const std::string& name, int width, int height) {
            // Reference lossless, test strongly compressed from it; the box editor needs the
            // movie box after the media data, as ffmpeg writes it by default.
            runFfmpeg({"-f", "lavfi", "-i", source(width, height), "-frames:v", std::to_string(kFrames), "-c:v",
                       "libx264", "-qp", "0", path("ref-" + name)});
            runFfmpeg({"-i", path("ref-" + name), "-c:v", "libx264", "-crf", "40", path("test-" + name)});
        };
        // The packed sources are twice as wide (side by side) or twice as tall (over under), and
        // the equirectangular source is 2:1.
        make("mono.mp4", 384, 384);
        make("sbs.mp4", 768, 384);
        make("ou.mp4", 384, 768);
        make("equi.mp4", 720, 360);
        make("hequ.mp4", 384, 384);
        // For each side, the packed file is split into its two 384x384 halves, and declared copies
        // of the packed and projected files are written. The undeclared originals stay for cases
        // that give the layout on the command line.
        for (const std::string side : {"test-", "ref-"}) {
            // A crop at x offset 0 keeps the left half, and offset 384 in the next call keeps the
            // right. Both are re-encoded lossless.
            runFfmpeg({"-i", path(side + "sbs.mp4"), "-vf", "crop=384:384:0:0", "-c:v", "libx264", "-qp", "0",
                       path(side + "left.mp4")});
            runFfmpeg({"-i", path(side + "sbs.mp4"), "-vf", "crop=384:384:384:0", "-c:v", "libx264", "-qp", "0",
                       path(side + "right.mp4")});
            using mp4edit::videoExtendedUsage;
            // Reads from, adds the given box to its video sample entry, and writes the result
            // under the new name.
            const auto declare = [&](const std::string& from, const std::string& to, const mp4edit::Bytes& vexu) {
                mp4edit::Mp4BoxEditor(path(side + from)).addToVideoSampleEntry(vexu).write(path(side + to));
            };
            // The usage here puts the packing kind in the third argument and the projection kind
            // in the second, leaving the other one null.
            declare("sbs.mp4", "sbs-declared.mp4", videoExtendedUsage(std::nullopt, nullptr, "side"));
            declare("ou.mp4", "ou-declared.mp4", videoExtendedUsage(std::nullopt, nullptr, "over"));
            declare("equi.mp4", "equi-declared.mp4", videoExtendedUsage(std::nullopt, "equi", nullptr));
            declare("hequ.mp4", "hequ-declared.mp4", videoExtendedUsage(std::nullopt, "hequ", nullptr));
        }
        // Real two-view files, declared stereo, and their views as plain files.
        using namespace mvhevcfixtures;
        withStereoBoxes(reference(), path("mv-ref.mov"));
        withStereoBoxes(test(), path("mv-test.mov"));
        withStereoBoxes(cutShort(), path("mv-cut.mov"));
        for (const fs::path& view : {referenceLeft(), referenceRight(), testRight(), referenceSideBySide()}) {
            // The copies get an "mv-" prefix on their own file names, and the cases refer to them
            // by those prefixed names.
            fs::copy_file(view, path("mv-" + view.filename().string()));
        }
        // The test fixture is copied as is, without the stereo boxes that withStereoBoxes adds.
        fs::copy_file(test(), path("layered-test.mov"));
        // The same pictures as raw YUV in two layouts of different frame sizes.
        runFfmpeg({"-f", "lavfi", "-i", source(384, 384), "-frames:v", std::to_string(kFrames), "-f", "rawvideo",
                   "-pix_fmt", "yuv420p", path("test-8bit-420.yuv")});
        runFfmpeg({"-f", "lavfi", "-i", source(384, 384), "-frames:v", std::to_string(kFrames), "-f", "rawvideo",
                   "-pix_fmt", "yuv444p10le", path("ref-10bit-444.yuv")});
    }
    static void TearDownTestSuite() {
        // The pointer is reset so that a later path() call fails on null rather than using freed
        // memory.
        delete dir;
        dir = nullptr;
    }
    static std::string path(const std::string& name) { return (*dir / name).string(); }

    static testsupport::TempDir* dir;
};

testsupport::TempDir* SpatialRunTest::dir = nullptr;

struct RunCase {
    std::string name;
    std::vector<std::string> arguments;  // "@name" stands for the fixture's path
    int exitStatus;
    std::vector<std::string> headerLines;  // results file lines that must be there (exit 0)
    std::vector<std::string> absentLines;  // ... and lines that must not
    std::string message;                   // standard error must hold it (exit != 0)
    // Cases that start later override this. mov_mov starts both sides at frame 1 and expects
    // frames 1 to 5, which is five rows.
    int frames = kFrames;                  // rows of the frame table
};

// GoogleTest uses this overload to print a parameter, so failures show the case name instead of
// the struct's bytes.
void PrintTo(const RunCase& c, std::ostream* out) { *out << c.name; }

class SpatialRunCases : public SpatialRunTest, public ::testing::WithParamInterface<RunCase> {};

// Replaces each '@' and the name after it with pathOf(name). A name runs over letters, digits, '-'
// and '.'. An '@' followed by none of these calls pathOf with an empty name.
std::string expand(const std::string& text, const std::function<std::string(const std::string&)>& pathOf) {
    std::string out;
    for (size_t i = 0; i < text.size();) {
        const size_t at = text.find('@', i);
        if (at == std::string::npos) {
            out += text.substr(i);
            break;
        }
        out += text.substr(i, at - i);
        size_t end = at + 1;
        while (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '-' ||
                                     text[end] == '.')) {
            ++end;
        }
        // A name ends before a full stop that ends the sentence.
        if (end > at + 1 && text[end - 1] == '.') --end;
        out += pathOf(text.substr(at + 1, end - at - 1));
        i = end;
    }
    return out;
}

}  // namespace

TEST_P(SpatialRunCases, RunsOrRefusesAsTheLayoutSays) {
    const RunCase& c = GetParam();
    const auto pathOf = [](const std::string& name) { return path(name); };
    const std::string results = path(c.name + ".csv");
    // Every case runs the spatial command into its own CSV with 0.5-second segments, followed by
    // the case's expanded arguments.
    std::vector<std::string> arguments{"spatial", "-o", results, "-sd", "0.5"};
    for (const std::string& argument : c.arguments) arguments.push_back(expand(argument, pathOf));
    // A file left by an earlier run is removed, so the check that a refusal writes no results file
    // is meaningful.
    fs::remove(results);
    const auto run = runZelm(arguments);
    ASSERT_EQ(run.exitStatus, c.exitStatus) << run.out << run.err;
    if (c.exitStatus != 0) {
        // A refusal must print the expanded message on its own "Error: " line on standard error.
        EXPECT_NE(run.err.find("Error: " + expand(c.message, pathOf) + "\n"), std::string::npos) << run.err;
        EXPECT_FALSE(fs::exists(results));
        return;
    }
    EXPECT_EQ(run.err, "");
    EXPECT_NE(run.out.find("\nSegment[0]: ZELM: "), std::string::npos) << run.out;
    // The results path must be printed after a blank line.
    EXPECT_NE(run.out.find("\n\nResults file: " + results + "\n"), std::string::npos) << run.out;
    const std::string csv = testsupport::readFile(results);
    const std::vector<std::string> written = header(csv);
    for (const std::string& line : c.headerLines) EXPECT_TRUE(holds(written, expand(line, pathOf))) << line << "\n" << csv;
    for (const std::string& line : c.absentLines) EXPECT_FALSE(holds(written, expand(line, pathOf))) << line << "\n" << csv;
    const std::vector<double> scores = frameScores(csv);
    ASSERT_EQ(scores.size(), static_cast<size_t>(c.frames));
    // Every frame score must lie between 1.0 and 5.0.
    for (double score : scores) {
        EXPECT_GE(score, 1.0);
        EXPECT_LE(score, 5.0);
    }
}

// Each case becomes a test named after RunCase::name, so names must be unique and valid
// identifiers. Refused configurations exit with 64, and the decode failure of the cut-short file
// exits with 1. Forced runs report the detected layout rather than the one typed. The packing
// option on an MV-HEVC file is refused even with --force.
INSTANTIATE_TEST_SUITE_P(
    Layouts, SpatialRunCases,
    ::testing::Values(
        // Frame packing declared in the file and given on the command line.
        RunCase{"sbs_declared_and_typed",
                {"-t", "@test-sbs-declared.mp4", "-r", "@ref-sbs-declared.mp4", "-tfp", "SideBySide", "-rfp",
                 "SideBySide"},
                0,
                {"Test file: @test-sbs-declared.mp4", "Reference file: @ref-sbs-declared.mp4",
                 "Test Frame-Packing: Side By Side", "Reference Frame-Packing: Side By Side",
                 "Viewing Distance: 2.5", "Projection: Rectilinear"},
                {},
                ""},
        RunCase{"sbs_declared_only",
                {"-t", "@test-sbs-declared.mp4", "-r", "@ref-sbs-declared.mp4"},
                0,
                {"Test Frame-Packing: Side By Side", "Reference Frame-Packing: Side By Side"},
                {},
                ""},
        RunCase{"ou_typed_only",
                {"-t", "@test-ou.mp4", "-r", "@ref-ou.mp4", "-tfp", "OverUnder", "-rfp", "OverUnder", "-vd", "1.5H"},
                0,
                {"Test Frame-Packing: Over Under", "Reference Frame-Packing: Over Under", "Viewing Distance: 1.5"},
                {},
                ""},
        RunCase{"packing_mismatch",
                {"-t", "@test-sbs-declared.mp4", "-r", "@ref-sbs-declared.mp4", "-tfp", "OverUnder"},
                64,
                {},
                {},
                "Frame-packing mismatch. User input is OverUnder, detected in, @test-sbs-declared.mp4, is SideBySide. "
                "Use --force to bypass this check."},
        RunCase{"reference_packing_mismatch",
                {"-t", "@test-ou-declared.mp4", "-r", "@ref-ou-declared.mp4", "-rfp", "SideBySide"},
                64,
                {},
                {},
                "Frame-packing mismatch. User input is SideBySide, detected in, @ref-ou-declared.mp4, is OverUnder. "
                "Use --force to bypass this check."},
        RunCase{"packing_mismatch_forced",
                {"-t", "@test-sbs-declared.mp4", "-r", "@ref-sbs-declared.mp4", "-tfp", "OverUnder", "--force"},
                0,
                {"Test Frame-Packing: Side By Side"},
                {"Test Frame-Packing: Over Under"},
                ""},
        RunCase{"packed_test_needs_packed_or_split_reference",
                {"-t", "@test-sbs.mp4", "-r", "@ref-mono.mp4", "-tfp", "SideBySide"},
                64,
                {},
                {},
                "Reference video for frame-packing test video must be frame-packing or split left and right."},
        // Split left and right files, one mono file.
        RunCase{"mov_x4",
                {"-lt", "@test-left.mp4", "-rt", "@test-right.mp4", "-lr", "@ref-left.mp4", "-rr", "@ref-right.mp4"},
                0,
                {"Test file (left): @test-left.mp4", "Test file (right): @test-right.mp4",
                 "Reference file (left): @ref-left.mp4", "Reference file (right): @ref-right.mp4"},
                {},
                ""},
        RunCase{"sbs_mov",
                {"-t", "@test-sbs.mp4", "-tfp", "SideBySide", "-lr", "@ref-left.mp4", "-rr", "@ref-right.mp4"},
                0,
                {"Test file: @test-sbs.mp4", "Reference file (left): @ref-left.mp4",
                 "Reference file (right): @ref-right.mp4", "Test Frame-Packing: Side By Side"},
                {"Reference Frame-Packing: Side By Side"},
                ""},
        RunCase{"mov_mov",
                {"-t", "@test-mono.mp4", "-r", "@ref-mono.mp4", "-tsf", "1", "-rsf", "1"},
                0,
                {"Test file: @test-mono.mp4", "Reference file: @ref-mono.mp4", "Projection: Rectilinear",
                 "Test Start Frame: 1", "Test End Frame: 5", "Reference Start Frame: 1", "Reference End Frame: 5"},
                {"Test Frame-Packing: Side By Side"},
                "",
                kFrames - 1},
        RunCase{"split_test_with_one_reference",
                {"-lt", "@test-left.mp4", "-rt", "@test-right.mp4", "-r", "@ref-mono.mp4"},
                64,
                {},
                {},
                "Invalid configuration. Please check input parameters."},
        // Equirectangular and half-equirectangular input.
        RunCase{"equirectangular_declared",
                {"-t", "@test-equi-declared.mp4", "-r", "@ref-equi-declared.mp4", "-far", "720x360"},
                0,
                {"Projection: Equirectangular", "Viewing Distance: Not Applicable", "Analysis Width: 720",
                 "Analysis Height: 360"},
                {"Viewport: Front"},
                ""},
        RunCase{"equirectangular_typed_one_viewport",
                {"-t", "@test-equi.mp4", "-r", "@ref-equi.mp4", "-p", "Equirectangular", "-vp", "Back", "-far",
                 "720x360"},
                0,
                {"Projection: Equirectangular", "Viewport: Back"},
                {},
                ""},
        RunCase{"projection_mismatch",
                {"-t", "@test-equi-declared.mp4", "-r", "@ref-equi-declared.mp4", "-p", "HalfEquirectangular", "-far",
                 "720x360"},
                64,
                {},
                {},
                "Projection mismatch. User input is HalfEquirectangular, detected in, @test-equi-declared.mp4, is "
                "Equirectangular. Use --force to bypass this check."},
        RunCase{"projection_mismatch_forced",
                {"-t", "@test-equi-declared.mp4", "-r", "@ref-equi-declared.mp4", "-p", "HalfEquirectangular", "-far",
                 "720x360", "-f"},
                0,
                {"Projection: Equirectangular"},
                {},
                ""},
        RunCase{"half_equirectangular_declared",
                {"-t", "@test-hequ-declared.mp4", "-r", "@ref-hequ-declared.mp4", "-far", "384x384", "-vp", "Up"},
                0,
                {"Projection: Half Equirectangular", "Viewing Distance: Not Applicable", "Viewport: Up"},
                {},
                ""},
        RunCase{"half_equirectangular_has_no_back",
                {"-t", "@test-hequ-declared.mp4", "-r", "@ref-hequ-declared.mp4", "-vp", "Back"},
                64,
                {},
                {},
                "'--viewport Back' can only be used for Equirectangular projections."},
        RunCase{"viewport_needs_a_projection",
                {"-t", "@test-mono.mp4", "-r", "@ref-mono.mp4", "-vp", "Up"},
                64,
                {},
                {},
                "'--viewport <viewport>' can only be used for Non-Rectilinear projections."},
        // Multi-view HEVC: detected, refused where the options contradict it, and scored.
        RunCase{"mvhevc_against_mono",
                {"-t", "@mv-test.mov", "-r", "@ref-mono.mp4"},
                64,
                {},
                {},
                "Reference video for MV-HEVC test video must be either MV-HEVC, frame-packing or split left and "
                "right."},
        RunCase{"mvhevc_with_packing_option",
                {"-t", "@mv-test.mov", "-r", "@mv-reference-sbs.mp4", "-tfp", "OverUnder", "--force"},
                64,
                {},
                {},
                "Invalid configuration. MV-HEVC stream detected in, @mv-test.mov. '--test-frame-packing "
                "<test-frame-packing>' can only be used with non-MV-HEVC video."},
        RunCase{"mvhevc_against_mvhevc",
                {"-t", "@mv-test.mov", "-r", "@mv-ref.mov"},
                0,
                {"Test file: @mv-test.mov", "Reference file: @mv-ref.mov"},
                {"Test Frame-Packing: Side By Side", "Reference Frame-Packing: Side By Side"},
                "",
                mvhevcfixtures::kFrames},
        RunCase{"mvhevc_against_split",
                {"-t", "@mv-test.mov", "-lr", "@mv-reference-left.mp4", "-rr", "@mv-reference-right.mp4"},
                0,
                {"Test file: @mv-test.mov", "Reference file (left): @mv-reference-left.mp4",
                 "Reference file (right): @mv-reference-right.mp4"},
                {"Reference Frame-Packing: Side By Side"},
                "",
                mvhevcfixtures::kFrames},
        RunCase{"mvhevc_against_packed",
                {"-t", "@mv-test.mov", "-r", "@mv-reference-sbs.mp4", "-rfp", "SideBySide"},
                0,
                {"Test file: @mv-test.mov", "Reference file: @mv-reference-sbs.mp4",
                 "Reference Frame-Packing: Side By Side"},
                {},
                "",
                mvhevcfixtures::kFrames},
        // A view that goes missing fails the run; the base view never stands in for it.
        RunCase{"mvhevc_cut_short",
                {"-t", "@mv-cut.mov", "-r", "@mv-ref.mov"},
                1,
                {},
                {},
                "Failed to decode video in @mv-cut.mov at frame 7: the frame's second view (view 1) is missing"}),
    [](const auto& param) { return param.param.name; });

TEST_F(SpatialRunTest, JsonResultsAndReportBesideThem) {
    const std::string results = path("json_runs_stereo.json");
    // The run uses JSON output and the -v option with the same 0.5-second segments.
    const auto run = runZelm({"spatial", "-t", path("test-sbs-declared.mp4"), "-r", path("ref-sbs-declared.mp4"), "-o",
                              results, "-of", "json", "-v", "-sd", "0.5"});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    // Every "json" of the path becomes "html".
    const std::string report = path("html_runs_stereo.html");
    // The report path follows the results path on the next line, with no blank line before
    // "Results file" here.
    EXPECT_NE(run.out.find("\nResults file: " + results + "\nVisualization report: " + report + "\n"),
              std::string::npos)
        << run.out;
    const auto json = nlohmann::json::parse(testsupport::readFile(results));
    EXPECT_EQ(json["settings"]["test"], path("test-sbs-declared.mp4"));
    EXPECT_EQ(json["settings"]["test_frame_packing"], "Side By Side");
    // At 10 frames per second, 0.5-second segments hold five frames each, so six frames give the
    // two segments counted below.
    EXPECT_EQ(json["frames"]["ZELM"].size(), static_cast<size_t>(kFrames));
    EXPECT_EQ(json["segments"]["ZELM"].size(), 2u);
    const std::string page = testsupport::readFile(report);
    EXPECT_NE(page.find("Side By Side"), std::string::npos);
}

TEST_F(SpatialRunTest, IdenticalStereoInputsScorePerfectly) {
    const std::string results = path("identical.csv");
    // Each reference half is scored against itself, so every frame must reach exactly 5.0.
    const auto run = runZelm({"spatial", "-lt", path("ref-left.mp4"), "-rt", path("ref-right.mp4"), "-lr",
                              path("ref-left.mp4"), "-rr", path("ref-right.mp4"), "-o", results, "-sd", "0.5"});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    for (double score : frameScores(testsupport::readFile(results))) EXPECT_EQ(score, 5.0);
}

// A packed frame's halves go to the eyes its container declares, whichever comes first.
TEST_F(SpatialRunTest, PackedHalvesGoToTheEyesTheContainerDeclares) {
    struct Case {
        const char* stereoMode;
        const char* stack;
        const char* first;  // the view in the left or top half
    };
    // hstack puts its first input on the left and vstack puts it on top. stereo_mode declares
    // which eye that first half belongs to, so "right_left" and "bottom_top" put the right view
    // first.
    const Case cases[] = {{"left_right", "hstack", "left"},
                          {"right_left", "hstack", "right"},
                          {"top_bottom", "vstack", "left"},
                          {"bottom_top", "vstack", "right"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stereoMode);
        const std::string first = c.first;
        const std::string second = first == "left" ? "right" : "left";
        const std::string packed = path(std::string("packed-") + c.stereoMode + ".mkv");
        // The halves are packed lossless into Matroska, with stereo_mode set as video stream
        // metadata.
        runFfmpeg({"-i", path("ref-" + first + ".mp4"), "-i", path("ref-" + second + ".mp4"), "-filter_complex",
                   c.stack, "-c:v", "libx264", "-qp", "0", "-metadata:s:v", std::string("stereo_mode=") + c.stereoMode,
                   packed});
        const std::string results = path(std::string("packed-") + c.stereoMode + ".csv");
        // No packing option is given, so the eyes come from the container alone. A swapped
        // assignment would score each view against the other and fall below 5.0.
        const auto run = runZelm({"spatial", "-t", packed, "-lr", path("ref-left.mp4"), "-rr", path("ref-right.mp4"),
                                  "-o", results});
        ASSERT_EQ(run.exitStatus, 0) << run.err;
        const std::vector<double> scores = frameScores(testsupport::readFile(results));
        ASSERT_EQ(scores.size(), size_t{kFrames});
        for (double score : scores) EXPECT_EQ(score, 5.0);
    }
}

// Each raw side is read as its own options describe it: read with the other side's layout,
// either file would be cut short or its pictures scrambled.
TEST_F(SpatialRunTest, RawYUVSidesAreReadAsTheirOwnOptionsDescribe) {
    // The same 384x384 pictures at 10 fps with the same transfer characteristics, but 8-bit 4:2:0
    // on the test side and 10-bit 4:4:4 on the reference side.
    const std::vector<std::string> description{
        "-ts", "384x384", "-tb", "8",  "-tcs", "420", "-tf", "10", "-ttc", "ITU_R_709_2",
        "-rs", "384x384", "-rb", "10", "-rcs", "444", "-rf", "10", "-rtc", "ITU_R_709_2"};
    const std::string test = path("test-8bit-420.yuv");
    const std::string reference = path("ref-10bit-444.yuv");
    // The first layout feeds one reference file to both eyes. The second also feeds one test file
    // to both eyes.
    const std::vector<std::pair<std::string, std::vector<std::string>>> layouts{
        {"raw_split_reference", {"-t", test, "-lr", reference, "-rr", reference}},
        {"raw_split_both", {"-lt", test, "-rt", test, "-lr", reference, "-rr", reference}},
    };
    for (const auto& [name, inputs] : layouts) {
        const std::string results = path(name + ".csv");
        std::vector<std::string> arguments{"spatial", "-o", results, "-sd", "0.5"};
        arguments.insert(arguments.end(), inputs.begin(), inputs.end());
        arguments.insert(arguments.end(), description.begin(), description.end());
        const auto run = runZelm(arguments);
        ASSERT_EQ(run.exitStatus, 0) << name << "\n" << run.err;
        const std::vector<double> scores = frameScores(testsupport::readFile(results));
        // Six exact 5.0 scores are required. Reading a file with the wrong layout would either
        // give a different frame count or lower scores.
        EXPECT_EQ(scores, std::vector<double>(kFrames, 5.0)) << name;
    }
}

namespace {

double mean(const std::vector<double>& values) {
    // An empty list gives 0.0 instead of dividing by zero.
    double sum = 0.0;
    for (double value : values) sum += value;
    return values.empty() ? 0.0 : sum / static_cast<double>(values.size());
}

}  // namespace

// Each multi-view mode scores the mean of the two eyes that the standard command scores apart;
// a swapped or a repeated view would score the blurred eye against the sharp one.
TEST_F(SpatialRunTest, MultiViewModesScoreTheMeanOfTheEyesScoredApart) {
    using mvhevcfixtures::kFrames;
    // Appends the output path, then checks the exit status and the frame count with EXPECT so one
    // bad run still returns its scores. It returns the frame scores.
    const auto scores = [](const std::string& name, std::vector<std::string> arguments) {
        const std::string results = path(name + ".csv");
        arguments.insert(arguments.end(), {"-o", results});
        const auto run = runZelm(arguments);
        EXPECT_EQ(run.exitStatus, 0) << run.err;
        const auto frames = frameScores(testsupport::readFile(results));
        EXPECT_EQ(frames.size(), static_cast<size_t>(kFrames)) << name;
        return frames;
    };
    // The reference left view scored against itself gives the left-eye result. The test's right
    // view against the reference right gives the blurred eye.
    const auto left = scores("left", {"-t", path("mv-reference-left.mp4"), "-r", path("mv-reference-left.mp4"), "-m", "ZELM"});
    const auto right = scores("right", {"-t", path("mv-test-right.mp4"), "-r", path("mv-reference-right.mp4"), "-m", "ZELM"});
    ASSERT_EQ(mean(left), 5.0);
    ASSERT_LT(mean(right), 4.8);  // the blur must show
    // For example, a right-eye mean of 4.2 makes the expected value (5.0 + 4.2) / 2 = 4.6.
    const double expected = (mean(left) + mean(right)) / 2;

    // Scoring the reference multi-view file against itself must give exactly 5.0 for every frame.
    for (const double score : scores("identical", {"spatial", "-t", path("mv-ref.mov"), "-r", path("mv-ref.mov")})) {
        EXPECT_EQ(score, 5.0);
    }
    const std::vector<std::pair<std::string, std::vector<std::string>>> modes{
        {"mvhevc_mvhevc", {"spatial", "-t", path("mv-test.mov"), "-r", path("mv-ref.mov")}},
        {"mvhevc_mov",
         {"spatial", "-t", path("mv-test.mov"), "-lr", path("mv-reference-left.mp4"), "-rr", path("mv-reference-right.mp4")}},
        {"mvhevc_sbs", {"spatial", "-t", path("mv-test.mov"), "-r", path("mv-reference-sbs.mp4"), "-rfp", "SideBySide"}}};
    for (const auto& [mode, arguments] : modes) {
        // A tolerance of 0.03 is allowed. A swapped or repeated view would pair the blurred eye
        // with the sharp one and move the mean well away from the expected value.
        EXPECT_NEAR(mean(scores(mode, arguments)), expected, 0.03) << mode;
    }

    // Without stereo boxes a two-layer file is one view, its base: the left eye.
    for (const double score :
         scores("layered", {"spatial", "-t", path("layered-test.mov"), "-r", path("mv-reference-left.mp4")})) {
        // The test file's left eye scores 5.0 against the reference left, so exactly 5.0 here
        // shows the base view was the one read.
        EXPECT_EQ(score, 5.0);
    }
}

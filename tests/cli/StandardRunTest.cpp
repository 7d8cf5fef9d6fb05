// The standard command end to end: the real binary on inputs made at test time.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/support/TestSupport.h"

namespace {

using testsupport::runFfmpeg;
using testsupport::runZelm;
namespace fs = std::filesystem;

// Returns the names of the folder's direct entries, subfolders included but not descended into,
// sorted so that comparing them with an expected vector does not depend on the order in which the
// directory is read.
std::vector<std::string> folderEntries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Splits at '\n' only. A trailing newline adds no empty last line because getline fails at end of
// input, and empty text gives an empty vector: "a\nb\n" becomes {"a", "b"}.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) result.push_back(line);
    return result;
}

// The rows of the "Frame Index" table of a CSV results file, as column name -> values.
std::map<std::string, std::vector<double>> frameTable(const std::string& csv) {
    // Rows before the "Frame Index" header are skipped, and the header names the columns. Each
    // later row adds its cells by position under those names. Column 0, the frame index, is never
    // stored.
    std::map<std::string, std::vector<double>> table;
    std::vector<std::string> columns;
    bool inFrames = false;
    for (const std::string& line : lines(csv)) {
        std::vector<std::string> cells;
        std::istringstream row(line);
        for (std::string cell; std::getline(row, cell, ',');) cells.push_back(cell);
        if (!cells.empty() && cells[0] == "Frame Index") {
            columns = cells;
            inFrames = true;
            continue;
        }
        // This check comes before the inFrames test, so a "Segment Index" row met before any frame
        // table ends the scan and yields an empty map.
        if (!cells.empty() && cells[0] == "Segment Index") break;
        if (!inFrames) continue;
        // Rows shorter than the header fill only their leading columns. For the header "Frame
        // Index,PSNR,MSE" and the row "0,31.5,45.2", table["PSNR"] gets 31.5 and table["MSE"] gets
        // 45.2. std::stod throws on a non-numeric cell.
        for (size_t i = 1; i < cells.size() && i < columns.size(); ++i) table[columns[i]].push_back(std::stod(cells[i]));
    }
    return table;
}

// Inputs shared by every test: made once, they take a few seconds.
class StandardRunTest : public ::testing::Test {
protected:
    // Runs once before the suite's first test. The folder is held through the static pointer so
    // that every test sees the same files until TearDownTestSuite deletes it.
    static void SetUpTestSuite() {
        dir = new testsupport::TempDir();
        const std::string source = "testsrc2=size=320x240:rate=30,format=yuv420p";
        // Reference: 8 frames, raw and lossless; test: the same, strongly compressed.
        runFfmpeg({"-f", "lavfi", "-i", source, "-frames:v", "8", "-c:v", "libx264", "-qp", "0", path("ref.mp4")});
        // The test video is re-encoded from ref.mp4 rather than from the generator, so both files
        // hold the same 8 frames and differ only by compression. "-bf 2" lets the encoder use up
        // to two B-frames in a row.
        runFfmpeg({"-i", path("ref.mp4"), "-c:v", "libx264", "-crf", "40", "-bf", "2", path("test.mp4")});
        // Headerless yuv420p dumps of both videos. Runs reading them must give size, depth,
        // subsampling and rate through rawOptions, matching what is written here.
        runFfmpeg({"-i", path("ref.mp4"), "-f", "rawvideo", "-pix_fmt", "yuv420p", path("ref.yuv")});
        runFfmpeg({"-i", path("test.mp4"), "-f", "rawvideo", "-pix_fmt", "yuv420p", path("test.yuv")});
        // Same generator and frame count as ref.mp4 but at 25 frames per second, for the
        // frame-rate mismatch case.
        runFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25,format=yuv420p", "-frames:v", "8", "-c:v",
                   "libx264", "-qp", "0", path("ref25.mp4")});
        // The first frame of each video as a single image, for the image-pair cases.
        runFfmpeg({"-i", path("ref.mp4"), "-frames:v", "1", path("ref.png")});
        runFfmpeg({"-i", path("test.mp4"), "-frames:v", "1", path("test.png")});
    }
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
    }
    // Dereferences dir, so it is usable only between suite setup and teardown.
    static std::string path(const std::string& name) { return (*dir / name).string(); }

    // With prefix "t" this yields -tr 320x240 -tb 8 -tcs 420 -tfr 30 -ttc ITU_R_709_2; with prefix
    // "r" it yields the reference's equivalents. The values must describe the .yuv files made in
    // setup.
    static std::vector<std::string> rawOptions(const std::string& prefix) {
        return {"-" + prefix + "r", "320x240", "-" + prefix + "b", "8", "-" + prefix + "cs", "420",
                "-" + prefix + "fr", "30", "-" + prefix + "tc", "ITU_R_709_2"};
    }

    static testsupport::TempDir* dir;
};

testsupport::TempDir* StandardRunTest::dir = nullptr;

// The metric names are given in mixed case ("psnr"), yet the CSV column is "PSNR". The report path
// is the results path with .html in place of .csv.
TEST_F(StandardRunTest, ContainerPairWritesResultsAndReport) {
    const std::string results = path("container.csv");
    auto r = runZelm({"-t", path("test.mp4"), "-r", path("ref.mp4"), "-m", "ZELM", "psnr", "MSE", "-o", results,
                      "-sd", "0.5", "-v"});
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // Progress line erased, then the summary and where things went.
    EXPECT_NE(r.out.find("\r                              \r\nSegment[0]: ZELM: "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(", PSNR: "), std::string::npos);
    EXPECT_NE(r.out.find("\n\nResults file: " + results + "\nVisualization report: " + path("container.html") + "\n"),
              std::string::npos)
        << r.out;
    auto table = frameTable(testsupport::readFile(results));
    ASSERT_EQ(table["ZELM"].size(), 8u);
    ASSERT_EQ(table["PSNR"].size(), 8u);
    ASSERT_EQ(table["MSE"].size(), 8u);
    // Identical inputs score exactly 5.0 (see the next test), so every frame of the compressed
    // video must fall in [1, 5).
    for (double zelm : table["ZELM"]) {
        EXPECT_GE(zelm, 1.0);
        EXPECT_LT(zelm, 5.0);
    }
    const std::string page = testsupport::readFile(path("container.html"));
    // The substring "plotly" is taken as the sign that the HTML report holds its chart.
    EXPECT_NE(page.find("plotly"), std::string::npos);
}

TEST_F(StandardRunTest, RawPairMatchesContainerPairAndIdenticalInputsArePerfect) {
    auto container = runZelm({"-t", path("test.mp4"), "-r", path("ref.mp4"), "-m", "PSNR", "-o", path("c.csv")});
    std::vector<std::string> args{"-t", path("test.yuv"), "-r", path("ref.yuv"), "-m", "PSNR", "-o", path("r.csv")};
    for (const auto& o : rawOptions("t")) args.push_back(o);
    for (const auto& o : rawOptions("r")) args.push_back(o);
    auto raw = runZelm(args);
    ASSERT_EQ(container.exitStatus, 0) << container.err;
    ASSERT_EQ(raw.exitStatus, 0) << raw.err;
    // Map equality compares every column and every value with ==, so decoding the mp4 and reading
    // its yuv dump must give exactly the same frames.
    EXPECT_EQ(frameTable(testsupport::readFile(path("c.csv"))), frameTable(testsupport::readFile(path("r.csv"))));

    // The reference is compared with itself, written as JSON. Each of the 8 frames must score
    // exactly 5.0 for ZELM and 100.0 for PSNR.
    auto same = runZelm({"-t", path("ref.mp4"), "-r", path("ref.mp4"), "-m", "ZELM", "PSNR", "-o", path("same.json"),
                         "-of", "json"});
    ASSERT_EQ(same.exitStatus, 0) << same.err;
    auto json = nlohmann::json::parse(testsupport::readFile(path("same.json")));
    ASSERT_EQ(json["frames"]["ZELM"].size(), 8u);
    for (const auto& score : json["frames"]["ZELM"]) EXPECT_EQ(score.get<double>(), 5.0);
    ASSERT_EQ(json["frames"]["PSNR"].size(), 8u);
    for (const auto& score : json["frames"]["PSNR"]) EXPECT_EQ(score.get<double>(), 100.0);
}

TEST_F(StandardRunTest, PsnrMatchesFfmpegLumaPsnrFrameByFrame) {
    // No resampling: the analysis size is the frame size.
    std::vector<std::string> args{"-t", path("test.yuv"), "-r", path("ref.yuv"), "-m", "PSNR", "-far", "320x240",
                                  "-o", path("psnr.json"), "-of", "JSON"};
    for (const auto& o : rawOptions("t")) args.push_back(o);
    for (const auto& o : rawOptions("r")) args.push_back(o);
    auto r = runZelm(args);
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    const std::string stats = path("psnr.log");
    // The psnr filter compares its first input, the test dump, with its second, the reference. It
    // writes one stats line per frame with a psnr_y field. "-f null -" discards the video output.
    runFfmpeg({"-f", "rawvideo", "-pix_fmt", "yuv420p", "-s", "320x240", "-i", path("test.yuv"), "-f", "rawvideo",
               "-pix_fmt", "yuv420p", "-s", "320x240", "-i", path("ref.yuv"), "-lavfi",
               "[0:v][1:v]psnr=stats_file=" + stats, "-f", "null", "-"});
    std::vector<double> ffmpegPsnr;
    for (const std::string& line : lines(testsupport::readFile(stats))) {
        auto at = line.find("psnr_y:");
        ASSERT_NE(at, std::string::npos);
        // Reads the number after the 7 characters of "psnr_y:". stod stops at the following space.
        // A line without the field stops the test.
        ffmpegPsnr.push_back(std::stod(line.substr(at + 7)));
    }
    auto json = nlohmann::json::parse(testsupport::readFile(path("psnr.json")));
    ASSERT_EQ(json["frames"]["PSNR"].size(), ffmpegPsnr.size());
    // The frame texture's 0..1 is video range (219 steps), ffmpeg's is 0..255.
    const double offset = 20.0 * std::log10(255.0 / 219.0);
    for (size_t i = 0; i < ffmpegPsnr.size(); ++i)
        EXPECT_NEAR(json["frames"]["PSNR"][i].get<double>() + offset, ffmpegPsnr[i], 0.011) << "frame " << i;
}

TEST_F(StandardRunTest, StartAndEndFramesChooseTheAnalysedRange) {
    struct Case {
        std::vector<std::string> range;
        size_t frames;
        std::vector<std::string> headerLines;
    };
    // The frame counts show an inclusive range on 8 frames. Start 2 keeps frames 2..7 (6 frames),
    // 0..3 keeps 4 frames, and a test start of 5 alone keeps frames 5..7 (3 frames).
    const std::vector<Case> cases{
        {{"-tsf", "2", "-rsf", "2"}, 6, {"Test Start Frame: 2", "Reference Start Frame: 2"}},
        {{"-tsf", "0", "-tef", "3", "-rsf", "0", "-ref", "3"}, 4, {"Test End Frame: 3", "Reference End Frame: 3"}},
        {{"-tsf", "5"}, 3, {"Test Start Frame: 5"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"-t", path("test.mp4"), "-r", path("ref.mp4"), "-m", "PSNR", "-o",
                                      path("range.csv"), "--force"};
        args.insert(args.end(), c.range.begin(), c.range.end());
        auto r = runZelm(args);
        ASSERT_EQ(r.exitStatus, 0) << r.err;
        const std::string csv = testsupport::readFile(path("range.csv"));
        // Streams the first option's value to identify the failing case.
        EXPECT_EQ(frameTable(csv)["PSNR"].size(), c.frames) << c.range[1];
        // Each expected header line must appear whole, ending in a newline. Lines for options that
        // were not given are not checked.
        for (const std::string& header : c.headerLines) EXPECT_NE(csv.find(header + "\n"), std::string::npos) << csv;
    }
}

TEST_F(StandardRunTest, ImagesAndMismatchedInputs) {
    struct Case {
        std::vector<std::string> args;
        int exitStatus;
        std::string stderrText;
    };
    const std::string hint = ". Use --force to bypass this check.";
    // The image pair must succeed and writes img.csv, which is read after the loop. Image against
    // video fails even with --force, while the 25/30 rate mismatch fails only without it. A
    // missing input, a results path in a missing folder and "-m SSIM" must fail with 1, 1 and 64.
    const std::vector<Case> cases{
        {{"-t", path("test.png"), "-r", path("ref.png"), "-m", "PSNR", "-o", path("img.csv")}, 0, ""},
        {{"-t", path("test.png"), "-r", path("ref.mp4"), "-m", "PSNR", "-o", path("x.csv"), "--force"}, 1,
         "Error: Images can not be compared to videos\n"},
        {{"-t", path("ref25.mp4"), "-r", path("ref.mp4"), "-o", path("x.csv")}, 1,
         "Error: Frame rate mismatch. Test is 25.0, Reference is 30.0" + hint + "\n"},
        {{"-t", path("ref25.mp4"), "-r", path("ref.mp4"), "-m", "PSNR", "-o", path("x.csv"), "--force"}, 0, ""},
        {{"-t", path("missing.mp4"), "-r", path("ref.mp4"), "-o", path("x.csv")}, 1, ""},
        {{"-t", path("test.mp4"), "-r", path("ref.mp4"), "-m", "PSNR", "-o", path("no/such/dir/x.csv")}, 1, ""},
        {{"-t", path("test.mp4"), "-r", path("ref.mp4"), "-m", "SSIM"}, 64, ""},
    };
    for (const Case& c : cases) {
        auto r = runZelm(c.args);
        // c.args[1] is the test input path, which tells the failing case apart.
        EXPECT_EQ(r.exitStatus, c.exitStatus) << c.args[1] << " " << r.err;
        if (!c.stderrText.empty()) {
            EXPECT_EQ(r.err, c.stderrText);
        }
        if (c.exitStatus != 0) {
            // rfind from position 0 tests a prefix: every failing run must begin stderr with
            // "Error: ".
            EXPECT_EQ(r.err.rfind("Error: ", 0), 0u) << r.err;
        }
    }
    auto image = frameTable(testsupport::readFile(path("img.csv")));
    EXPECT_EQ(image["PSNR"].size(), 1u);
}

TEST_F(StandardRunTest, CorruptInputFailsWithOneErrorLineOnStderr) {
    const std::string video = testsupport::readFile(path("test.mp4"));
    const std::string cut = path("cut.mp4");
    testsupport::writeFile(cut, video.substr(0, video.size() / 2));
    std::string garbled = video;
    // From one third of the file onward, every seventh byte is flipped with a fixed XOR mask. The
    // first third stays intact, so the damage lies past the start of the file.
    for (size_t i = garbled.size() / 3; i < garbled.size(); i += 7) garbled[i] = static_cast<char>(garbled[i] ^ 0x5a);
    const std::string noise = path("garbled.mp4");
    testsupport::writeFile(noise, garbled);
    for (const std::string& input : {cut, noise}) {
        auto r = runZelm({"-t", input, "-r", path("ref.mp4"), "-m", "PSNR", "-o", path("corrupt.csv")});
        EXPECT_EQ(r.exitStatus, 1) << input << r.out;
        EXPECT_EQ(r.err.rfind("Error: ", 0), 0u) << r.err;
        // A failure must give a single stderr line, so no further messages may follow the error.
        EXPECT_EQ(lines(r.err).size(), 1u) << r.err;
    }
}

TEST_F(StandardRunTest, MseOnlyWarnsAndWritesNoReport) {
    auto r = runZelm({"-t", path("test.mp4"), "-r", path("ref.mp4"), "-m", "MSE", "-o", path("mse.csv"), "-v"});
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    // The warning must be the very first thing on stdout, and no report line or .html file may
    // follow. ifstream::good is false when the file cannot be opened.
    EXPECT_EQ(r.out.rfind("Warning: Visualization report is not supported for MSE.", 0), 0u) << r.out;
    EXPECT_EQ(r.out.find("Visualization report: "), std::string::npos);
    std::ifstream report(path("mse.html"));
    EXPECT_FALSE(report.good());
}

TEST_F(StandardRunTest, DefaultResultsNameCarriesTheTimestampAndFormat) {
    testsupport::TempDir cwd;
    // Without -o the results go to the working directory, so the binary is run from a fresh folder
    // through sh. ZELM_BINARY is a build-time path.
    auto r = testsupport::runCommand({"sh", "-c", "cd '" + cwd.path().string() + "' && exec '" + ZELM_BINARY +
                                                      "' -t '" + path("test.mp4") + "' -r '" + path("ref.mp4") +
                                                      "' -m PSNR -of json"});
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    auto at = r.out.find("Results file: ZELM_results_Date_");
    ASSERT_NE(at, std::string::npos) << r.out;
    // 14 is the length of "Results file: ", so the name is the rest of that line.
    const std::string name = lines(r.out.substr(at + 14))[0];
    // The real date and time are unknown, so the name's length is compared with a sample of the
    // same pattern.
    EXPECT_EQ(name.size(), std::string("ZELM_results_Date_2024-03-05_Time_07-08-09.json").size());
    EXPECT_TRUE(std::ifstream(cwd.path() / name).good());
}

// A run stopped while its results and report are put in place leaves both as they were or both
// new: never new results beside the earlier report, and no temporary file.
TEST_F(StandardRunTest, AStopWhileTheFilesArePutInPlaceLeavesBothOldOrBothNew) {
    if (testsupport::kSanitized) GTEST_SKIP() << "the preloaded hook does not mix with a sanitizer's runtime";
    struct Case {
        std::string hook;
        bool replaced;
    };
    // The hook named first is expected to leave both files old. The one that acts after the rename
    // is expected to leave both new.
    const std::vector<Case> cases{{"signal:" + std::to_string(SIGTERM), false},
                                  {"signal-after-rename:" + std::to_string(SIGTERM), true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hook);
        testsupport::TempDir out;
        testsupport::writeFile(out / "r.csv", "earlier results");
        testsupport::writeFile(out / "r.html", "earlier report");
        auto r = runZelm({"-t", path("test.mp4"), "-r", path("ref.mp4"), "-m", "PSNR", "-o", (out / "r.csv").string(),
                          "-v"},
                         testsupport::writeHook(c.hook));
        // The test expects the status reported for death by SIGTERM as 128 plus the signal number.
        EXPECT_EQ(r.exitStatus, 128 + SIGTERM) << r.err;
        const std::string results = testsupport::readFile(out / "r.csv");
        const std::string report = testsupport::readFile(out / "r.html");
        if (c.replaced) {
            // The new results are recognised by their "Segment Index,PSNR" header and the new
            // report by "plotly".
            EXPECT_NE(results.find("Segment Index,PSNR"), std::string::npos) << results;
            EXPECT_NE(report.find("plotly"), std::string::npos) << report.substr(0, 100);
        } else {
            EXPECT_EQ(results, "earlier results");
            EXPECT_EQ(report, "earlier report");
        }
        // In either case only the two final names may remain, so no temporary file is left.
        EXPECT_EQ(folderEntries(out.path()), (std::vector<std::string>{"r.csv", "r.html"}));
    }
}

// A reader of the run's output that goes away while the files are written (zelm -v | head -c 1)
// ends the run by SIGPIPE, as it ends any program, and takes the default names reserved for
// them with it. A parent that ignores SIGPIPE keeps it ignored: the run writes its files.
TEST_F(StandardRunTest, AReaderThatGoesAwayEndsTheRunWithoutLeavingItsNames) {
    if (testsupport::kSanitized) GTEST_SKIP() << "the preloaded hook does not mix with a sanitizer's runtime";
    struct Case {
        std::string shellPrefix;
        int exitStatus;
        size_t files;
    };
    // With no prefix the run must die by SIGPIPE and leave no file. "trap '' PIPE" makes the shell
    // ignore SIGPIPE; an ignored signal stays ignored across exec, so the run must finish and
    // leave its results and report.
    const std::vector<Case> cases{{"", 128 + SIGPIPE, 0}, {"trap '' PIPE; ", 0, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shellPrefix);
        testsupport::TempDir cwd;
        // The binary and the folder arrive as $0 and $1, and shift leaves only the run's options
        // in "$@", so no path is pasted into the script text.
        auto r = testsupport::runCommand({"sh", "-c", c.shellPrefix + "cd \"$1\" && shift && exec \"$0\" \"$@\"",
                                          ZELM_BINARY, cwd.path().string(), "-t", path("test.mp4"), "-r",
                                          path("ref.mp4"), "-m", "PSNR", "-v"},
                                         testsupport::writeHook("broken-stdout"));
        EXPECT_EQ(r.exitStatus, c.exitStatus) << r.err;
        const std::vector<std::string> left = folderEntries(cwd.path());
        ASSERT_EQ(left.size(), c.files) << (left.empty() ? "" : left[0]);
        for (const std::string& name : left) {
            EXPECT_EQ(name.rfind("ZELM_results_", 0), 0u) << name;
            // Each remaining file must start with the default prefix and hold content.
            EXPECT_GT(fs::file_size(cwd / name), 0u) << name;
        }
    }
}

// A results file or report this user cannot replace is refused before the analysis, not lost
// at its rename after it: in a sticky folder only the file's owner, the folder's owner or a
// process with CAP_FOWNER may replace a file. The refused runs are made as another user.
TEST_F(StandardRunTest, AFileInAStickyFolderThatCannotBeReplacedIsRefusedFirst) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to give files to another user and run as that user";
    // The id used both as the other user and as its group.
    constexpr uid_t kOther = 65534;
    // setpriv sets the real and effective user and group ids to 65534 and drops supplementary
    // groups before running the rest of argv.
    const std::vector<std::string> asOther{"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    // argv is taken by value, so prefixing setpriv leaves the caller's vector untouched.
    const auto as = [&](bool other, std::vector<std::string> argv) {
        if (other) argv.insert(argv.begin(), asOther.begin(), asOther.end());
        return testsupport::runCommand(argv);
    };
    testsupport::TempDir folders;
    // The other user must be able to execute the binary, read the kernel library and the input,
    // and search the folders directory; otherwise the test is skipped.
    const auto reachable = as(true, {"sh", "-c", "test -x \"$0\" && test -r \"$1\" && test -r \"$2\" && test -x \"$3\"",
                                     ZELM_BINARY, ZELM_KERNEL_LIBRARY, path("test.mp4"), folders.path().string()});
    if (reachable.exitStatus != 0) {
        GTEST_SKIP() << "user 65534 cannot reach the binary, its kernels, the inputs or " << folders.path() << ": "
                     << reachable.err;
    }
    struct Case {
        std::string name;
        bool asOther;
        uid_t folderOwner;
        uid_t fileOwner;
        std::string existing;  // r.csv or r.html; the run writes r.csv and, for r.html, its report
        std::string error;     // empty: the file is replaced
    };
    // Under the sticky bit, user 65534 may not replace a file owned by root in a folder owned by
    // root, whether that file is the results or the report. It may replace its own file, or any
    // file in its own folder. Root runs as itself and replaces 65534's file in 65534's folder.
    const std::vector<Case> cases{
        {"another's results in another's folder", true, 0, 0, "r.csv", "Error: Failed to create results file: "},
        {"another's report in another's folder", true, 0, 0, "r.html", "Error: Failed to write visualization report: "},
        {"own results in another's folder", true, 0, kOther, "r.csv", ""},
        {"another's results in own folder", true, kOther, 0, "r.csv", ""},
        {"CAP_FOWNER", false, kOther, kOther, "r.csv", ""},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const fs::path folder = folders / std::to_string(i);
        fs::create_directory(folder);
        // Each folder gets its case's owner as both user and group, then mode 01777: the sticky
        // bit plus full access for all.
        ASSERT_EQ(::chown(folder.c_str(), c.folderOwner, c.folderOwner), 0);
        ASSERT_EQ(::chmod(folder.c_str(), 01777), 0);
        testsupport::writeFile(folder / c.existing, "earlier");
        ASSERT_EQ(::chown((folder / c.existing).c_str(), c.fileOwner, c.fileOwner), 0);
        std::vector<std::string> run{ZELM_BINARY, "-t", path("test.mp4"), "-r", path("ref.mp4"), "-m", "PSNR", "-o",
                                     (folder / "r.csv").string()};
        // -v is added only when the existing file is the report, which the field comment ties to
        // the run writing its report.
        if (c.existing == "r.html") run.push_back("-v");
        const auto r = as(c.asOther, run);
        if (c.error.empty()) {
            EXPECT_EQ(r.exitStatus, 0) << r.err;
            // Every success case has r.csv as its existing file, so its new content must start the
            // results table.
            EXPECT_NE(testsupport::readFile(folder / c.existing).find("Segment Index,PSNR"), std::string::npos);
        } else {
            EXPECT_EQ(r.exitStatus, 1);
            // The expected message is the case's prefix, the full path and "(Operation not
            // permitted)", on one line.
            EXPECT_EQ(r.err, c.error + (folder / c.existing).string() + " (Operation not permitted)\n");
            EXPECT_EQ(testsupport::readFile(folder / c.existing), "earlier");
            // The folder must still hold only the earlier file. In the report case, r.csv must not
            // have been created either, so the refusal comes before any results are written.
            EXPECT_EQ(folderEntries(folder), std::vector<std::string>{c.existing});
        }
    }
}

} // namespace

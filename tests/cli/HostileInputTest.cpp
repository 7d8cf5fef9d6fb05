// Hostile command lines through the binary: each ends with its exit status and exactly one
// "Error:" line, leaves every input and any earlier results file byte for byte as it was,
// and leaves no new file behind.
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;
using testsupport::runFfmpeg;

namespace {

// Suite fixture: one temporary folder, filled once, holds every input the cases use plus an
// earlier results file. Each failing case compares a snapshot of this folder taken before and
// after its run.
class HostileInputTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = new testsupport::TempDir();
        // The reference is lossless, 320x240 at 10 frames per second with 20 frames. test.mp4 is a
        // lossy encoding of it and ref.jpg is its first frame.
        runFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=10,format=yuv420p", "-frames:v", "20", "-c:v",
                   "libx264", "-qp", "0", path("ref.mp4")});
        runFfmpeg({"-i", path("ref.mp4"), "-c:v", "libx264", "-crf", "35", path("test.mp4")});
        runFfmpeg({"-i", path("ref.mp4"), "-frames:v", "1", "-q:v", "3", path("ref.jpg")});
        const std::string video = testsupport::readFile(path("test.mp4"));
        testsupport::writeFile(path("test.html"), video);  // a video whose name is a report name
        // A file named - and one with a colon look like standard input and a protocol prefix. They
        // exist as files so NamesThatLookLikeAddressesOpenAsFiles can open them.
        testsupport::writeFile(path("-"), video);
        testsupport::writeFile(path("a:b.mp4"), video);
        // The comma and double quote in this name exercise the quoting of the CSV header.
        testsupport::writeFile(path("a,\"b.mp4"), video);
        // This relative symlink resolves to ref.mp4, so writing results through it would overwrite
        // the reference.
        fs::create_symlink("ref.mp4", *dir / "link.mp4");
        // This 640x360 input differs from the reference in aspect ratio, and the spatial cases use
        // it.
        runFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=640x360:rate=10,format=yuv420p", "-frames:v", "20", "-c:v",
                   "libx264", "-crf", "30", path("wide.mp4")});
        // A Matroska file cut after its headers: it opens, and ends before its first frame.
        runFfmpeg({"-i", path("test.mp4"), "-c", "copy", path("whole.mkv")});
        const std::string matroska = testsupport::readFile(path("whole.mkv"));
        testsupport::writeFile(path("cut.mkv"), matroska.substr(0, matroska.size() / 10));
        // The wide video gets the same cut, so the spatial command is tested with a truncated
        // input of a size it accepts.
        runFfmpeg({"-i", path("wide.mp4"), "-c", "copy", path("whole.mkv")});
        const std::string wide = testsupport::readFile(path("whole.mkv"));
        testsupport::writeFile(path("wide_cut.mkv"), wide.substr(0, wide.size() / 10));
        // whole.mkv is the scratch copy for both cuts. It is removed so it never appears in a
        // snapshot.
        fs::remove(path("whole.mkv"));
        // A playlist that names another file: an input is one file, never what it points to.
        testsupport::writeFile(path("playlist.mp4"),
                               "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2,\ntest.mp4\n#EXT-X-ENDLIST\n");
        // A session description and a streaming manifest, by their own names and as x.mp4: their
        // demuxers would bind ports and connect to the addresses they name.
        const std::string sdp = "v=0\no=- 0 0 IN IP4 127.0.0.1\ns=x\nc=IN IP4 0.0.0.0\nt=0 0\n"
                                "m=video 5004 RTP/AVP 96\na=rtpmap:96 H264/90000\n";
        const std::string mpd =
            "<?xml version=\"1.0\"?>\n<MPD xmlns=\"urn:mpeg:dash:schema:mpd:2011\" type=\"static\" "
            "mediaPresentationDuration=\"PT2S\" minBufferTime=\"PT1S\" "
            "profiles=\"urn:mpeg:dash:profile:isoff-on-demand:2011\"><Period><AdaptationSet mimeType=\"video/mp4\">"
            "<Representation id=\"1\" bandwidth=\"1000\" width=\"320\" height=\"240\" codecs=\"avc1.42c00d\">"
            "<BaseURL>http://127.0.0.1:9/x.mp4</BaseURL></Representation></AdaptationSet></Period></MPD>\n";
        // Separate folders let both descriptions carry the same name, x.mp4.
        fs::create_directories(*dir / "sdp");
        fs::create_directories(*dir / "mpd");
        testsupport::writeFile(path("stream.sdp"), sdp);
        testsupport::writeFile(path("sdp/x.mp4"), sdp);
        testsupport::writeFile(path("manifest.mpd"), mpd);
        testsupport::writeFile(path("mpd/x.mp4"), mpd);
        const std::string jpeg = testsupport::readFile(path("ref.jpg"));
        // Only the first 12 percent of the JPEG is kept, so decoding stops partway through the
        // image.
        testsupport::writeFile(path("cut.jpg"), jpeg.substr(0, jpeg.size() * 12 / 100));
        std::string flipped = jpeg;
        // Inverts one byte every 97, starting a quarter of the way in and stopping before the last
        // two bytes. The file keeps its beginning and end, but its data is corrupt.
        for (size_t i = jpeg.size() / 4; i < jpeg.size() - 2; i += 97) flipped[i] = static_cast<char>(~flipped[i]);
        testsupport::writeFile(path("flipped.jpg"), flipped);
        // A 320x240 4:2:0 frame is 320*240*3/2 = 115200 bytes. Two whole frames plus 1000 bytes
        // leaves the frame after them, numbered 2 in the expected message, holding only 1000
        // bytes.
        testsupport::writeFile(path("cut.yuv"), std::string(320 * 240 * 3 / 2 * 2 + 1000, '\x40'));
        // Opening a FIFO for reading blocks until a writer appears, so a run has to refuse these
        // before opening them.
        ASSERT_EQ(mkfifo(path("fifo.mp4").c_str(), 0600), 0);
        ASSERT_EQ(mkfifo(path("fifo.yuv").c_str(), 0600), 0);
        fs::create_directories(*dir / "csv_runs");
        // One 16-bit 6016x6016 frame, sparse: it takes no disk.
        testsupport::writeFile(path("big.yuv"), "");
        // Extends the empty file to 6016*6016*3 = 108576768 bytes without writing data: 1.5
        // samples per pixel at 2 bytes each.
        fs::resize_file(path("big.yuv"), 6016ull * 6016 * 3);
        // The results of an earlier run, which no failed run may touch.
        auto earlier = run({"-t", path("test.mp4"), "-r", path("ref.mp4"), "-o", path("earlier.csv")});
        ASSERT_EQ(earlier.exitStatus, 0) << earlier.err;
    }
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
    }
    static std::string path(const std::string& name) { return (*dir / name).string(); }

    // The binary under a time limit, so a run that blocks fails the case instead of the suite;
    // `limits` are shell ulimit arguments.
    static testsupport::CommandResult run(const std::vector<std::string>& arguments,
                                          const std::vector<std::string>& environment = {},
                                          const std::string& limits = "") {
        // ZELM_RUN_FOLDER in the environment is the folder the run starts in.
        std::string command = (limits.empty() ? "" : "ulimit " + limits + "; ") +
                              "cd \"${ZELM_RUN_FOLDER:-.}\" && exec timeout 60 \"$0\" \"$@\"";
        // ZELM_BINARY is the argument after the script text, which makes it $0.
        std::vector<std::string> argv{"sh", "-c", command, ZELM_BINARY};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return testsupport::runCommand(argv, environment);
    }

    // Every entry of the folder: the contents of files, the kind of anything else.
    static std::map<std::string, std::string> snapshot() {
        // Keys are paths relative to the folder, so comparing two maps finds added and removed
        // entries as well as changed contents.
        std::map<std::string, std::string> entries;
        for (const auto& entry : fs::recursive_directory_iterator(dir->path())) {
            const std::string name = fs::relative(entry.path(), dir->path()).string();
            // The symlink test must come first: is_regular_file follows the link and would record
            // the reference's bytes under the link's name.
            if (entry.is_symlink()) {
                entries[name] = "link to " + fs::read_symlink(entry.path()).string();
            } else if (entry.is_regular_file()) {
                // The large sparse input by its size and hash; every other file byte for byte.
                std::string bytes = testsupport::readFile(entry.path());
                // Above 1u << 20 = 1048576 bytes, only the size and std::hash are kept. This keeps
                // the map small for the 108576768-byte sparse input.
                if (bytes.size() > (1u << 20)) {
                    bytes = std::to_string(bytes.size()) + " bytes, hash " + std::to_string(std::hash<std::string>{}(bytes));
                }
                entries[name] = std::move(bytes);
            } else {
                // Entries that are neither files nor links are recorded as fifo or folder; any
                // other kind would also show as folder.
                entries[name] = entry.is_fifo() ? "fifo" : "folder";
            }
        }
        return entries;
    }

    static testsupport::TempDir* dir;
};

testsupport::TempDir* HostileInputTest::dir = nullptr;

// Collects the lines of standard error that start with Error:. rfind at position 0 can only match
// at the start of a line.
std::vector<std::string> errorLines(const std::string& err) {
    std::vector<std::string> found;
    std::istringstream in(err);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("Error:", 0) == 0) found.push_back(line);
    }
    return found;
}

}  // namespace

// One snapshot is taken before the loop, so every case is compared with the folder's original
// state. A file left behind by one case also fails every case after it.
TEST_F(HostileInputTest, EachCaseFailsCleanlyAndTouchesNoFile) {
    // Raw-input options for the test side, giving the 320x240, 10 frames per second, 4:2:0 layout
    // of the generated sources.
    const std::vector<std::string> raw{"-tr", "320x240", "-tb", "8", "-tcs", "420", "-tfr", "10", "-ttc", "ITU_R_709_2"};
    const auto with = [](std::vector<std::string> a, const std::vector<std::string>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const std::string test = path("test.mp4");
    const std::string ref = path("ref.mp4");
    const std::string earlier = path("earlier.csv");
    struct Case {
        std::string name;
        std::vector<std::string> arguments;
        int status;
        std::string message;  // the one "Error:" line holds it
        std::vector<std::string> environment = {};
        std::string limits = "";
    };
    // The same options for both sides: for t this builds -tr 6016x6016 -tb 16 -tcs 420 -tfr 30
    // -ttc ITU_R_709_2, and the r prefix repeats them.
    std::vector<std::string> bigRaw;
    for (const char* side : {"t", "r"}) {
        const std::string p = std::string("-") + side;
        bigRaw.insert(bigRaw.end(), {p + "r", "6016x6016", p + "b", "16", p + "cs", "420", p + "fr", "30", p + "tc",
                                     "ITU_R_709_2"});
    }
    // Status 64 is expected for same-file paths and analysis sizes, 1 for failures of files,
    // environment or writing. Most cases write to earlier.csv, so any write before the failure
    // would change the snapshot. ulimit -f 0 makes the first write to the results fail.
    std::vector<Case> cases{
        {"output is the reference", {"-t", test, "-r", ref, "-o", ref}, 64,
         "Error: The results file, " + ref + ", is the same file as the reference video, " + ref + "."},
        {"output links to the reference", {"-t", test, "-r", ref, "-o", path("link.mp4")}, 64,
         "is the same file as the reference video, " + ref},
        {"output reached through another spelling", {"-t", test, "-r", ref, "-o", dir->path().string() + "/./ref.mp4"},
         64, "is the same file as the reference video"},
        {"derived report path is the test video",
         {"-t", path("test.html"), "-r", ref, "-o", path("test.csv"), "-v"}, 64,
         "Error: The visualization report, " + path("test.html") + ", is the same file as the test video, " +
             path("test.html") + "."},
        {"concat protocol", {"-t", "concat:" + test, "-r", ref, "-o", earlier}, 1, "File, concat:" + test},
        {"pipe protocol", {"-t", "pipe:0", "-r", ref, "-o", earlier}, 1, "File, pipe:0, does not exist"},
        {"network address", {"-t", "tcp://127.0.0.1:9/x.mp4", "-r", ref, "-o", earlier}, 1,
         "File, tcp://127.0.0.1:9/x.mp4, does not exist"},
        {"playlist naming another file", {"-t", path("playlist.mp4"), "-r", ref, "-o", earlier}, 1,
         "File, " + path("playlist.mp4") + ", cannot be read as a video file"},
        {"session description", {"-t", path("stream.sdp"), "-r", ref, "-o", earlier}, 1,
         "File, " + path("stream.sdp") + ", cannot be read as a video file"},
        {"session description named .mp4", {"-t", path("sdp/x.mp4"), "-r", ref, "-o", earlier}, 1,
         "File, " + path("sdp/x.mp4") + ", cannot be read as a video file"},
        {"streaming manifest", {"-t", path("manifest.mpd"), "-r", ref, "-o", earlier}, 1,
         "File, " + path("manifest.mpd") + ", cannot be read as a video file"},
        {"streaming manifest named .mp4", {"-t", path("mpd/x.mp4"), "-r", ref, "-o", earlier}, 1,
         "File, " + path("mpd/x.mp4") + ", cannot be read as a video file"},
        {"FIFO container input", {"-t", path("fifo.mp4"), "-r", ref, "-o", earlier}, 1,
         "Error: File, " + path("fifo.mp4") + ", is not a regular file"},
        {"FIFO raw input", with({"-t", path("fifo.yuv"), "-r", ref, "-o", earlier}, raw), 1,
         "Error: File, " + path("fifo.yuv") + ", is not a regular file"},
        {"truncated JPEG", {"-t", path("cut.jpg"), "-r", path("ref.jpg"), "-o", earlier}, 1,
         "Error: File, " + path("cut.jpg") + ", is damaged: "},
        {"JPEG with flipped bytes", {"-t", path("flipped.jpg"), "-r", path("ref.jpg"), "-o", earlier}, 1,
         "Error: File, " + path("flipped.jpg") + ", is damaged: "},
        {"raw file not a whole number of frames", with({"-t", path("cut.yuv"), "-r", ref, "-o", earlier}, raw), 1,
         "Error: Frame 2 of " + path("cut.yuv") + " is cut short: it holds 1000 of its 115200 bytes."},
        {"file-size limit while writing the results", {"-t", test, "-r", ref, "-o", earlier}, 1,
         "Error: Failed to write results file: " + earlier + " (File too large)", {}, "-f 0"},
        {"results folder missing", {"-t", test, "-r", ref, "-o", path("missing/r.csv")}, 1,
         "Error: Failed to create results file: " + path("missing/r.csv") + " (No such file or directory)"},
        {"empty results path", {"-t", test, "-r", ref, "-o", ""}, 1,
         "Error: Failed to create results file:  (No such file or directory)"},
        {"results path too long", {"-t", test, "-r", ref, "-o", path(std::string(5000, 'a'))}, 1,
         "(File name too long)"},
        {"report folder missing", {"-t", test, "-r", ref, "-o", path("csv_runs/r.csv"), "-v"}, 1,
         "Error: Failed to write visualization report: " + path("html_runs/r.html") + " (No such file or directory)"},
        {"ZELM_THREADS zero", {"-t", test, "-r", ref, "-o", earlier}, 1,
         "Error: Invalid ZELM_THREADS, 0. It must be a whole number from 1 to 1024.", {"ZELM_THREADS=0"}},
        {"ZELM_THREADS negative", {"-t", test, "-r", ref, "-o", earlier}, 1, "Invalid ZELM_THREADS, -5.",
         {"ZELM_THREADS=-5"}},
        {"ZELM_THREADS huge", {"-t", test, "-r", ref, "-o", earlier}, 1, "Invalid ZELM_THREADS, 100000.",
         {"ZELM_THREADS=100000"}},
        {"ZELM_THREADS not a number", {"-t", test, "-r", ref, "-o", earlier}, 1, "Invalid ZELM_THREADS, abc.",
         {"ZELM_THREADS=abc"}},
    };
    // The range starts at 64x64. 63x480 and 8641x480 are each one past a bound, and 640x2 is out
    // on one side only.
    const std::string far64 = ". Valid range is 64x64 to 8640x8640.";
    for (const std::string size : {"2x2", "16x16", "640x2", "1x1", "30000x30000", "63x480", "8641x480"}) {
        cases.push_back({"analysis size " + size, {"-t", test, "-r", ref, "-far", size, "-o", earlier}, 64,
                         "Error: Invalid analysis resolution, " + size + far64});
    }
    // The spatial command's viewports take a quarter of the width.
    cases.push_back({"spatial analysis size 128x64", {"spatial", "-t", test, "-r", ref, "-far", "128x64", "-o", earlier},
                     64, "Error: Invalid analysis resolution, 128x64. Valid range is 256x64 to 8640x8640."});
    // 9000 is over the 8640 upper bound. The case above fails on width alone, since 128 is under
    // the 256 minimum, which is 4 times 64.
    cases.push_back({"spatial analysis size 9000x4500",
                     {"spatial", "-t", test, "-r", ref, "-far", "9000x4500", "-o", earlier}, 64,
                     "Error: Invalid analysis resolution, 9000x4500. Valid range is 256x64 to 8640x8640."});
    // With --force but without --force-analysis-resolution, the aspect-ratio check still refuses,
    // with status 1.
    cases.push_back({"forced comparison of different aspect ratios",
                     {"-t", path("wide.mp4"), "-r", ref, "--force", "-o", earlier}, 1,
                     "Error: Aspect ratio mismatch. Test is 640x360, Reference is 320x240. --force can bypass this "
                     "check only with --force-analysis-resolution."});
    // The cut file must be reported as having no readable frame whether it is the test or the
    // reference, and under the spatial command as well.
    cases.push_back({"Matroska test cut before its first frame", {"-t", path("cut.mkv"), "-r", ref, "-o", earlier}, 1,
                     "Error: File, " + path("cut.mkv") + ", has no frame that can be read."});
    cases.push_back({"Matroska reference cut before its first frame",
                     {"-t", test, "-r", path("cut.mkv"), "-o", earlier}, 1,
                     "Error: File, " + path("cut.mkv") + ", has no frame that can be read."});
    cases.push_back({"spatial Matroska test cut before its first frame",
                     {"spatial", "-t", path("wide_cut.mkv"), "-r", path("wide.mp4"), "-o", earlier}, 1,
                     "Error: File, " + path("wide_cut.mkv") + ", has no frame that can be read."});
    // The preloaded hook does not mix with a sanitizer's runtime, which must come first.
    if (!testsupport::kSanitized) {
        // writeHook returns environment entries for the hook. fail-rename makes the final rename
        // fail after the temporary file is written, and that file must be gone afterwards.
        cases.push_back({"results file cannot be renamed into place", {"-t", test, "-r", ref, "-o", earlier}, 1,
                         "Error: Failed to rename results file into place: " + earlier + " (Device or resource busy)",
                         testsupport::writeHook("fail-rename")});
    }
    // Memory that runs out for the frames of a large raw input: the address-space limit leaves
    // room to start but not for the frame textures. Sanitizers reserve far more than that.
    if (!testsupport::kSanitized) {
        // ulimit -v 800000 sets the address-space limit in kilobytes, roughly 781 MiB. The message
        // is matched only up to its Out of memory prefix.
        cases.push_back({"memory runs out", with({"-t", path("big.yuv"), "-r", path("big.yuv"), "-o", earlier}, bigRaw),
                         1, "Error: Out of memory ", {}, "-v 800000"});
    }
    // The snapshot is taken after the fixture's earlier run, so earlier.csv is part of it.
    const auto before = snapshot();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = run(c.arguments, c.environment, c.limits);
        EXPECT_EQ(r.exitStatus, c.status) << r.err;
        const auto errors = errorLines(r.err);
        // ASSERT stops the loop at the first case with no Error line or with several.
        ASSERT_EQ(errors.size(), 1u) << r.err;
        EXPECT_NE(errors[0].find(c.message), std::string::npos) << errors[0].substr(0, 300);
        // The Error line must start standard error, with nothing printed before it.
        EXPECT_EQ(r.err.find("Error:"), 0u);
        EXPECT_TRUE(snapshot() == before) << "a file was changed, added or removed";
    }
}

// Names that look like protocols or options are plain files when they exist.
TEST_F(HostileInputTest, NamesThatLookLikeAddressesOpenAsFiles) {
    // Each input must open as a plain file and finish with exit 0. The results are then removed so
    // later snapshots do not include them.
    for (const std::string& input : {path("-"), path("a:b.mp4")}) {
        const std::string results = path("named.csv");
        const auto r = run({"-t", input, "-r", path("ref.mp4"), "-m", "PSNR", "-o", results});
        EXPECT_EQ(r.exitStatus, 0) << input << r.err;
        fs::remove(results);
    }
}

// SIGINT, SIGTERM or SIGHUP between the write of a results file and its rename: the process
// ends by the signal, its temporary file is gone and the earlier results are as they were.
TEST_F(HostileInputTest, AnInterruptedWriteLeavesNothingBehind) {
    if (testsupport::kSanitized) GTEST_SKIP() << "the preloaded hook does not mix with a sanitizer's runtime";
    const std::string earlier = path("earlier.csv");
    const auto before = snapshot();
    // The hook raises the signal given by its number between the write and the rename.
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        const auto r = run({"-t", path("test.mp4"), "-r", path("ref.mp4"), "-o", earlier, "-v"},
                           testsupport::writeHook("signal:" + std::to_string(signal)));
        // For example, 130 for SIGINT (2) and 143 for SIGTERM (15).
        EXPECT_EQ(r.exitStatus, 128 + signal) << r.err;
        // Equality shows that neither the temporary results file nor the report from -v was left
        // behind, and that earlier.csv is unchanged.
        EXPECT_TRUE(snapshot() == before) << "a file was changed, added or removed";
    }
    // A hangup that the parent ignores (nohup) stays ignored, and the run finishes its write.
    // Without timeout, which would catch the signal itself and so undo the ignoring.
    std::vector<std::string> argv{"sh", "-c", "trap '' HUP; exec \"$0\" \"$@\"", ZELM_BINARY, "-t", path("test.mp4"),
                                  "-r", path("ref.mp4"), "-m", "PSNR", "-o", path("nohup.csv")};
    auto environment = testsupport::writeHook("signal:" + std::to_string(SIGHUP));
    const auto r = testsupport::runCommand(argv, environment);
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    // The PSNR header row shows that the rename completed and the results file was written.
    EXPECT_NE(testsupport::readFile(path("nohup.csv")).find("Segment Index,PSNR"), std::string::npos);
    fs::remove(path("nohup.csv"));
}

namespace {

// "ZELM_results_" and the local time of the given second, as a run names its results.
std::string defaultStem(std::time_t second) {
    // localtime_r fills the caller's own struct instead of shared static storage. The formatted
    // name is 42 characters, which fits in 64 bytes.
    std::tm local{};
    localtime_r(&second, &local);
    char text[64];
    std::strftime(text, sizeof text, "ZELM_results_Date_%Y-%m-%d_Time_%H-%M-%S", &local);
    return text;
}

}  // namespace

// Runs that succeed where a careless tool would lose something: each row runs and then checks.
TEST_F(HostileInputTest, RunsThatSucceedKeepWhatTheyShould) {
    const std::string test = path("test.mp4");
    const std::string ref = path("ref.mp4");
    fs::create_directories(*dir / "runs");
    const auto in = [](const std::string& name) { return path("runs/" + name); };
    struct Case {
        std::string name;
        std::function<void()> prepare;
        std::vector<std::string> arguments;
        std::vector<std::string> environment;
        std::function<void(const testsupport::CommandResult&)> check;
    };
    // Every second the run may finish in already has a default results file of an earlier run.
    const std::time_t now = std::time(nullptr);
    const std::vector<Case> cases{
        {"more threads than cores", [] {}, {"-t", test, "-r", ref, "-o", in("threads.csv")}, {"ZELM_THREADS=1024"},
         [](const testsupport::CommandResult& r) { EXPECT_EQ(r.err, ""); }},
        {"private results file replaced",
         [&] {
             testsupport::writeFile(in("private.csv"), "earlier\n");
             // Owner read and write only. The check requires the replacement file to keep exactly
             // these permissions.
             fs::permissions(in("private.csv"), fs::perms::owner_read | fs::perms::owner_write);
         },
         {"-t", test, "-r", ref, "-o", in("private.csv")}, {},
         [&](const testsupport::CommandResult&) {
             EXPECT_EQ(fs::status(in("private.csv")).permissions() & fs::perms::all,
                       fs::perms::owner_read | fs::perms::owner_write);
             EXPECT_NE(testsupport::readFile(in("private.csv")), "earlier\n");
         }},
        {"default name taken",
         [&] {
             // Fills every second from two before now to 89 after, so whenever the run finishes,
             // its default name is taken and the _2 suffix must be used.
             for (std::time_t second = now - 2; second < now + 90; ++second) {
                 testsupport::writeFile(in(defaultStem(second) + ".csv"), "earlier\n");
             }
         },
         {"-t", test, "-r", ref, "-v"}, {"ZELM_RUN_FOLDER=" + path("runs")},
         [&](const testsupport::CommandResult& r) {
             // Results file: with its trailing space is 14 characters, so at + 14 is the start of
             // the name, and the length runs to the end of that line.
             const size_t at = r.out.find("Results file: ZELM_results_");
             ASSERT_NE(at, std::string::npos) << r.out;
             const std::string written = r.out.substr(at + 14, r.out.find('\n', at) - at - 14);
             ASSERT_TRUE(written.ends_with("_2.csv")) << written;
             // Dropping _2.csv, 6 characters, leaves the stem shared with the earlier file, which
             // must still read earlier.
             const std::string stem = written.substr(0, written.size() - 6);
             EXPECT_EQ(testsupport::readFile(in(stem + ".csv")), "earlier\n");
             EXPECT_NE(testsupport::readFile(in(written)), "earlier\n");
             // The report takes the same suffix as the results: stem_2.html exists and no
             // stem.html was created.
             EXPECT_TRUE(fs::exists(in(stem + "_2.html")));
             EXPECT_FALSE(fs::exists(in(stem + ".html")));
             EXPECT_NE(r.out.find("Visualization report: " + stem + "_2.html"), std::string::npos) << r.out;
         }},
        {"name with a comma and a double quote", [] {}, {"-t", path("a,\"b.mp4"), "-r", ref, "-o", in("quoted.csv")}, {},
         [&](const testsupport::CommandResult&) {
             const std::string csv = testsupport::readFile(in("quoted.csv"));
             // The test-file line is quoted and its double quote doubled, which is standard CSV
             // escaping.
             EXPECT_NE(csv.find("\n\"Test file: " + path("a,\"\"b.mp4") + "\"\nReference file: " + ref + "\n"),
                       std::string::npos)
                 << csv.substr(0, 300);
         }},
    };
    // Cases run in order in the same runs folder: prepare creates what must exist before the run,
    // and check inspects the result afterwards.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.prepare();
        const auto r = run(c.arguments, c.environment);
        ASSERT_EQ(r.exitStatus, 0) << r.err;
        c.check(r);
    }
}

// Inputs whose demuxers would open connections of their own make no network call at all.
TEST_F(HostileInputTest, NetworkDescriptionsOpenNoSocket) {
    if (testsupport::kSanitized) GTEST_SKIP() << "LeakSanitizer cannot run under strace's ptrace";
    ASSERT_EQ(testsupport::runCommand({"sh", "-c", "command -v strace"}).exitStatus, 0)
        << "strace is needed (scripts/setup.sh installs it)";
    for (const char* name : {"stream.sdp", "sdp/x.mp4", "manifest.mpd", "mpd/x.mp4"}) {
        SCOPED_TRACE(name);
        const std::string trace = path("network.trace");
        // strace -f follows child processes and threads, -e trace=network records only socket
        // calls, and -qq suppresses attach and exit messages. The calls go to the trace file.
        const auto r = testsupport::runCommand({"timeout", "60", "strace", "-f", "-qq", "-e", "trace=network", "-o", trace,
                                                ZELM_BINARY, "-t", path(name), "-r", path("ref.mp4"), "-o",
                                                path("network.csv")});
        // Each description is refused with status 1, as in the failing cases above.
        EXPECT_EQ(r.exitStatus, 1) << r.err;
        const std::string calls = testsupport::readFile(trace);
        fs::remove(trace);
        // The log's local socket is the only one a run may open.
        EXPECT_EQ(calls.find("AF_INET"), std::string::npos) << calls;
        // Without this check, an empty trace would pass the AF_INET check above.
        EXPECT_NE(calls.find("socket(AF_UNIX"), std::string::npos) << "the trace saw no call at all";
        // The refused run must not leave a results file behind.
        EXPECT_FALSE(fs::exists(path("network.csv")));
    }
}

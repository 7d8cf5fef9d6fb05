// A run that fails logs its message once and prints it once, wherever the failure was found:
// an input check in an analyzer's construction, the analysis on its thread, or the run itself.
#include <algorithm>
#include <functional>
#include <new>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/Logger.h"
#include "cli/BackgroundAnalysis.h"
#include "cli/CommandLineParser.h"
#include "cli/CommandTree.h"
#include "tests/support/TestSupport.h"

namespace {

using testsupport::runFfmpeg;

// The lines `work` logs at error level; what it prints on standard output is dropped.
std::vector<std::string> errorsLoggedBy(const std::function<void()>& work) {
    std::vector<std::string> errors;
    logger().setSink([&](LogLevel level, const std::string& line) {
        if (level == LogLevel::Error) errors.push_back(line);
    });
    testing::internal::CaptureStdout();
    work();
    testing::internal::GetCapturedStdout();
    logger().setSink(nullptr);
    return errors;
}

class FailureLoggedOnceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = new testsupport::TempDir();
        const auto make = [](const std::string& size, int rate, const std::string& name) {
            runFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=" + size + ":rate=" + std::to_string(rate) + ",format=yuv420p",
                       "-frames:v", "4", "-c:v", "libx264", "-qp", "0", path(name)});
        };
        make("320x240", 30, "ref.mp4");
        make("320x240", 25, "test25.mp4");
        make("640x360", 30, "wide.mp4");
        make("640x360", 25, "wide25.mp4");
        runFfmpeg({"-i", path("ref.mp4"), "-frames:v", "1", path("test.png")});
    }
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
    }
    static std::string path(const std::string& name) { return (*dir / name).string(); }

    static testsupport::TempDir* dir;
};

testsupport::TempDir* FailureLoggedOnceTest::dir = nullptr;

TEST_F(FailureLoggedOnceTest, EachFailureOnceInTheLogAndOnceOnStandardError) {
    struct Case {
        std::vector<std::string> arguments;
        std::string message;
    };
    const std::string hint = ". Use --force to bypass this check.";
    const std::vector<Case> cases{
        // Refused by the standard analyzer's input checks.
        {{"standard", "-t", path("test25.mp4"), "-r", path("ref.mp4"), "-o", path("a.csv")},
         "Frame rate mismatch. Test is 25.0, Reference is 30.0" + hint},
        // Reported by the standard analysis and thrown by the run.
        {{"standard", "-t", path("test.png"), "-r", path("ref.mp4"), "-m", "PSNR", "-f", "-o", path("b.csv")},
         "Images can not be compared to videos"},
        // Refused by the spatial analyzer before its GPU objects exist.
        {{"spatial", "-t", path("ref.mp4"), "-r", path("ref.mp4"), "-o", path("c.csv")},
         "Invalid test resolution, 320x240. Valid range is 360x360 to 8640x8640."},
        // Refused by the spatial analyzer's input checks.
        {{"spatial", "-t", path("wide25.mp4"), "-r", path("wide.mp4"), "-o", path("d.csv")},
         "Frame rate mismatch. Test is 25.0, Reference is 30.0" + hint},
        // Refused by the run before any input is opened.
        {{"standard", "-t", path("ref.mp4"), "-r", path("ref.mp4"), "-o", path("no/such/dir/e.csv")},
         "Failed to create results file: " + path("no/such/dir/e.csv") + " (No such file or directory)"},
    };
    const CommandNode root = makeCommandTree();
    for (const Case& c : cases) {
        std::ostringstream out, err;
        int status = 0;
        const std::vector<std::string> errors =
            errorsLoggedBy([&] { status = runCommandLine(root, c.arguments, out, err); });

        EXPECT_EQ(status, 1) << c.message;
        EXPECT_EQ(err.str(), "Error: " + c.message + "\n");
        EXPECT_EQ(std::count(errors.begin(), errors.end(), c.message), 1) << c.message;
    }
}

// The analysis thread turns what its work threw into the outcome: an error already logged by
// its thrower is not logged again, any other is logged there.
TEST(BackgroundAnalysisFailure, EachFailureOfTheWorkLoggedOnce) {
    struct Case {
        std::function<AnalysisOutcome()> work;
        std::string message;
    };
    const std::vector<Case> cases{
        {[]() -> AnalysisOutcome { logAndThrow("Failed to decode video in a.mp4"); },
         "Failed to decode video in a.mp4"},
        {[] { return loggedFailure("Temporal pooling failed"); }, "Temporal pooling failed"},
        {[]() -> AnalysisOutcome { throw std::bad_alloc(); }, "Out of memory while analysing the frames."},
        {[]() -> AnalysisOutcome { throw std::runtime_error("A broken kernel"); }, "A broken kernel"},
        {[]() -> AnalysisOutcome { throw 42; }, "The analysis failed."},
    };
    const AnalysisProgress progress;
    for (const Case& c : cases) {
        AnalysisOutcome outcome;
        const std::vector<std::string> errors = errorsLoggedBy(
            [&] { outcome = runWithProgressLine(c.work, [&]() -> const AnalysisProgress& { return progress; }); });

        EXPECT_FALSE(outcome.ok) << c.message;
        EXPECT_EQ(outcome.message, c.message);
        EXPECT_EQ(errors, std::vector<std::string>{c.message});
    }
}

} // namespace

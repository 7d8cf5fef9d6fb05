/*
 * Tests the analysis progress line in four ways. It checks the line's text at rounding and
 * non-finite edges, and printing in place with a leading carriage return. It also checks the
 * percentage and speed that AnalysisProgress keeps through update and restart, and reads from one
 * thread while another thread updates. captured collects whatever a print call writes, using a
 * POSIX memory stream.
 */
#include "analysis/AnalysisProgress.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace {

// What a print call wrote, read back through a memory stream.
template <class Print>
std::string captured(Print print) {
    char* buffer = nullptr;
    size_t size = 0;
    // open_memstream grows the buffer as it is written. The buffer and size are read only after
    // fclose has flushed them, and then the buffer is freed here.
    std::FILE* out = open_memstream(&buffer, &size);
    print(out);
    std::fclose(out);
    std::string text(buffer, size);
    std::free(buffer);
    return text;
}

TEST(AnalysisProgress, LineTexts) {
    struct Case {
        double progress, speed;
        const char* expected;
    };
    // The percentage is rounded to a whole number and capped at 100: 99.6 shows 100, 99.4 shows 99
    // and 100.4 shows 100. NaN and infinity also show 100. The speed has two decimals in six
    // characters, so 1234.50 makes the line one character wider.
    for (const Case& c : {Case{45.2, 23.1, "Progress:  45% ( 23.10 fps)"},
                          Case{100.4, 25.0, "Progress: 100% ( 25.00 fps)"},
                          Case{99.6, 25.0, "Progress: 100% ( 25.00 fps)"},
                          Case{99.4, 25.0, "Progress:  99% ( 25.00 fps)"},
                          Case{0.0, 0.0, "Progress:   0% (  0.00 fps)"},
                          Case{10.0, 1234.5, "Progress:  10% (1234.50 fps)"},
                          Case{NAN, 3.0, "Progress: 100% (  3.00 fps)"},
                          Case{INFINITY, 3.0, "Progress: 100% (  3.00 fps)"}}) {
        EXPECT_EQ(progressLineText(c.progress, c.speed), c.expected) << c.progress << " " << c.speed;
    }
}

TEST(AnalysisProgress, PrintsInPlaceAndClears) {
    AnalysisProgress fresh(250.0);
    EXPECT_EQ(captured([&](std::FILE* out) { fresh.printProgress(out); }), "\rProgress:   0% (  0.00 fps)");
    EXPECT_EQ(captured([&](std::FILE* out) {
                  fresh.printProgress(out);
                  fresh.printProgress(out);
              }),
              "\rProgress:   0% (  0.00 fps)\rProgress:   0% (  0.00 fps)");
    // Thirty spaces between two carriage returns cover the 27 characters of a line whose speed is
    // below 1000 fps.
    EXPECT_EQ(captured([](std::FILE* out) { clearProgressLine(out); }), "\r" + std::string(30, ' ') + "\r");
}

TEST(AnalysisProgress, UpdatesPercentageAndSpeed) {
    AnalysisProgress record(4.0);
    EXPECT_EQ(record.numOfFrames(), 4.0);
    EXPECT_EQ(record.speed(), 0.0);
    // Before any update the speed is 0 and the clock has not moved since the start.
    EXPECT_EQ(record.startTime(), record.currentTime());
    // The short sleep makes the elapsed time nonzero, so the speed after the update is positive
    // and finite.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    record.update(1.0);
    EXPECT_EQ(record.numOfProcessedFrames(), 1.0);
    // One of four frames: 1 / 4 × 100 = 25.
    EXPECT_EQ(record.progress(), 25.0);
    EXPECT_GT(record.speed(), 0.0);
    EXPECT_TRUE(std::isfinite(record.speed()));
    EXPECT_GE(record.currentTime(), record.startTime());
    record.update(5.0);
    // Five of four frames: 5 / 4 × 100 = 125.
    EXPECT_EQ(record.progress(), 125.0);  // may pass 100; only the line caps it

    record.restart(10.0);
    EXPECT_EQ(record.progress(), 0.0);
    EXPECT_EQ(record.speed(), 0.0);
    EXPECT_EQ(record.numOfProcessedFrames(), 0.0);
    EXPECT_EQ(record.numOfFrames(), 10.0);

    // No expected frames: the percentage is not a number and the line shows 100.
    AnalysisProgress empty(0.0);
    empty.update(0.0);
    EXPECT_EQ(progressLineText(empty.progress(), 0.0), "Progress: 100% (  0.00 fps)");
}

TEST(AnalysisProgress, ReadsWhileAnotherThreadWrites) {
    AnalysisProgress record(1000.0);
    // The writer restarts three times and counts each run up to 1000. Meanwhile the reader must
    // never see a percentage outside 0..100 or a negative speed, even during a restart.
    std::thread writer([&] {
        for (int run = 0; run < 3; ++run) {
            record.restart(1000.0);
            for (int i = 1; i <= 1000; ++i) record.update(i);
        }
    });
    for (int i = 0; i < 2000; ++i) {
        const double p = record.progress();
        ASSERT_GE(p, 0.0);
        ASSERT_LE(p, 100.0);
        ASSERT_GE(record.speed(), 0.0);
    }
    writer.join();
    // After the join, the last update was 1000 of 1000, which gives 100.
    EXPECT_EQ(record.progress(), 100.0);
}

}  // namespace

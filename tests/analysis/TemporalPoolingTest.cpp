/*
 * Checks TemporalPooling and pooledCount against hand-worked numbers. It covers how a segment
 * duration and frame rate become a frame count, and how a score list is cut into consecutive
 * segments that each pool to one value and write one log line. It also checks how many scores the
 * 10 % and 90 % pools take, and what each algorithm returns, including with NaN scores and when
 * lower scores are better. LogCapture routes the global logger into a vector so tests can read or
 * silence it, and poolOne puts every score into a single segment so that one algorithm can be
 * checked on its own.
 */
#include "analysis/TemporalPooling.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/Logger.h"
#include "base/VQError.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Captures the logger's lines for the life of the object.
class LogCapture {
public:
    LogCapture() {
        logger().setSink([this](LogLevel, const std::string& line) { lines.push_back(line); });
    }
    // Sets the sink to null whatever it was before, so if a nested capture ends first it also ends
    // the outer one.
    ~LogCapture() { logger().setSink(nullptr); }
    std::vector<std::string> lines;
};

TEST(TemporalPooling, FramesPerSegmentRoundsHalvesAwayAndIsAtLeastOne) {
    struct Case {
        double duration, framerate;
        int64_t expected;
    };
    // The frame count is duration times frame rate, rounded half away from zero and never below 1.
    // For example, 6 × 29.97 = 179.82 gives 180, 0.5 × 3 = 1.5 gives 2 and 0.5 × 5 = 2.5 gives 3.
    // Both 0.5 × 0.9 = 0.45 and 6 × 0 = 0 round to 0 and are raised to 1.
    for (const Case& c : {Case{6.0, 29.97, 180}, Case{6.0, 23.976, 144}, Case{6.0, 25.0, 150}, Case{6.0, 59.94, 360},
                          Case{0.5, 24.0, 12}, Case{6.0, 0.0, 1}, Case{0.5, 3.0, 2}, Case{0.5, 5.0, 3},
                          Case{0.5, 0.9, 1}, Case{60.0, 120.0, 7200}}) {
        EXPECT_EQ(TemporalPooling(PoolingAlgorithm::arithmeticMean, c.duration, c.framerate).framesPerSegment(),
                  c.expected)
            << c.duration << " s at " << c.framerate;
    }
    // Silences the lines that the failing constructions log.
    LogCapture quiet;
    // Infinite and NaN rates throw, and so does 60 × 1e300, a product far past the int64 range.
    EXPECT_THROW(TemporalPooling(PoolingAlgorithm::arithmeticMean, 6.0, INFINITY), VQError);
    EXPECT_THROW(TemporalPooling(PoolingAlgorithm::arithmeticMean, 6.0, kNaN), VQError);
    EXPECT_THROW(TemporalPooling(PoolingAlgorithm::arithmeticMean, 60.0, 1e300), VQError);
}

TEST(TemporalPooling, CutsSegmentsAndLogsEach) {
    LogCapture log;
    // 1 s at 4 fps is 4 frames a segment, so ten scores split into 1–4, 5–8 and a short tail 9–10,
    // averaging 2.5, 6.5 and 9.5. Each segment's log line gives its own length and its inclusive
    // frame bounds.
    TemporalPooling pooling(PoolingAlgorithm::arithmeticMean, 1.0, 4.0);
    const std::vector<double> scores{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    EXPECT_EQ(pooling.pool(scores, false), (std::vector<double>{2.5, 6.5, 9.5}));
    ASSERT_EQ(log.lines.size(), 3u);
    EXPECT_NE(log.lines[0].find("Temporal Pooling: Segment Length: 4.000000, Start Frame: 0, End Frame: 3"),
              std::string::npos)
        << log.lines[0];
    EXPECT_NE(log.lines[1].find("Temporal Pooling: Segment Length: 4.000000, Start Frame: 4, End Frame: 7"),
              std::string::npos);
    EXPECT_NE(log.lines[2].find("Temporal Pooling: Segment Length: 2.000000, Start Frame: 8, End Frame: 9"),
              std::string::npos);

    log.lines.clear();
    // Three scores against a 180-frame segment still give one segment, holding only the scores
    // present.
    TemporalPooling long_(PoolingAlgorithm::arithmeticMean, 6.0, 30.0);
    EXPECT_EQ(long_.pool({3, 4, 5}, false), (std::vector<double>{4.0}));
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_NE(log.lines[0].find("Segment Length: 3.000000, Start Frame: 0, End Frame: 2"), std::string::npos);

    log.lines.clear();
    // An empty score list gives no segments and logs nothing.
    EXPECT_TRUE(pooling.pool({}, false).empty());
    EXPECT_TRUE(log.lines.empty());

    // Exactly whole segments: no empty one at the end.
    EXPECT_EQ(pooling.pool({1, 1, 1, 1, 2, 2, 2, 2}, false).size(), 2u);
}

TEST(TemporalPooling, KTable) {
    struct Case {
        int64_t c, k10, k90;
    };
    // The count is c × p rounded half away from zero, at least 1. So 15 × 0.1 = 1.5 gives 2, 25 ×
    // 0.9 = 22.5 gives 23, 6 × 0.9 = 5.4 gives 5, and 1 × 0.1 = 0.1 gives 1.
    for (const Case& c : {Case{1, 1, 1}, Case{5, 1, 5}, Case{6, 1, 5}, Case{10, 1, 9}, Case{15, 2, 14},
                          Case{25, 3, 23}, Case{150, 15, 135}, Case{180, 18, 162}}) {
        EXPECT_EQ(pooledCount(c.c, 0.1), c.k10) << c.c;
        EXPECT_EQ(pooledCount(c.c, 0.9), c.k90) << c.c;
    }
}

// A 1 s duration with the frame rate set to the score count makes the segment exactly as long as
// the list. If pooling yields nothing, the size check has already failed and NaN is returned.
double poolOne(PoolingAlgorithm algorithm, const std::vector<double>& scores, bool lowerIsBetter) {
    LogCapture quiet;
    // One segment holds every score.
    const auto pooled = TemporalPooling(algorithm, 1.0, static_cast<double>(scores.size())).pool(scores, lowerIsBetter);
    EXPECT_EQ(pooled.size(), 1u);
    return pooled.empty() ? kNaN : pooled[0];
}

TEST(TemporalPooling, Algorithms) {
    using enum PoolingAlgorithm;
    // 15 scores, shuffled: 2 averaged for 10 %, 14 for 90 %.
    const std::vector<double> fifteen{8, 3, 15, 1, 12, 6, 10, 2, 14, 5, 9, 13, 4, 11, 7};
    struct Case {
        PoolingAlgorithm algorithm;
        std::vector<double> scores;
        bool lowerIsBetter;
        double expected;
    };
    // The harmonic mean of 1..4 is 4 / (1 + 1/2 + 1/3 + 1/4) = 1.92, and any zero score makes the
    // harmonic mean 0.
    const Case cases[] = {
        {arithmeticMean, {1, 2, 3, 4}, false, 2.5},
        {harmonicMean, {1, 2, 3, 4}, false, 1.92},
        {worst10, fifteen, false, 1.5},
        {best10, fifteen, false, 14.5},
        {worst90, fifteen, false, 105.0 / 14.0},   // 1..14
        {best90, fifteen, false, 119.0 / 14.0},    // 2..15
        // For MSE high is bad: the sides swap.
        {worst10, fifteen, true, 14.5},
        {best10, fifteen, true, 1.5},
        {worst90, fifteen, true, 119.0 / 14.0},
        {best90, fifteen, true, 105.0 / 14.0},
        {harmonicMean, {4, 0, 2}, false, 0.0},
        {harmonicMean, {0}, false, 0.0},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(poolOne(c.algorithm, c.scores, c.lowerIsBetter), c.expected, 1e-12)
            << rawValue(c.algorithm) << " lowerIsBetter=" << c.lowerIsBetter;
    }
    // A single score pools to itself under every algorithm and either direction, since every pool
    // takes at least one score.
    for (PoolingAlgorithm a : allCases<PoolingAlgorithm>()) {
        for (bool lower : {false, true}) EXPECT_EQ(poolOne(a, {3.25}, lower), 3.25) << rawValue(a);
    }
}

TEST(TemporalPooling, NaNRanksAsTheWorstScore) {
    using enum PoolingAlgorithm;
    // Ten scores give a 10 % pool of one and a 90 % pool of nine. With higher better, best90 takes
    // 1..9 and leaves the NaN out: 45 / 9 = 5.
    std::vector<double> scores{4, 5, kNaN, 3, 2, 1, 6, 7, 8, 9};
    // Higher is better: NaN is among the lowest, so the worst tenth shows it.
    EXPECT_TRUE(std::isnan(poolOne(worst10, scores, false)));
    EXPECT_EQ(poolOne(best10, scores, false), 9.0);
    EXPECT_NEAR(poolOne(best90, scores, false), 45.0 / 9.0, 1e-12);
    // Lower is better: NaN is among the highest.
    EXPECT_TRUE(std::isnan(poolOne(worst10, scores, true)));
    EXPECT_EQ(poolOne(best10, scores, true), 1.0);
    // The plain mean carries the NaN through.
    EXPECT_TRUE(std::isnan(poolOne(arithmeticMean, scores, false)));

    // Many NaNs mixed in must not upset the sort.
    std::vector<double> mixed, numbers;
    // Every third entry is NaN, 667 of the 2000. The pool size is still 10 % of all 2000 entries,
    // 200, and those are taken from the 1333 numbers.
    for (int i = 0; i < 2000; ++i) {
        mixed.push_back(i % 3 == 0 ? kNaN : static_cast<double>((i * 37) % 101));
        if (i % 3 != 0) numbers.push_back(mixed.back());
    }
    std::sort(numbers.begin(), numbers.end());
    double lowest = 0.0, highest = 0.0;
    for (size_t i = 0; i < 200; ++i) {
        lowest += numbers[i];
        highest += numbers[numbers.size() - 1 - i];
    }
    // EXPECT_EQ demands that the pool equal the mean of the sorted extremes exactly.
    EXPECT_EQ(poolOne(best10, mixed, false), highest / 200.0);
    EXPECT_EQ(poolOne(best10, mixed, true), lowest / 200.0);
}

}  // namespace

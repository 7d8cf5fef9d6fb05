/*
 * Tests BDetector, which measures the black borders of a single-channel float frame, and
 * scanBlackBorders, which turns row and column values into counts. A line counts as black when its
 * mean is at most 0.004, and that includes NaN and negative values. Counting stops at the first
 * non-black line from each edge, and each side stops at 20 % of its dimension, rounded up. Table
 * cases build frames with bars of chosen size and value; the other tests fix the exact threshold,
 * one-line frames, size checks and thread independence.
 */
#include "input/BDetector.h"

#include "gpu/WorkerThreads.h"

#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

struct Bars {
    uint64_t top = 0, bottom = 0, left = 0, right = 0;
};

// A mid-grey picture with black bars; `barValue` lets a bar be near-black or NaN.
gpu::TexturePtr framed(const gpu::DevicePtr& device, uint64_t width, uint64_t height, Bars bars,
                       float barValue = 0.0f) {
    auto t = device->newTexture(gpu::PixelFormat::R32Float, width, height);
    for (uint64_t y = 0; y < height; ++y) {
        float* row = t->row<float>(y);
        for (uint64_t x = 0; x < width; ++x) {
            // Bottom and right bars count from the far edge: bars.bottom = 11 blackens rows 229 to
            // 239 of 240.
            const bool bar = y < bars.top || y >= height - bars.bottom || x < bars.left || x >= width - bars.right;
            row[x] = bar ? barValue : 0.5f;
        }
    }
    return t;
}

struct BorderCase {
    const char* name;
    uint64_t width, height;
    Bars bars;
    float barValue;
    BlackBorders expected;
};

class BDetectorBorders : public ::testing::TestWithParam<BorderCase> {};

TEST_P(BDetectorBorders, CountsBlackLinesAtEachEdge) {
    const BorderCase& c = GetParam();
    auto device = gpu::Device::createSystemDefault();
    BDetector detector(device, static_cast<int64_t>(c.width), static_cast<int64_t>(c.height));
    // The detector is built for one frame size, then measures the frame made with the case's bars.
    EXPECT_EQ(detector.detectBorders(*framed(device, c.width, c.height, c.bars, c.barValue)), c.expected) << c.name;
}

// The limits are 48 of 240, 64 of 320, 116 for 576 (115.2 rounded up) and 217 for 1081. In
// nanRows, 11 NaN rows make every column's mean NaN, so left and right both run to 64.
INSTANTIATE_TEST_SUITE_P(
    Table, BDetectorBorders,
    ::testing::Values(
        BorderCase{"none", 320, 240, {}, 0.0f, {320, 240, 0, 0, 0, 0}},
        BorderCase{"letterbox1", 320, 240, {1, 1, 0, 0}, 0.0f, {320, 240, 1, 1, 0, 0}},
        BorderCase{"letterbox10", 320, 240, {10, 10, 0, 0}, 0.0f, {320, 240, 10, 10, 0, 0}},
        BorderCase{"letterbox11", 320, 240, {11, 0, 0, 0}, 0.0f, {320, 240, 11, 0, 0, 0}},
        BorderCase{"pillarbox1", 320, 240, {0, 0, 1, 1}, 0.0f, {320, 240, 0, 0, 1, 1}},
        BorderCase{"pillarbox10", 320, 240, {0, 0, 10, 10}, 0.0f, {320, 240, 0, 0, 10, 10}},
        BorderCase{"pillarbox11", 320, 240, {0, 0, 0, 11}, 0.0f, {320, 240, 0, 0, 0, 11}},
        BorderCase{"mixed", 320, 240, {1, 10, 11, 0}, 0.0f, {320, 240, 1, 10, 11, 0}},
        BorderCase{"hd140", 1920, 1080, {140, 140, 0, 0}, 0.0f, {1920, 1080, 140, 140, 0, 0}},
        // Each side stops at 20 % of the dimension (the smallest whole number not below it).
        BorderCase{"blackHd", 1920, 1080, {1080, 0, 0, 0}, 0.0f, {1920, 1080, 216, 216, 384, 384}},
        BorderCase{"black576", 720, 576, {576, 0, 0, 0}, 0.0f, {720, 576, 116, 116, 144, 144}},
        BorderCase{"black1081", 1920, 1081, {1081, 0, 0, 0}, 0.0f, {1920, 1081, 217, 217, 384, 384}},
        BorderCase{"barsPastLimit", 320, 240, {100, 0, 0, 100}, 0.0f, {320, 240, 48, 0, 0, 64}},
        // Near-black counts up to a mean of 0.004. A NaN line counts as black, and makes every
        // line across it NaN, so those count as black too, up to their limit.
        BorderCase{"nearBlack", 320, 240, {10, 0, 10, 0}, 0.003f, {320, 240, 10, 0, 10, 0}},
        BorderCase{"darkGrey", 320, 240, {10, 0, 10, 0}, 0.005f, {320, 240, 0, 0, 0, 0}},
        BorderCase{"nanRows", 320, 240, {0, 11, 0, 0}, kNaN, {320, 240, 0, 11, 64, 64}},
        BorderCase{"nanColumns", 320, 240, {0, 0, 1, 0}, kNaN, {320, 240, 48, 48, 1, 0}},
        BorderCase{"belowBlack", 320, 240, {10, 10, 0, 0}, -0.06f, {320, 240, 10, 10, 0, 0}}));

TEST(BDetector, BandInTheMiddleIsNotABorder) {
    auto device = gpu::Device::createSystemDefault();
    auto frame = framed(device, 320, 240, {});
    // Rows 100 to 139 are black, but counting from either edge meets grey first, so nothing
    // counts.
    for (uint64_t y = 100; y < 140; ++y) {
        for (uint64_t x = 0; x < 320; ++x) frame->row<float>(y)[x] = 0.0f;
    }
    BDetector detector(device, 320, 240);
    EXPECT_EQ(detector.detectBorders(*frame), (BlackBorders{320, 240, 0, 0, 0, 0}));
}

TEST(BDetector, ThresholdIsInclusiveAndOneFloatStepAboveStops) {
    // 100 columns: the row threshold is 100 x 0.004 in float.
    const float threshold = 100.0f * 0.004f;
    std::vector<float> columns(100, 50.0f);
    std::vector<float> rows(50, 50.0f);
    // Rows 0 and 1 sit exactly at the threshold and count. Row 2 is one float step above it, which
    // ends the top count at 2.
    rows[0] = threshold;
    rows[1] = threshold;
    rows[2] = std::nextafter(threshold, INFINITY);
    // From the bottom, the NaN, 0 and -1 rows all count, and row 46 at 50 stops the count at 3.
    rows[49] = kNaN;
    rows[48] = 0.0f;
    rows[47] = -1.0f;
    const BlackBorders b = scanBlackBorders(rows, columns);
    EXPECT_EQ(b.top, 2.0f);
    EXPECT_EQ(b.bottom, 3.0f);
    EXPECT_EQ(b.left, 0.0f);
    EXPECT_EQ(b.width, 100.0f);
    EXPECT_EQ(b.height, 50.0f);
}

TEST(BDetector, OneLineFrameCountsForBothSides) {
    const std::vector<float> row{0.0f};
    const std::vector<float> columns(10, 0.0f);
    // One row and ten columns give limits of 1 per side vertically (20 % of 1 rounded up) and 2
    // horizontally, so the single black row counts for both top and bottom.
    const BlackBorders b = scanBlackBorders(row, columns);
    EXPECT_EQ(b.top, 1.0f);
    EXPECT_EQ(b.bottom, 1.0f);
    EXPECT_EQ(b.left, 2.0f);
    EXPECT_EQ(b.right, 2.0f);
}

TEST(BDetector, RefusesFramesOfAnotherSize) {
    auto device = gpu::Device::createSystemDefault();
    BDetector detector(device, 320, 240);
    EXPECT_THROW(detector.detectBorders(*framed(device, 320, 241, {})), gpu::GpuError);
    EXPECT_THROW(detector.detectBorders(*framed(device, 160, 240, {})), gpu::GpuError);
    // A zero dimension is refused when the detector is built.
    EXPECT_THROW(BDetector(device, 0, 240), gpu::GpuError);
}

TEST(BDetector, SameCountsAtOneAndManyThreads) {
    auto device = gpu::Device::createSystemDefault();
    // Lines whose sums sit right at the threshold make any change in summation visible.
    auto frame = framed(device, 1920, 1080, {30, 20, 40, 0}, 0.004f);
    const int threads = gpu::workerThreadCount();
    BDetector detector(device, 1920, 1080);
    gpu::setWorkerThreadCount(1);
    const BlackBorders one = detector.detectBorders(*frame);
    // At least four threads make sure the second run really splits the work.
    gpu::setWorkerThreadCount(std::max(threads, 4));
    const BlackBorders many = detector.detectBorders(*frame);
    // Restores the run's thread count so that later tests are not affected.
    gpu::setWorkerThreadCount(threads);
    EXPECT_EQ(one, many);
}

}  // namespace

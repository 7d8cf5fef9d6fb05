/*
 * Tests ViewingConditions, which derives a display factor tdsf, a factor pdsf that follows the
 * viewing distance, the displayed and analysis sizes, and the scaling stages a frame needs. It
 * works from a video size, a display size, an optional explicit analysis size and a distance given
 * in display heights. A parameterised table checks the derived numbers. Further tests cover an
 * explicit analysis size, inputs that must throw, the stages that actually run on a frame, and how
 * a frame one line short is padded.
 */
#include "input/ViewingConditions.h"

#include <cmath>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "base/VQError.h"

namespace {

using Stages = ViewingConditions::Stages;

// The stage sets stagesFor can report: tds produces the displayed size, pds the analysis size, and
// os the explicit analysis size when one is given.
constexpr Stages kNone{};
constexpr Stages kTds{.tds = true};
constexpr Stages kPds{.pds = true};
constexpr Stages kTdsPds{.tds = true, .pds = true};
constexpr Stages kOs{.os = true};

// One table row: the inputs, then the expected factors, sizes and stage set.
struct SizeCase {
    int64_t videoWidth, videoHeight, displayWidth, displayHeight;
    double distance;
    double tdsf;
    int64_t displayedWidth, displayedHeight;
    double pdsf;
    int64_t analysisWidth, analysisHeight;
    Stages stages;  // for a frame of the coded size
};

// Prints a row in failure messages, for example "1920x1080 on 3840x2160 at 3H".
std::ostream& operator<<(std::ostream& os, const SizeCase& c) {
    return os << c.videoWidth << "x" << c.videoHeight << " on " << c.displayWidth << "x" << c.displayHeight << " at "
              << c.distance << "H";
}

class ViewingConditionsSizes : public ::testing::TestWithParam<SizeCase> {
protected:
    gpu::DevicePtr device = gpu::Device::createSystemDefault();
};

TEST_P(ViewingConditionsSizes, ComputesSizesFactorsAndStages) {
    const SizeCase& c = GetParam();
    // The two nullopts leave the analysis size to be computed.
    ViewingConditions vc(device, nullptr, c.videoWidth, c.videoHeight, c.displayWidth, c.displayHeight, std::nullopt,
                         std::nullopt, c.distance);
    EXPECT_NEAR(vc.tdsf(), c.tdsf, 5e-5);
    EXPECT_EQ(vc.displayWidthActual(), c.displayedWidth);
    EXPECT_EQ(vc.displayHeightActual(), c.displayedHeight);
    EXPECT_NEAR(vc.pdsf(), c.pdsf, 5e-5);
    EXPECT_EQ(vc.analysisWidth(), c.analysisWidth);
    EXPECT_EQ(vc.analysisHeight(), c.analysisHeight);
    // Without an explicit analysis size nothing is skipped and no os stage exists.
    EXPECT_FALSE(vc.skip());
    EXPECT_EQ(vc.os(), nullptr);
    EXPECT_EQ(vc.tds().outputWidth(), c.displayedWidth);
    EXPECT_EQ(vc.pds().outputHeight(), c.analysisHeight);
    // tds runs when tdsf is not 1; pds runs when the size reaching it (the displayed size after
    // tds, else the coded size) differs from the analysis size, so 1920 × 801 needs pds alone to
    // reach 802 lines.
    EXPECT_EQ(vc.stagesFor(c.videoWidth, c.videoHeight), c.stages);
    // Whatever a frame's size, the metrics only ever see the analysis size.
    EXPECT_FALSE(vc.stagesFor(c.videoWidth + 1, c.videoHeight) == kNone);
}

// tdsf is the smaller of displayWidth / videoWidth and displayHeight / videoHeight: 720 × 576 on
// 1920 × 1080 gives min(2.667, 1.875) = 1.875, displayed as 1350 × 1080. On landscape displays the
// rows fit pdsf = (3 / distance) × (1080 / display height), e.g. 2 × 1080 / 3384 = 0.6383; on
// portrait displays the displayed height takes the display height's place, e.g. 1080 / 608 =
// 1.7763. Sizes come out even: 607.5 becomes 608 and 1215 becomes 1216.
INSTANTIATE_TEST_SUITE_P(
    Table, ViewingConditionsSizes,
    ::testing::Values(
        SizeCase{1920, 1080, 1920, 1080, 3.0, 1.0, 1920, 1080, 1.0, 1920, 1080, kNone},
        SizeCase{3840, 2160, 1920, 1080, 3.0, 0.5, 1920, 1080, 1.0, 1920, 1080, kTds},
        SizeCase{1920, 1080, 3840, 2160, 3.0, 2.0, 3840, 2160, 0.5, 1920, 1080, kTdsPds},
        SizeCase{1280, 720, 1920, 1080, 1.5, 1.5, 1920, 1080, 2.0, 3840, 2160, kTdsPds},
        SizeCase{1920, 1080, 1920, 1080, 4.5, 1.0, 1920, 1080, 0.6667, 1280, 720, kPds},
        SizeCase{1920, 1080, 1920, 1080, 6.0, 1.0, 1920, 1080, 0.5, 960, 540, kPds},
        SizeCase{1920, 1080, 1080, 1920, 3.0, 0.5625, 1080, 608, 1.7763, 1918, 1080, kTdsPds},
        SizeCase{720, 576, 1920, 1080, 3.0, 1.875, 1350, 1080, 1.0, 1350, 1080, kTds},
        SizeCase{1920, 1080, 6016, 3384, 1.5, 3.1333, 6016, 3384, 0.6383, 3840, 2160, kTdsPds},
        // Odd coded sizes: sizes are made even, and a frame one line short is resampled.
        SizeCase{1920, 801, 1920, 1080, 3.0, 1.0, 1920, 802, 1.0, 1920, 802, kPds},
        SizeCase{1920, 801, 1920, 1080, 4.5, 1.0, 1920, 802, 0.6667, 1280, 534, kPds},
        SizeCase{2560, 1081, 2560, 1440, 3.0, 1.0, 2560, 1082, 0.75, 1920, 812, kPds},
        SizeCase{1921, 1081, 1920, 1080, 3.0, 0.99907, 1920, 1080, 1.0, 1920, 1080, kTds},
        // Portrait videos and portrait displays.
        SizeCase{1080, 1920, 1080, 1920, 3.0, 1.0, 1080, 1920, 0.5625, 608, 1080, kPds},
        SizeCase{3840, 2160, 2160, 3840, 3.0, 0.5625, 2160, 1216, 0.88816, 1918, 1080, kTdsPds},
        SizeCase{2160, 3840, 2160, 3840, 1.5, 1.0, 2160, 3840, 0.5625, 1216, 2160, kPds},
        SizeCase{1080, 1920, 1920, 1080, 3.0, 0.5625, 608, 1080, 1.0, 608, 1080, kTds},
        SizeCase{720, 480, 1440, 2560, 4.5, 2.0, 1440, 960, 0.75, 1080, 720, kTdsPds}));

TEST(ViewingConditions, ExplicitAnalysisSizeIsUsedUnchanged) {
    auto device = gpu::Device::createSystemDefault();
    ViewingConditions scaled(device, nullptr, 1920, 1080, 3840, 2160, 1280, 720, 3.0);
    // With both analysis dimensions given, skip() is true and an os stage scales the coded 1920 ×
    // 1080 straight to 1280 × 720, a factor of 2/3, whatever the display and distance.
    EXPECT_TRUE(scaled.skip());
    EXPECT_EQ(scaled.analysisWidth(), 1280);
    EXPECT_EQ(scaled.analysisHeight(), 720);
    ASSERT_NE(scaled.os(), nullptr);
    EXPECT_NEAR(scaled.os()->scaleTransform().scaleX, 2.0 / 3.0, 1e-12);
    EXPECT_NEAR(scaled.os()->scaleTransform().scaleY, 2.0 / 3.0, 1e-12);
    EXPECT_EQ(scaled.stagesFor(1920, 1080), kOs);
    // The display stages are still built.
    EXPECT_EQ(scaled.tds().outputWidth(), 3840);
    // pds still targets the computed size: 3840 × 0.5 = 1920 for a 2160-line display at 3H, not
    // the explicit 1280.
    EXPECT_EQ(scaled.pds().outputWidth(), 1920);

    ViewingConditions same(device, nullptr, 1920, 1080, 3840, 2160, 1920, 1080, 6.0);
    // An explicit size equal to the coded size needs no stage at all, even at 6H.
    EXPECT_EQ(same.stagesFor(1920, 1080), kNone);

    ViewingConditions odd(device, nullptr, 1920, 1080, 1920, 1080, 1281, 721, 3.0);
    // Explicit sizes keep odd values, while computed ones are made even.
    EXPECT_EQ(odd.analysisWidth(), 1281);
    EXPECT_EQ(odd.analysisHeight(), 721);

    // Only one of the two given: the computed size holds.
    ViewingConditions half(device, nullptr, 1920, 1080, 1920, 1080, 1280, std::nullopt, 6.0);
    EXPECT_FALSE(half.skip());
    // 960 is 1920 × 0.5, the factor for 6H on a 1080-line display.
    EXPECT_EQ(half.analysisWidth(), 960);
}

TEST(ViewingConditions, RefusesSizesAndDistancesThatGiveNoFactor) {
    auto device = gpu::Device::createSystemDefault();
    struct Bad {
        int64_t vw, vh, dw, dh;
        double distance;
    };
    // Zero or negative sizes, and distances that are zero, negative, NaN or infinite, must each
    // throw VQError.
    for (const Bad& b : {Bad{0, 1080, 1920, 1080, 3.0}, Bad{1920, -1, 1920, 1080, 3.0}, Bad{1920, 1080, 0, 1080, 3.0},
                         Bad{1920, 1080, 1920, 1080, 0.0}, Bad{1920, 1080, 1920, 1080, -3.0},
                         Bad{1920, 1080, 1920, 1080, std::nan("")}, Bad{1920, 1080, 1920, 1080, INFINITY}}) {
        EXPECT_THROW(ViewingConditions(device, nullptr, b.vw, b.vh, b.dw, b.dh, std::nullopt, std::nullopt,
                                       b.distance),
                     VQError)
            << b.vw << "x" << b.vh << " " << b.dw << "x" << b.dh << " " << b.distance;
    }
    // A zero explicit analysis width is refused with a different error type, gpu::GpuError.
    EXPECT_THROW(ViewingConditions(device, nullptr, 1920, 1080, 1920, 1080, 0, 720, 3.0), gpu::GpuError);
}

gpu::TexturePtr ramp(const gpu::DevicePtr& device, uint64_t width, uint64_t height) {
    auto t = device->newTexture(gpu::PixelFormat::R32Float, width, height);
    for (uint64_t y = 0; y < height; ++y) {
        // Values rise by 1/1024 per step along both axes, so every texel differs from its
        // neighbours.
        for (uint64_t x = 0; x < width; ++x) t->row<float>(y)[x] = static_cast<float>(x + y) / 1024.0f;
    }
    return t;
}

TEST(ViewingConditions, RunsTheSelectedStagesAndAlwaysGivesTheAnalysisSize) {
    auto device = gpu::Device::createSystemDefault();
    struct Case {
        int64_t vw, vh, dw, dh;
        double distance;
        std::optional<int64_t> aw, ah;
        uint64_t expectedWidth, expectedHeight;
        Stages ran;
    };
    // 640 × 360 on 3840 × 2160 is fitted by tdsf 6 to 3840 × 2160, then halved by pds at 3H to
    // 1920 × 1080; with explicit sizes only os runs, and nothing runs when they equal the frame.
    for (const Case& c : {Case{1920, 1080, 1920, 1080, 3.0, std::nullopt, std::nullopt, 1920, 1080, kNone},
                          Case{640, 360, 1920, 1080, 3.0, std::nullopt, std::nullopt, 1920, 1080, kTds},
                          Case{1920, 1080, 1920, 1080, 6.0, std::nullopt, std::nullopt, 960, 540, kPds},
                          Case{1920, 801, 1920, 1080, 3.0, std::nullopt, std::nullopt, 1920, 802, kPds},
                          Case{640, 360, 3840, 2160, 3.0, std::nullopt, std::nullopt, 1920, 1080, kTdsPds},
                          Case{320, 240, 1920, 1080, 3.0, 200, 100, 200, 100, kOs},
                          Case{320, 240, 1920, 1080, 3.0, 320, 240, 320, 240, kNone}}) {
        ViewingConditions vc(device, nullptr, c.vw, c.vh, c.dw, c.dh, c.aw, c.ah, c.distance);
        auto frame = ramp(device, static_cast<uint64_t>(c.vw), static_cast<uint64_t>(c.vh));
        auto out = vc.applyViewingConditions(frame);
        const std::string label = std::to_string(c.vw) + "x" + std::to_string(c.vh) + " on " +
                                  std::to_string(c.dw) + "x" + std::to_string(c.dh);
        EXPECT_EQ(out->width(), c.expectedWidth) << label;
        EXPECT_EQ(out->height(), c.expectedHeight) << label;
        // When no stage runs, the very texture passed in comes back.
        EXPECT_EQ(out == frame, c.ran == kNone) << label;
        // A stage counts as run once it has produced an output texture; os is null without an
        // explicit analysis size.
        const Stages ran{.tds = vc.tds().textureOut() != nullptr,
                         .pds = vc.pds().textureOut() != nullptr,
                         .os = vc.os() && vc.os()->textureOut()};
        EXPECT_EQ(ran, c.ran) << label;
    }
}

TEST(ViewingConditions, OddFrameKeepsItsLinesAndRepeatsTheLastOne) {
    auto device = gpu::Device::createSystemDefault();
    ViewingConditions vc(device, nullptr, 1920, 801, 1920, 1080, std::nullopt, std::nullopt, 3.0);
    ASSERT_EQ(vc.analysisHeight(), 802);
    auto frame = ramp(device, 1920, 801);
    auto out = vc.applyViewingConditions(frame);
    // The 801 input lines become the 802 analysis lines.
    ASSERT_EQ(out->height(), 802u);
    // A factor of 1 samples every line where it lies.
    for (uint64_t y = 0; y < 801; ++y) {
        for (uint64_t x = 0; x < 1920; ++x) ASSERT_NEAR(out->row<float>(y)[x], frame->row<float>(y)[x], 1e-6f);
    }
    // The added row 801 copies row 800.
    for (uint64_t x = 0; x < 1920; ++x) EXPECT_NEAR(out->row<float>(801)[x], frame->row<float>(800)[x], 1e-6f);
}

}  // namespace

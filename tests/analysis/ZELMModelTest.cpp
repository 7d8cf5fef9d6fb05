/*
 * Tests the ZELM frame model with no GPU. Each test fills a ZELMReadBack by hand with chosen map
 * means and passes it to zelmFrameResult with a frame size, a crop geometry, a frame rate and a
 * first-frame flag, then checks the features and scores it derives. zelmRawScore is also tested on
 * its own, for its centre point and for the direction in which each feature moves the score.
 * zelmCropGeometry is tested for the geometry it derives from border sizes. The helpers express
 * pixel counts as fractions of a 1024 × 1024 map, so the expected values can be exact.
 */
#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/ZELMModel.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr float kNaNf = std::numeric_limits<float>::quiet_NaN();

// 1024 × 1024 half-size maps make every count / N an exact float.
constexpr int64_t kSide = 1024;
// N is 1048576 pixels, the divisor that turns a pixel count into a map mean.
constexpr double kN = static_cast<double>(kSide * kSide);
// The first two entries match what zelmCropGeometry returns for a 1024 × 1024 frame, which is half
// of each side (the odd-size case below turns 1919 into 959.5). The zero border entries keep
// cropping out of tests where it does not matter.
constexpr CropGeometry kNoCrop{512.0f, 512.0f, 0.0f, 0.0f, 0.0f, 0.0f};

// Gives the map mean that a read-back would hold for this many set pixels. For example,
// fraction(1000) is 1000 / 1048576, which is exact in float because N is a power of two.
float fraction(double count) { return static_cast<float>(count / kN); }

// Read-back values of a frame with a full mask and the given quality-map statistics.
ZELMReadBack frame(float qmMean, float qmVariance) {
    ZELMReadBack values;
    values.smMean = 1.0f;
    values.qmMean = qmMean;
    values.qmVariance = qmVariance;
    return values;
}

} // namespace

TEST(ZELMModelTest, ModelIsCentredOnItsMeansAndGivesFiveWithoutDistortion) {
    using namespace zelm_model;
    // At the model means mu1 to mu5 the raw score equals bias to 1e-12, so each feature enters
    // relative to its mean.
    EXPECT_NEAR(zelmRawScore(mu1, mu2, mu3, mu4, mu5), bias, 1e-12);
    EXPECT_NEAR(zelmRawScore(1e-300, 0.0, 0.0, 0.0, 0.0), 5.0, 1e-3);
    // An exactly zero first feature gives exactly 5, even with the other four large. A near-zero
    // one (1e-300) only approaches 5.
    EXPECT_EQ(zelmRawScore(0.0, 15.0, 1.0, 1.0, 1.0), 5.0);
    // Motion masks distortion; every distortion feature lowers the score.
    const double base = zelmRawScore(0.05, 5.0, 0.01, 0.001, 0.001);
    EXPECT_GT(zelmRawScore(0.05, 6.0, 0.01, 0.001, 0.001), base);
    EXPECT_LT(zelmRawScore(0.06, 5.0, 0.01, 0.001, 0.001), base);
    EXPECT_LT(zelmRawScore(0.05, 5.0, 0.02, 0.001, 0.001), base);
    EXPECT_LT(zelmRawScore(0.05, 5.0, 0.01, 0.002, 0.001), base);
    EXPECT_LT(zelmRawScore(0.05, 5.0, 0.01, 0.001, 0.002), base);
}

TEST(ZELMModelTest, F1IsTheStandardDeviationOverTheMask) {
    // A 64 × 64 map, zero outside a 40 × 30 mask, against the direct masked deviation.
    const int64_t w = 64, h = 64;
    std::vector<double> qm(w * h, 0.0);
    double sum = 0.0, k = 0.0;
    for (int64_t y = 10; y < 40; ++y)
        for (int64_t x = 12; x < 52; ++x) {
            // The sine keeps every masked value between 0.01 and 0.03, so the masked pixels differ
            // from one another and from the zero background.
            qm[y * w + x] = 0.02 + 0.01 * std::sin(0.37 * static_cast<double>(x * y));
            sum += qm[y * w + x];
            k += 1.0;
        }
    const double maskedMean = sum / k;
    double maskedSquares = 0.0;
    for (int64_t y = 10; y < 40; ++y)
        for (int64_t x = 12; x < 52; ++x) maskedSquares += std::pow(qm[y * w + x] - maskedMean, 2);
    // The whole-map mean and the unbiased variance (divisor n − 1) are what the reductions read
    // back. The model has to recover the masked statistics from these and the mask fraction k / n
    // = 1200 / 4096.
    const double n = static_cast<double>(w * h);
    const double mean = sum / n;
    double squares = 0.0;
    for (double v : qm) squares += (v - mean) * (v - mean);

    ZELMReadBack values = frame(static_cast<float>(mean), static_cast<float>(squares / (n - 1.0)));
    values.smMean = static_cast<float>(k / n);
    const ZELMFrameResult r = zelmFrameResult(values, w, h, {32, 32, 10, 24, 12, 12}, 30.0, false);
    // f1 must equal the sample deviation over the 1200 masked pixels, with divisor k − 1 = 1199.
    // The tolerance allows for the float read-back values.
    EXPECT_NEAR(r.f1, std::sqrt(maskedSquares / (k - 1.0)), 1e-6);
    EXPECT_NEAR(r.f1MaskedMean, maskedMean, 1e-7);
}

TEST(ZELMModelTest, ZeroF1GivesFiveWhateverTheOtherFeatures) {
    struct Case {
        const char* name;
        float smMean, qmMean;
        double maskedMean;
    };
    const Case cases[] = {
        {"identical frames", 1.0f, 0.0f, 0.0},
        {"empty mask, zero map", 0.0f, 0.0f, 0.0},  // 0 / 0 reported as 0
        {"empty mask, non-zero map", 0.0f, 0.01f, std::numeric_limits<double>::infinity()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZELMReadBack values = frame(c.qmMean, 0.0f);
        values.smMean = c.smMean;
        // These blockiness and temporal means would change the score if f1 were non-zero. The
        // assertions below show they are still computed while the score stays at 5.
        values.finBlockinessMean = fraction(50000);
        values.horBlockinessMean = fraction(1000);
        values.horStrengthMean = fraction(10);
        values.f2Mean = 0.01f;
        const ZELMFrameResult r = zelmFrameResult(values, kSide, kSide, kNoCrop, 30.0, false);
        EXPECT_EQ(r.score, 5.0);
        EXPECT_EQ(r.rawScore, 5.0);
        EXPECT_EQ(r.f1, 0.0);
        EXPECT_EQ(r.f1MaskedMean, c.maskedMean);
        EXPECT_GT(r.finBlockiness, 0.0);  // still computed and returned
        // 0.01 is the strength mean over the horizontal blockiness mean: fraction(10) /
        // fraction(1000).
        EXPECT_DOUBLE_EQ(r.horBlockinessStrength, 0.01);
        EXPECT_GT(r.f2, 0.0);
    }
}

TEST(ZELMModelTest, TemporalFeatureIsScaledCappedAndZeroOnTheFirstFrame) {
    struct Case {
        float f2Mean;
        double framerate;
        bool first;
        double f2;
    };
    const Case cases[] = {
        {0.02f, 30.0, false, static_cast<double>(0.02f) * 255.0},
        {0.02f, 15.0, false, static_cast<double>(0.02f) * 255.0 * 0.5},
        {0.05f, 60.0, false, 15.0},  // 25.5 before the cap
        {0.05f, 60.0, true, 0.0},
        {0.5f, 30.0, true, 0.0},
    };
    for (const Case& c : cases) {
        ZELMReadBack values = frame(0.01f, 0.0001f);
        values.f2Mean = c.f2Mean;
        EXPECT_DOUBLE_EQ(zelmFrameResult(values, kSide, kSide, kNoCrop, c.framerate, c.first).f2, c.f2)
            << c.f2Mean << " at " << c.framerate << (c.first ? " (first)" : "");
    }
    ZELMReadBack values = frame(0.01f, 0.0001f);
    // A NaN temporal mean carries into f2 and the score. The first-frame rule still gives 0,
    // because it does not look at the mean.
    values.f2Mean = kNaNf;
    EXPECT_TRUE(std::isnan(zelmFrameResult(values, kSide, kSide, kNoCrop, 30.0, false).f2));
    EXPECT_TRUE(std::isnan(zelmFrameResult(values, kSide, kSide, kNoCrop, 30.0, false).score));
    EXPECT_EQ(zelmFrameResult(values, kSide, kSide, kNoCrop, 30.0, true).f2, 0.0);
}

TEST(ZELMModelTest, StrengthCapAppliesUpToFinBlockinessOfFiveTenThousandths) {
    // 100 × 100 pixels inside the crop values; 5 final-map pixels make exactly 0.0005.
    const CropGeometry crop{512.0f, 512.0f, 462.0f, 462.0f, 462.0f, 462.0f};
    struct Case {
        double finCount;
        double horStrength, verStrength;
        double expectedHor, expectedVer;
    };
    // The cap of 0.003 applies while finBlockiness is at most 0.0005. With 5 pixels (0.0005), 0.01
    // is capped but 0.002 is kept. With 0 pixels both are capped. With 6 pixels (0.0006) neither
    // 0.01 nor 0.004 is touched.
    const Case cases[] = {
        {5, 0.01, 0.002, 0.003, 0.002},
        {5, 0.003, 0.004, 0.003, 0.003},
        {0, 0.01, 0.01, 0.003, 0.003},
        {6, 0.01, 0.004, 0.01, 0.004},
    };
    for (const Case& c : cases) {
        ZELMReadBack values = frame(0.01f, 0.0001f);
        values.finBlockinessMean = fraction(c.finCount);
        values.horBlockinessMean = fraction(100);
        values.verBlockinessMean = fraction(100);
        // The strength sum is 100 × strength over 100 blockiness pixels, so the per-pixel strength
        // reads back as the case value.
        values.horStrengthMean = fraction(100 * c.horStrength);
        values.verStrengthMean = fraction(100 * c.verStrength);
        const ZELMFrameResult r = zelmFrameResult(values, kSide, kSide, crop, 30.0, false);
        // The count is divided by the 10000 pixels inside this crop, so 5 gives exactly 0.0005.
        EXPECT_EQ(r.finBlockiness, c.finCount / 10000.0);
        EXPECT_NEAR(r.horBlockinessStrength, c.expectedHor, 1e-9) << c.finCount;
        EXPECT_NEAR(r.verBlockinessStrength, c.expectedVer, 1e-9) << c.finCount;
    }
}

TEST(ZELMModelTest, EmptyBlockinessMapsGiveZeroOrInfiniteStrength) {
    ZELMReadBack values = frame(0.01f, 0.0001f);
    values.finBlockinessMean = fraction(1000);
    values.horBlockinessMean = 0.0f;
    values.horStrengthMean = 0.0f;                   // 0 / 0
    values.verBlockinessMean = fraction(0.4);        // rounds to no pixel
    values.verStrengthMean = fraction(1);            // x / 0
    const ZELMFrameResult r = zelmFrameResult(values, kSide, kSide, kNoCrop, 30.0, false);
    // Zero strength over zero pixels is reported as 0. Strength over a count that rounds to no
    // pixel (0.4) gives infinity. That infinity drives the raw score to −∞, and the clamp then
    // gives a score of 1.
    EXPECT_EQ(r.horBlockinessStrength, 0.0);
    EXPECT_EQ(r.verBlockinessStrength, std::numeric_limits<double>::infinity());
    EXPECT_EQ(r.rawScore, -std::numeric_limits<double>::infinity());
    EXPECT_EQ(r.score, 1.0);

    // NaN features become 0; a NaN area gives no blockiness.
    values.verStrengthMean = 0.0f;
    const ZELMFrameResult nanArea =
        zelmFrameResult(values, kSide, kSide, {512, 512, 0, 0, kNaNf, 0}, 30.0, false);
    EXPECT_EQ(nanArea.finBlockiness, 0.0);
    EXPECT_EQ(nanArea.verBlockinessStrength, 0.0);
}

TEST(ZELMModelTest, ScoreIsClampedToOneToFiveButRawScoreIsKept) {
    // Large distortion pushes the model below 1; strong motion with slight distortion above 5.
    ZELMReadBack low = frame(0.2f, 0.04f);
    // A finBlockiness mean of 0.2 is far above the cap threshold. Together with a large
    // quality-map mean and variance, it drives the raw score below 1.
    low.finBlockinessMean = 0.2f;
    const ZELMFrameResult bad = zelmFrameResult(low, kSide, kSide, kNoCrop, 30.0, false);
    EXPECT_LT(bad.rawScore, 1.0);
    EXPECT_EQ(bad.score, 1.0);

    ZELMReadBack high = frame(0.0001f, 0.0000001f);
    // Tiny quality-map statistics with f2 = 0.05 × 255 = 12.75 at 30 fps push the raw score above
    // 5.
    high.f2Mean = 0.05f;
    const ZELMFrameResult good = zelmFrameResult(high, kSide, kSide, kNoCrop, 30.0, false);
    EXPECT_GT(good.rawScore, 5.0);
    EXPECT_EQ(good.score, 5.0);

    ZELMReadBack middle = frame(0.05f, 0.002f);
    const ZELMFrameResult mid = zelmFrameResult(middle, kSide, kSide, kNoCrop, 30.0, false);
    EXPECT_EQ(mid.score, mid.rawScore);
    EXPECT_GT(mid.score, 1.0);
    EXPECT_LT(mid.score, 5.0);
}

TEST(ZELMModelTest, CropGeometryFromBlackBorders) {
    struct Case {
        float border;
        float crop;
    };
    // Each case is a border given in the third and sixth input positions, with the entries 2 and 5
    // it should produce: 0 gives 3, 10 gives 9, 216 gives 112. Entries 3 and 4 stay at 3 because
    // their inputs are zero.
    const Case cases[] = {{0, 3}, {1, 5}, {2, 5}, {3, 6}, {10, 9}, {11, 10}, {216, 112}};
    for (const Case& c : cases) {
        const CropGeometry g = zelmCropGeometry(1920, 1080, {1920, 1080, c.border, 0, 0, c.border});
        EXPECT_EQ(g[2], c.crop) << c.border;
        EXPECT_EQ(g[3], 3.0f);
        EXPECT_EQ(g[4], 3.0f);
        EXPECT_EQ(g[5], c.crop);
    }
    // A default geometry still gives half the frame size, and odd sizes keep the half pixel: 1919
    // / 2 = 959.5.
    const CropGeometry odd = zelmCropGeometry(1919, 1079, {});
    EXPECT_EQ(odd[0], 959.5f);
    EXPECT_EQ(odd[1], 539.5f);
}

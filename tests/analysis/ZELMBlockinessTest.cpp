/*
 * Tests ZELMBlockiness frame scores on float textures filled on the CPU. The inputs are identical
 * frames, flat frames whose level changes between calls, frames with a black border at the top,
 * block-averaged frames, and runs at two worker-thread counts. Some tests reuse one metric object
 * across frames, because the temporal feature f2 depends on the reference frame given in the
 * previous computeFrameScore call. The fixture supplies flat frames, moving textured frames and
 * their 8 × 8 block means, and hlgOfBT709 recomputes the expected transferred level by hand.
 */
#include "gpu/WorkerThreads.h"

#include <cmath>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/ZELMBlockiness.h"
#include "gpu/Library.h"

namespace {

struct ZELMBlockinessTest : ::testing::Test {
    gpu::DevicePtr device = gpu::Device::createSystemDefault();
    gpu::LibraryPtr library = gpu::Library::load(ZELM_KERNEL_LIBRARY);

    // Each call builds a fresh metric for one size, frame rate and transfer, with no previous
    // frame.
    std::unique_ptr<ZELMBlockiness> metric(int64_t w, int64_t h, double framerate = 30.0,
                                           TransferCharacteristics tc = TransferCharacteristics::BT709) {
        return std::make_unique<ZELMBlockiness>(device, library, w, h, tc, framerate);
    }

    // Writes the same value into every pixel of an R32Float texture, one row at a time.
    gpu::TexturePtr frame(int64_t w, int64_t h, float value) {
        auto t = device->newTexture(gpu::PixelFormat::R32Float, static_cast<uint64_t>(w), static_cast<uint64_t>(h));
        for (int64_t y = 0; y < h; ++y)
            for (int64_t x = 0; x < w; ++x) t->row<float>(y)[x] = value;
        return t;
    }

    // Textured content that moves with t: waves of several scales and a fixed grain.
    gpu::TexturePtr textured(int64_t w, int64_t h, int t) {
        auto f = frame(w, h, 0.0f);
        for (int64_t y = 0; y < h; ++y)
            for (int64_t x = 0; x < w; ++x) {
                const double u = static_cast<double>(x + 3 * t), v = static_cast<double>(y + t);
                // The grain hash uses only x and y, so the grain stays put while the waves shift 3
                // pixels per step in x and 1 in y.
                const uint32_t hash = static_cast<uint32_t>(x * 73856093) ^ static_cast<uint32_t>(y * 19349663);
                const double grain = static_cast<double>(hash % 1000) / 1000.0 - 0.5;
                f->row<float>(y)[x] = static_cast<float>(0.45 + 0.2 * std::sin(u * 0.031) * std::cos(v * 0.047) +
                                                         0.1 * std::sin(u * 0.21 + v * 0.13) + 0.02 * grain);
            }
        return f;
    }

    // The frame replaced by the means of its 8 × 8 blocks.
    gpu::TexturePtr blockAverages(const gpu::Texture& source) {
        // Edge blocks of a size not divisible by 8 average only the pixels inside the frame, since
        // count follows the clipped loops.
        const auto w = static_cast<int64_t>(source.width()), h = static_cast<int64_t>(source.height());
        auto out = frame(w, h, 0.0f);
        for (int64_t by = 0; by < h; by += 8)
            for (int64_t bx = 0; bx < w; bx += 8) {
                double sum = 0.0;
                int count = 0;
                for (int64_t y = by; y < std::min(by + 8, h); ++y)
                    for (int64_t x = bx; x < std::min(bx + 8, w); ++x, ++count) sum += source.row<float>(y)[x];
                for (int64_t y = by; y < std::min(by + 8, h); ++y)
                    for (int64_t x = bx; x < std::min(bx + 8, w); ++x)
                        out->row<float>(y)[x] = static_cast<float>(sum / count);
            }
        return out;
    }
};

// Lists all eight result fields in a fixed order, so runs can be compared as one byte array.
std::vector<double> fields(const ZELMFrameResult& r) {
    return {r.score, r.rawScore, r.f1, r.f1MaskedMean, r.f2, r.horBlockinessStrength, r.verBlockinessStrength,
            r.finBlockiness};
}

// Applies a 2.4 power, scales by 0.203 and takes the 1/1.2 root. It then applies the two-branch
// HLG curve: square root up to 1/12 and logarithmic above. For v = 1.0 this gives about 0.75.
double hlgOfBT709(double v) {
    const double e = std::pow(0.203 * std::pow(v, 2.4), 1.0 / 1.2);
    return e <= 1.0 / 12.0 ? std::sqrt(3.0 * e) : 0.17883277 * std::log(12.0 * e - 0.28466892) + 0.55991073;
}

} // namespace

TEST_F(ZELMBlockinessTest, IdenticalFramesScoreExactlyFiveWithNoDistortionFeatures) {
    // 161 × 91 covers sizes not divisible by 8 or by 2.
    for (auto [w, h] : {std::pair<int64_t, int64_t>{320, 180}, {161, 91}}) {
        auto zelm = metric(w, h);
        for (int t = 0; t < 4; ++t) {
            auto ref = textured(w, h, t), tst = textured(w, h, t);
            const ZELMFrameResult r = zelm->computeFrameScore(*tst, *ref);
            EXPECT_EQ(r.score, 5.0) << w << "x" << h << " frame " << t;
            EXPECT_EQ(r.rawScore, 5.0);
            EXPECT_EQ(r.f1, 0.0);
            EXPECT_EQ(r.finBlockiness, 0.0);
            EXPECT_EQ(r.horBlockinessStrength, 0.0);
            EXPECT_EQ(r.verBlockinessStrength, 0.0);
            // The first frame has no earlier reference, so f2 is 0. Later frames move, so the
            // reference changes and f2 is positive even though test equals reference.
            if (t == 0) EXPECT_EQ(r.f2, 0.0);
            else EXPECT_GT(r.f2, 0.0);
        }
    }
}

TEST_F(ZELMBlockinessTest, TemporalFeatureFollowsTheReferenceFromFrameToFrame) {
    auto zelm = metric(64, 48, 30.0);
    const float levels[] = {0.5f, 0.52f, 0.52f, 0.5f};
    // f2 is the HLG-domain change of the reference since the previous frame, times 255, taken
    // without sign. So 0.5 to 0.52 and 0.52 back to 0.5 give the same value, and a repeated level
    // gives 0.
    const double expected[] = {0.0, (hlgOfBT709(0.52) - hlgOfBT709(0.5)) * 255.0, 0.0,
                               (hlgOfBT709(0.52) - hlgOfBT709(0.5)) * 255.0};
    for (int i = 0; i < 4; ++i) {
        auto ref = frame(64, 48, levels[i]), tst = frame(64, 48, 0.3f);
        EXPECT_NEAR(zelm->computeFrameScore(*tst, *ref).f2, expected[i], 2e-3) << "frame " << i;
    }
    // The frame rate scales the feature; the cap holds it at 15.
    auto fast = metric(64, 48, 60.0);
    auto a = frame(64, 48, 0.2f), b = frame(64, 48, 0.9f), t = frame(64, 48, 0.5f);
    // The first call only primes the previous reference. The 0.2 to 0.9 jump at 60 fps then passes
    // the cap and reads exactly 15.
    fast->computeFrameScore(*t, *a);
    EXPECT_EQ(fast->computeFrameScore(*t, *b).f2, 15.0);
}

TEST_F(ZELMBlockinessTest, FramesAreConvertedToHLGInPlace) {
    auto zelm = metric(32, 16);
    auto ref = frame(32, 16, 1.0f), tst = frame(32, 16, -0.05f);
    // computeFrameScore rewrites both textures. The reference level 1.0 becomes hlgOfBT709(1.0) ≈
    // 0.75, and the negative test level is clamped to 0.
    zelm->computeFrameScore(*tst, *ref);
    EXPECT_NEAR(ref->row<float>(7)[9], 0.75f, 2e-4);
    EXPECT_EQ(tst->row<float>(7)[9], 0.0f);
}

TEST_F(ZELMBlockinessTest, TransferKernelAndParametersFollowTheInput) {
    struct Case {
        TransferCharacteristics tc;
        const char* kernel;
        float gamma;
    };
    using enum TransferCharacteristics;
    // Only SMPTE_428 raises gamma to 2.6. HLG, PQ and sRGB have kernels of their own, every other
    // case uses bt1886ToHLG, and lb 0 and lw 203 hold throughout.
    const Case cases[] = {{BT709, "bt1886ToHLG", 2.4f}, {HLG, "hlgToHLG", 2.4f},         {PQ, "pqToHLG", 2.4f},
                          {sRGB, "sRGBToHLG", 2.4f},    {SMPTE_428, "bt1886ToHLG", 2.6f}, {ITU_R_2020, "bt1886ToHLG", 2.4f},
                          {SMPTE_240M, "bt1886ToHLG", 2.4f}};
    for (const Case& c : cases) {
        auto zelm = metric(16, 16, 25.0, c.tc);
        EXPECT_STREQ(zelm->transferKernelName(), c.kernel);
        EXPECT_EQ(zelm->transferParameters().lb, 0.0f);
        EXPECT_EQ(zelm->transferParameters().lw, 203.0f);
        EXPECT_EQ(zelm->transferParameters().gamma, c.gamma);
    }
}

TEST_F(ZELMBlockinessTest, CropGeometryUsesTheMetricSize) {
    auto zelm = metric(1919, 1079);
    // The first two values are half of the 1919 × 1079 metric size: 959.5 and 539.5.
    const CropGeometry g = zelm->blockinessCropGeometry({1919, 1079, 0, 1, 10, 11});
    const CropGeometry expected{959.5f, 539.5f, 3.0f, 5.0f, 9.0f, 10.0f};
    EXPECT_EQ(g, expected);
}

TEST_F(ZELMBlockinessTest, MeasuresAreCroppedByTheReferencesBlackBorder) {
    // 22 black rows at the top of the reference crop 15 half-size rows (30 frame rows), so a
    // difference in frame rows 22 to 25 lies outside the measures; without the border, or
    // with the border only in the test, the crop is 3 half-size rows and it counts.
    const int64_t w = 320, h = 180;
    auto blacken = [](gpu::Texture& f) {
        for (uint64_t y = 0; y < 22; ++y)
            for (uint64_t x = 0; x < f.width(); ++x) f.row<float>(y)[x] = 0.0f;
    };
    auto disturb = [](gpu::Texture& f) {
        for (uint64_t y = 22; y < 26; ++y)
            for (uint64_t x = 0; x < f.width(); ++x) f.row<float>(y)[x] += (x % 3 == 0) ? 0.2f : -0.1f;
    };
    struct Case {
        const char* name;
        bool referenceBorder, testBorder;
        bool perfect;
    };
    const Case cases[] = {{"border in both", true, true, true},
                          {"no border", false, false, false},
                          {"border only in the test", false, true, false}};
    for (const Case& c : cases) {
        // Each case starts from identical textured frames, so any difference comes from the border
        // and the four disturbed rows.
        auto ref = textured(w, h, 0), tst = textured(w, h, 0);
        if (c.referenceBorder) blacken(*ref);
        if (c.testBorder) blacken(*tst);
        disturb(*tst);
        const ZELMFrameResult r = metric(w, h)->computeFrameScore(*tst, *ref);
        if (c.perfect) EXPECT_EQ(r.score, 5.0) << c.name;
        else EXPECT_LT(r.score, 5.0) << c.name;
        // f1 must be zero exactly when the disturbed rows fall outside the crop.
        EXPECT_EQ(r.f1 == 0.0, c.perfect) << c.name;
    }
}

TEST_F(ZELMBlockinessTest, BlockyTestFrameHasBlockinessAndScoresBelowFive) {
    auto zelm = metric(320, 180);
    auto ref = textured(320, 180, 0);
    // Replacing each 8 × 8 block by its mean makes steps along block boundaries, which raise f1,
    // the final blockiness and the strengths.
    auto tst = blockAverages(*ref);
    const ZELMFrameResult r = zelm->computeFrameScore(*tst, *ref);
    EXPECT_GT(r.f1, 0.0);
    EXPECT_GT(r.finBlockiness, 0.0);
    EXPECT_GT(r.horBlockinessStrength + r.verBlockinessStrength, 0.0);
    EXPECT_LT(r.score, 5.0);
}

TEST_F(ZELMBlockinessTest, ResultsDoNotDependOnTheThreadCount) {
    // The current count is saved here and restored after the runs, so later tests keep it.
    const int threads = gpu::workerThreadCount();
    std::vector<std::vector<double>> runs;
    // Runs once with one worker and once with at least four. Each run builds a new metric and
    // scores three block-averaged frames in sequence, so f2 also carries across frames.
    for (int n : {1, std::max(threads, 4)}) {
        gpu::setWorkerThreadCount(n);
        auto zelm = metric(640, 360);
        std::vector<double> all;
        for (int t = 0; t < 3; ++t) {
            auto ref = textured(640, 360, t);
            auto tst = blockAverages(*textured(640, 360, t));
            for (double v : fields(zelm->computeFrameScore(*tst, *ref))) all.push_back(v);
        }
        runs.push_back(all);
    }
    gpu::setWorkerThreadCount(threads);
    ASSERT_EQ(runs[0].size(), runs[1].size());
    // memcmp demands bitwise-equal results across thread counts, not merely close ones.
    EXPECT_EQ(std::memcmp(runs[0].data(), runs[1].data(), runs[0].size() * sizeof(double)), 0);
    // Confirms that the frames compared were not trivially perfect.
    EXPECT_LT(runs[0][0], 5.0);
}

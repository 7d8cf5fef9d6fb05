/*
 * Checks the image primitives (Lanczos scaling, 3x3 median, mean and variance, row and column
 * sums) on R32Float textures against plain double-precision references written here. Each test
 * fills an Image from a seeded random source, uploads it, encodes a primitive on the fixture's one
 * command buffer and downloads the destination without committing. Reading results that way
 * depends on OneByOne, which switches fused execution off for as long as the fixture lives.
 * expectThreadInvariant runs the same work at two worker-thread counts and requires bit-identical
 * results.
 */
#include "gpu/WorkerThreads.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "gpu/ExecutionMode.h"
#include "gpu/ImagePrimitives.h"

using namespace gpu;

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

struct Image {
    uint64_t width, height;
    std::vector<float> pixels;
    // Out-of-range coordinates read the nearest edge pixel: at(-2, 0) reads (0, 0) and at(width +
    // 3, y) reads (width - 1, y). The reference filters rely on this to reach past the border.
    float at(int64_t x, int64_t y) const {  // edge clamp
        x = std::clamp<int64_t>(x, 0, static_cast<int64_t>(width) - 1);
        y = std::clamp<int64_t>(y, 0, static_cast<int64_t>(height) - 1);
        return pixels[static_cast<uint64_t>(y) * width + static_cast<uint64_t>(x)];
    }
};

// Values from -0.5 to 1.5: primitives must not assume 0..1.
Image randomImage(uint64_t width, uint64_t height, unsigned seed) {
    // A fixed seed makes each image, and so each test, reproducible.
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> value(-0.5f, 1.5f);
    Image image{width, height, std::vector<float>(width * height)};
    for (float& v : image.pixels) v = value(random);
    return image;
}

// Rows are tightly packed, so the row pitch is width * sizeof(float).
TexturePtr upload(const Image& image) {
    auto t = Texture::make(PixelFormat::R32Float, image.width, image.height);
    t->replaceRegion(Region::whole(image.width, image.height), image.pixels.data(), image.width * sizeof(float));
    return t;
}

Image download(const Texture& t) {
    Image image{t.width(), t.height(), std::vector<float>(t.width() * t.height())};
    t.getBytes(image.pixels.data(), t.width() * sizeof(float), Region::whole(t.width(), t.height()));
    return image;
}

// Bit patterns are compared, so matching NaNs count as equal and -0.0 differs from 0.0, unlike ==.
bool sameBits(const Image& a, const Image& b) {
    return a.pixels.size() == b.pixels.size() &&
           std::memcmp(a.pixels.data(), b.pixels.data(), a.pixels.size() * sizeof(float)) == 0;
}

// Runs `work` with 1 thread and with 7, and expects the same bits from both.
void expectThreadInvariant(const std::function<Image()>& work) {
    const int saved = gpu::workerThreadCount();
    gpu::setWorkerThreadCount(1);
    const Image one = work();
    gpu::setWorkerThreadCount(7);
    const Image many = work();
    // The saved count is restored so that later tests run with the previous setting.
    gpu::setWorkerThreadCount(saved);
    EXPECT_TRUE(sameBits(one, many));
}

// The primitives are checked as they run one by one, reading results without a commit;
// tests/gpu/FusedPassTest.cpp checks fused runs against them.
struct OneByOne {
    OneByOne() { setFusedExecution(false); }
    ~OneByOne() { setFusedExecution(saved); }
    // Member initializers run before the constructor body, so this captures the setting before it
    // is turned off; the destructor puts it back.
    bool saved = fusedExecution();
};

// Base classes are built before members, so fused execution is already off when the device and
// command buffer are created.
struct Fixture : ::testing::Test, OneByOne {
    DevicePtr device = Device::createSystemDefault();
    CommandQueuePtr queue = device->newCommandQueue();
    // Every encode in a test goes into this buffer, which is never committed.
    CommandBufferPtr commandBuffer = queue->commandBuffer();
    TexturePtr make(uint64_t w, uint64_t h) { return device->newTexture(PixelFormat::R32Float, w, h); }
};

// Plain two-dimensional Lanczos-3 in double with the destination-to-source mapping of ScaleTransform.
double lanczos(double t) {
    // At t == 0 the formula would be 0/0, and outside |t| < 3 the kernel has no support. Otherwise
    // it is 3 sin(πt) sin(πt/3) / (πt)²; for t = 1.5 that is 3 * (-1) * 1 / 22.2 ≈ -0.135.
    if (t == 0) return 1;
    if (std::fabs(t) >= 3) return 0;
    const double x = std::numbers::pi * t;
    return 3 * std::sin(x) * std::sin(x / 3) / (x * x);
}

std::vector<std::pair<int64_t, double>> weights(uint64_t i, double scale, double translate) {
    // When shrinking, the kernel widens by 1/scale: scale 0.25 gives f = 4 and taps within ±12
    // source pixels. Enlarging keeps f = 1.
    const double f = std::max(1.0, 1.0 / scale);
    // Source-space centre of destination pixel i, with pixel centres at half-integers. For i = 0,
    // scale 2 and translate 0: 0.5 / 2 - 0.5 = -0.25.
    const double c = (static_cast<double>(i) + 0.5 - translate) / scale - 0.5;
    std::vector<std::pair<int64_t, double>> w;
    double sum = 0;
    // The tap range may run outside the image; Image::at clamps those indices. The end taps may
    // weigh zero.
    for (int64_t j = static_cast<int64_t>(std::floor(c - 3 * f)); j <= static_cast<int64_t>(std::ceil(c + 3 * f)); ++j) {
        const double v = lanczos((static_cast<double>(j) - c) / f);
        w.push_back({j, v});
        sum += v;
    }
    // Normalising makes the weights sum to 1, so a flat image stays flat.
    for (auto& p : w) p.second /= sum;
    return w;
}

// Evaluates the separable kernel as a full two-dimensional sum in double, rounding to float once
// per output pixel.
Image referenceScale(const Image& src, uint64_t dw, uint64_t dh, const ScaleTransform& t) {
    Image out{dw, dh, std::vector<float>(dw * dh)};
    for (uint64_t y = 0; y < dh; ++y) {
        const auto wy = weights(y, t.scaleY, t.translateY);
        for (uint64_t x = 0; x < dw; ++x) {
            const auto wx = weights(x, t.scaleX, t.translateX);
            double v = 0;
            for (auto [j, b] : wy)
                for (auto [i, a] : wx) v += a * b * src.at(i, j);
            out.pixels[y * dw + x] = static_cast<float>(v);
        }
    }
    return out;
}

// Gathers the nine clamped neighbours, so at an edge the border pixels are counted more than once.
float referenceMedian(const Image& src, int64_t x, int64_t y) {
    std::vector<float> v;
    for (int64_t dy = -1; dy <= 1; ++dy)
        for (int64_t dx = -1; dx <= 1; ++dx) v.push_back(src.at(x + dx, y + dy));
    // NaN ranks above everything.
    std::sort(v.begin(), v.end(), [](float a, float b) { return std::isnan(b) ? !std::isnan(a) : a < b; });
    // Index 4 is the middle of nine. Because NaN sorts last, the result is NaN only when at least
    // five of the nine are NaN.
    return v[4];
}

using LanczosScaleTest = Fixture;
using Median3x3Test = Fixture;
using StatisticsTest = Fixture;
using ReductionTest = Fixture;

} // namespace

TEST_F(LanczosScaleTest, MatchesADirectTwoDimensionalFilter) {
    struct Case {
        uint64_t sw, sh, dw, dh;
    };
    const Case cases[] = {
        {5, 3, 11, 7}, {37, 29, 10, 8}, {1, 9, 1, 20}, {9, 1, 4, 1}, {1, 1, 3, 2}, {64, 48, 17, 33}, {17, 33, 64, 48},
        {700, 300, 2, 1},  // hundreds of taps per output
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.sw) + "x" + std::to_string(c.sh) + " -> " + std::to_string(c.dw) + "x" +
                     std::to_string(c.dh));
        const Image src = randomImage(c.sw, c.sh, 11);
        auto source = upload(src);
        auto destination = make(c.dw, c.dh);
        LanczosScale scale(*device);
        scale.encode(*commandBuffer, *source, *destination);
        // With no transform set, encode is expected to map the whole source onto the whole
        // destination. For 5x3 -> 11x7 that means scaleX 2.2, scaleY 7/3 and no translation.
        const ScaleTransform t{double(c.dw) / double(c.sw), double(c.dh) / double(c.sh), 0, 0};
        const Image expected = referenceScale(src, c.dw, c.dh, t);
        const Image got = download(*destination);
        // ASSERT stops at the first pixel outside the 2e-5 absolute tolerance and prints its
        // index.
        for (size_t i = 0; i < got.pixels.size(); ++i) ASSERT_NEAR(got.pixels[i], expected.pixels[i], 2e-5) << i;
    }
}

TEST_F(LanczosScaleTest, FollowsTheScaleTransform) {
    const Image src = randomImage(20, 12, 5);
    auto source = upload(src);
    auto destination = make(30, 25);
    // Different scales per axis and translations of both signs.
    const ScaleTransform t{1.5, 2.0, -3.0, 4.5};
    LanczosScale scale(*device);
    scale.setScaleTransform(t);
    scale.encode(*commandBuffer, *source, *destination);
    const Image expected = referenceScale(src, 30, 25, t);
    const Image got = download(*destination);
    for (size_t i = 0; i < got.pixels.size(); ++i) ASSERT_NEAR(got.pixels[i], expected.pixels[i], 2e-5) << i;
}

// At scale 1 and translate 0, c equals i, and the kernel is zero at every nonzero integer offset.
// The only weight is therefore 1 on pixel i, so the bits must match.
TEST_F(LanczosScaleTest, SameSizeIsAnExactCopy) {
    const Image src = randomImage(13, 7, 3);
    auto source = upload(src);
    auto destination = make(13, 7);
    LanczosScale(*device).encode(*commandBuffer, *source, *destination);
    EXPECT_TRUE(sameBits(download(*destination), src));
}

TEST_F(LanczosScaleTest, RingingAtAStepIsNotClipped) {
    Image step{16, 4, std::vector<float>(64)};
    // Each row is 0 in its left eight pixels and 1 in its right eight.
    for (uint64_t i = 0; i < 64; ++i) step.pixels[i] = (i % 16) < 8 ? 0.0f : 1.0f;
    auto source = upload(step);
    auto destination = make(40, 4);
    LanczosScale(*device).encode(*commandBuffer, *source, *destination);
    const Image got = download(*destination);
    // Overshoot above 1 and below 0 shows the output is not clamped to the input's range.
    EXPECT_GT(*std::max_element(got.pixels.begin(), got.pixels.end()), 1.0f);
    EXPECT_LT(*std::min_element(got.pixels.begin(), got.pixels.end()), 0.0f);
    // For output 0 at scale 2.5, c = 0.5 / 2.5 - 0.5 = -0.3, and taps -4..3 all clamp into the
    // zero half. For output 39, c = 15.3, and taps 12..19 all read 1.
    EXPECT_FLOAT_EQ(got.pixels[0], 0.0f);  // clamped edges stay flat
    EXPECT_FLOAT_EQ(got.pixels[39], 1.0f);
}

// Encoding other sizes in between must leave no state behind: the third encode has to match a
// freshly built scaler.
TEST_F(LanczosScaleTest, ReusedScalerFollowsChangingSizes) {
    const Image a = randomImage(40, 30, 1), b = randomImage(25, 50, 2);
    auto sa = upload(a), sb = upload(b);
    auto da = make(17, 13), db = make(60, 21), fresh = make(17, 13);
    LanczosScale scale(*device);
    scale.encode(*commandBuffer, *sa, *da);
    scale.encode(*commandBuffer, *sb, *db);
    scale.encode(*commandBuffer, *sa, *da);
    LanczosScale(*device).encode(*commandBuffer, *sa, *fresh);
    EXPECT_TRUE(sameBits(download(*da), download(*fresh)));
    auto dbFresh = make(60, 21);
    LanczosScale(*device).encode(*commandBuffer, *sb, *dbFresh);
    EXPECT_TRUE(sameBits(download(*db), download(*dbFresh)));
}

TEST_F(LanczosScaleTest, ResultDoesNotDependOnThreadCount) {
    const Image src = randomImage(1000, 600, 9);
    auto source = upload(src);
    // One enlargement and one reduction of a large source; each call builds a new scaler.
    for (auto [w, h] : {std::pair<uint64_t, uint64_t>{480, 270}, {1500, 901}}) {
        auto destination = make(w, h);
        expectThreadInvariant([&] {
            LanczosScale(*device).encode(*commandBuffer, *source, *destination);
            return download(*destination);
        });
    }
}

// The horizontal pass filters rows eight at a time, and a last partial block row by row
// through the plain per-output sum; with every source row alike and the height kept (the
// vertical pass then copies), every output row must have the bits of a one-row source's.
// Both pass orders: widening runs the vertical pass first, narrowing the horizontal.
TEST_F(LanczosScaleTest, RowsFilteredTogetherMatchARowFilteredAlone) {
    for (auto [sw, dw] : {std::pair<uint64_t, uint64_t>{37, 50}, {100, 33}, {9, 9}, {3, 40}}) {
        SCOPED_TRACE(std::to_string(sw) + " -> " + std::to_string(dw));
        const Image row = randomImage(sw, 1, 21);
        // 19 rows make two full blocks of eight plus a partial block of three.
        Image tall{sw, 19, {}};
        for (uint64_t y = 0; y < tall.height; ++y) tall.pixels.insert(tall.pixels.end(), row.pixels.begin(), row.pixels.end());
        auto alone = make(dw, 1), together = make(dw, tall.height);
        LanczosScale(*device).encode(*commandBuffer, *upload(row), *alone);
        LanczosScale(*device).encode(*commandBuffer, *upload(tall), *together);
        const Image one = download(*alone), all = download(*together);
        for (uint64_t y = 0; y < tall.height; ++y)
            ASSERT_EQ(0, std::memcmp(&all.pixels[y * dw], one.pixels.data(), dw * sizeof(float))) << "row " << y;
    }
}

TEST_F(LanczosScaleTest, RejectsWhatItCannotScale) {
    auto source = make(8, 8);
    auto bytes = device->newTexture(PixelFormat::R8Unorm, 4, 4);
    auto destination = make(4, 4);
    LanczosScale scale(*device);
    // An R8Unorm source, a source used as its own destination, and a zero scale are each refused.
    EXPECT_THROW(scale.encode(*commandBuffer, *bytes, *destination), GpuError);
    EXPECT_THROW(scale.encode(*commandBuffer, *source, *source), GpuError);
    scale.setScaleTransform({0.0, 1.0, 0.0, 0.0});
    EXPECT_THROW(scale.encode(*commandBuffer, *source, *destination), GpuError);
}

TEST_F(Median3x3Test, MatchesSortingTheClampedNeighbourhood) {
    // The sizes include single pixels, single rows and columns, and wide, short images.
    for (auto [w, h] : {std::pair<uint64_t, uint64_t>{1, 1}, {1, 7}, {7, 1}, {2, 2}, {13, 11}, {300, 5}, {513, 3}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        Image src = randomImage(w, h, static_cast<unsigned>(w * 31 + h));
        // Some NaN and infinities, scattered.
        for (size_t i = 3; i < src.pixels.size(); i += 17) src.pixels[i] = kNaN;
        // Every 23rd value from index 5 becomes an infinity whose sign alternates with the index's
        // parity.
        for (size_t i = 5; i < src.pixels.size(); i += 23) src.pixels[i] = (i % 2) ? kInf : -kInf;
        auto source = upload(src);
        auto destination = make(w, h);
        Median3x3(*device).encode(*commandBuffer, *source, *destination);
        const Image got = download(*destination);
        for (uint64_t y = 0; y < h; ++y)
            for (uint64_t x = 0; x < w; ++x) {
                const float e = referenceMedian(src, static_cast<int64_t>(x), static_cast<int64_t>(y));
                const float g = got.pixels[y * w + x];
                // NaN never compares equal, so it is checked with isnan; infinities are compared
                // with ==.
                ASSERT_TRUE(std::isnan(e) ? std::isnan(g) : g == e) << x << "," << y << ": " << g << " vs " << e;
            }
    }
}

TEST_F(Median3x3Test, NaNWinsOnlyAsTheMajority) {
    struct Case {
        int nans;
        bool nanResult;
    };
    // The 3x3 image is all 0.25 with its first c.nans pixels NaN, so the centre's neighbourhood is
    // the whole image. With 4 NaN, v[4] is still 0.25; with 5, it is NaN.
    for (const Case c : {Case{4, false}, Case{5, true}, Case{9, true}}) {
        Image src{3, 3, std::vector<float>(9, 0.25f)};
        for (int i = 0; i < c.nans; ++i) src.pixels[static_cast<size_t>(i)] = kNaN;
        auto source = upload(src);
        auto destination = make(3, 3);
        Median3x3(*device).encode(*commandBuffer, *source, *destination);
        // Read straight from the texture: nothing is committed.
        const float centre = destination->row<float>(1)[1];
        EXPECT_EQ(std::isnan(centre), c.nanResult) << c.nans << " NaN";
        if (!c.nanResult) {
            EXPECT_EQ(centre, 0.25f);
        }
    }
}

TEST_F(Median3x3Test, ResultDoesNotDependOnThreadCountAndSizesMustMatch) {
    const Image src = randomImage(777, 333, 4);
    auto source = upload(src);
    auto destination = make(777, 333);
    expectThreadInvariant([&] {
        Median3x3(*device).encode(*commandBuffer, *source, *destination);
        return download(*destination);
    });
    auto other = make(777, 332);
    // A destination one row short is refused, and so is writing in place.
    EXPECT_THROW(Median3x3(*device).encode(*commandBuffer, *source, *other), GpuError);
    EXPECT_THROW(Median3x3(*device).encode(*commandBuffer, *source, *source), GpuError);
}

TEST_F(StatisticsTest, MeanAndVarianceMatchDoubleReference) {
    for (auto [w, h] : {std::pair<uint64_t, uint64_t>{1, 1}, {1, 50}, {50, 1}, {9, 7}, {1023, 517}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        const Image src = randomImage(w, h, 7);
        double sum = 0;
        for (float v : src.pixels) sum += v;
        const double n = static_cast<double>(src.pixels.size());
        const double mean = sum / n;
        double squares = 0;
        for (float v : src.pixels) squares += (v - mean) * (v - mean);
        // Sample variance divides by n - 1. A single pixel is expected to give 0.
        const double variance = n > 1 ? squares / (n - 1) : 0.0;

        auto source = upload(src);
        auto meanTexture = make(1, 1);
        StatisticsMean(*device).encode(*commandBuffer, *source, *meanTexture);
        EXPECT_NEAR(meanTexture->row<float>(0)[0], mean, 1e-6);

        auto both = make(2, 1);
        StatisticsMeanAndVariance(*device).encode(*commandBuffer, *source, *both);
        EXPECT_NEAR(both->row<float>(0)[0], mean, 1e-6);
        // The tolerance is relative once the variance exceeds 1.
        EXPECT_NEAR(both->row<float>(0)[1], variance, 1e-6 * std::max(1.0, variance));
    }
}

TEST_F(StatisticsTest, VarianceUsesDivisorNMinusOne) {
    // Mean 2.5; squared deviations 2.25 + 0.25 + 0.25 + 2.25 = 5; 5 / 3 ≈ 1.667.
    const Image src{2, 2, {1, 2, 3, 4}};
    auto source = upload(src);
    auto both = make(2, 1);
    StatisticsMeanAndVariance(*device).encode(*commandBuffer, *source, *both);
    EXPECT_EQ(both->row<float>(0)[0], 2.5f);
    EXPECT_EQ(both->row<float>(0)[1], static_cast<float>(5.0 / 3.0));
}

TEST_F(StatisticsTest, NaNPropagatesAndSmallDestinationsAreErrors) {
    Image src = randomImage(5, 5, 1);
    // Index 12 is the centre of the 5x5 image.
    src.pixels[12] = kNaN;
    auto source = upload(src);
    auto meanTexture = make(1, 1), both = make(2, 1);
    StatisticsMean(*device).encode(*commandBuffer, *source, *meanTexture);
    EXPECT_TRUE(std::isnan(meanTexture->row<float>(0)[0]));
    StatisticsMeanAndVariance(*device).encode(*commandBuffer, *source, *both);
    EXPECT_TRUE(std::isnan(both->row<float>(0)[1]));
    // Mean and variance needs a 2x1 destination, so 1x1 is refused; an R8Unorm destination is
    // refused as well.
    EXPECT_THROW(StatisticsMeanAndVariance(*device).encode(*commandBuffer, *source, *meanTexture), GpuError);
    auto bytes = device->newTexture(PixelFormat::R8Unorm, 1, 1);
    EXPECT_THROW(StatisticsMean(*device).encode(*commandBuffer, *source, *bytes), GpuError);
}

TEST_F(StatisticsTest, ResultsDoNotDependOnThreadCount) {
    const Image src = randomImage(1920, 1080, 12);
    auto source = upload(src);
    auto both = make(2, 1);
    StatisticsMeanAndVariance meanAndVariance(*device);
    StatisticsMean mean(*device);
    expectThreadInvariant([&] {
        meanAndVariance.encode(*commandBuffer, *source, *both);
        Image out = download(*both);
        mean.encode(*commandBuffer, *source, *both);
        // The compared image holds mean, variance and the separately computed mean.
        out.pixels.push_back(both->row<float>(0)[0]);
        return out;
    });
}

TEST_F(ReductionTest, RowAndColumnSumsMatchDoubleReference) {
    for (auto [w, h] : {std::pair<uint64_t, uint64_t>{1, 1}, {1, 40}, {40, 1}, {17, 9}, {1921, 301}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        const Image src = randomImage(w, h, 21);
        auto source = upload(src);
        auto rows = make(1, h), columns = make(w, 1);
        ReduceRowSum(*device).encode(*commandBuffer, *source, *rows);
        ReduceColumnSum(*device).encode(*commandBuffer, *source, *columns);
        for (uint64_t y = 0; y < h; ++y) {
            double s = 0;
            for (uint64_t x = 0; x < w; ++x) s += src.pixels[y * w + x];
            // Each sum must round to exactly the float nearest the double-precision sum.
            ASSERT_EQ(rows->row<float>(y)[0], static_cast<float>(s)) << "row " << y;
        }
        for (uint64_t x = 0; x < w; ++x) {
            double s = 0;
            for (uint64_t y = 0; y < h; ++y) s += src.pixels[y * w + x];
            ASSERT_EQ(columns->row<float>(0)[x], static_cast<float>(s)) << "column " << x;
        }
    }
}

TEST_F(ReductionTest, ResultsDoNotDependOnThreadCount) {
    // Odd sizes, so the work does not divide evenly among threads.
    const Image src = randomImage(1921, 1081, 8);
    auto source = upload(src);
    auto rows = make(1, 1081), columns = make(1921, 1);
    ReduceRowSum rowSum(*device);
    ReduceColumnSum columnSum(*device);
    expectThreadInvariant([&] {
        rowSum.encode(*commandBuffer, *source, *rows);
        columnSum.encode(*commandBuffer, *source, *columns);
        Image out = download(*rows);
        const Image c = download(*columns);
        out.pixels.insert(out.pixels.end(), c.pixels.begin(), c.pixels.end());
        return out;
    });
}

TEST_F(ReductionTest, DestinationsMustFitTheSource) {
    auto source = make(8, 6);
    // Each destination is one short of the source's height or width.
    auto rows = make(1, 5), columns = make(7, 1);
    EXPECT_THROW(ReduceRowSum(*device).encode(*commandBuffer, *source, *rows), GpuError);
    EXPECT_THROW(ReduceColumnSum(*device).encode(*commandBuffer, *source, *columns), GpuError);
}

/*
 * Checks the ZELM compute kernels end to end. Each test fills float textures on the CPU and
 * dispatches one kernel by name through the fixture's run helper. Because the command buffer has
 * completed by then, the test can read the same textures straight back. The transfer kernels are
 * compared with a reference HLG curve. The blockiness kernels are chained by handing each stage's
 * output textures to the next. A CPU similarity kernel is wrapped as a Function to exercise the
 * Prewitt row helpers.
 */
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gpu/Library.h"
#include "gpu/Utilities.h"
#include "kernels/PrewittGradients.h"

using namespace gpu;

namespace {

// Quiet NaN input, used to check that kernels turn NaN into 0 instead of passing it on.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Members initialise in declaration order, so the queue is created after the device it comes from;
// every test gets a fresh device, queue and kernel library.
struct ZELMKernelsTest : ::testing::Test {
    DevicePtr device = Device::createSystemDefault();
    CommandQueuePtr queue = device->newCommandQueue();
    LibraryPtr library = Library::load(ZELM_KERNEL_LIBRARY);

    // Makes a one-channel 32-bit float texture of w by h with every pixel set to value. The writes
    // go through row<float>(y), so a texture must be filled before run dispatches a kernel on it.
    TexturePtr make(uint64_t w, uint64_t h, float value = 0.0f) {
        TexturePtr t = device->newTexture(PixelFormat::R32Float, w, h);
        for (uint64_t y = 0; y < h; ++y)
            for (uint64_t x = 0; x < w; ++x) t->row<float>(y)[x] = value;
        return t;
    }

    // Fills from a callable value(x, y). For example, a lambda returning x + 10 * y gives 12 at
    // (2, 1). The zero fill first is overwritten at every pixel.
    template <class F> TexturePtr make(uint64_t w, uint64_t h, F value) {
        TexturePtr t = make(w, h);
        for (uint64_t y = 0; y < h; ++y)
            for (uint64_t x = 0; x < w; ++x) t->row<float>(y)[x] = value(x, y);
        return t;
    }

    // Looks the kernel up by name in the loaded library, then dispatches it like any other
    // function.
    void run(const std::string& name, std::initializer_list<const Texture*> textures, uint64_t gridWidth,
             uint64_t gridHeight, const void* bytes = nullptr, size_t length = 0) {
        run(library->newFunctionWithName(name), textures, gridWidth, gridHeight, bytes, length);
    }
    // Textures bind to indices 0, 1, 2 and so on in list order, so the list must follow each
    // kernel's binding order. Optional bytes go to buffer 0. The call blocks in
    // waitUntilCompleted, so results are readable as soon as it returns.
    void run(FunctionPtr function, std::initializer_list<const Texture*> textures, uint64_t gridWidth,
             uint64_t gridHeight, const void* bytes = nullptr, size_t length = 0) {
        auto pipeline = std::make_shared<ComputePipelineState>(std::move(function));
        auto commandBuffer = queue->commandBuffer();
        auto encoder = commandBuffer->computeCommandEncoder();
        encoder->setComputePipelineState(*pipeline);
        int index = 0;
        for (const Texture* t : textures) encoder->setTexture(t, index++);
        if (bytes) encoder->setBytes(bytes, length, 0);
        // The threadgroup split depends on the pipeline, so it is computed only once the pipeline
        // state exists.
        const Threadgroups g = threadgroups(static_cast<int64_t>(gridWidth), static_cast<int64_t>(gridHeight), *pipeline);
        encoder->dispatchThreadgroups(g.threadgroupsPerGrid, g.threadsPerThreadgroup);
        encoder->endEncoding();
        commandBuffer->commit();
        commandBuffer->waitUntilCompleted();
    }

    static float at(const TexturePtr& t, uint64_t x, uint64_t y) { return t->row<float>(y)[x]; }
    // Sums in double so that a count of ones, such as the 660 mask pixels, stays exact for
    // EXPECT_EQ against a whole number.
    static double sum(const TexturePtr& t) {
        double s = 0.0;
        for (uint64_t y = 0; y < t->height(); ++y)
            for (uint64_t x = 0; x < t->width(); ++x) s += t->row<float>(y)[x];
        return s;
    }
};

// Passed to the transfer kernels as raw bytes at buffer 0, so these three floats arrive in this
// order; the tests use 0, 203 and a gamma of 2.4 or 2.6.
struct Parameters {
    float lb, lw, gamma;
};

// Reference HLG signal of display light (BT.2100, 1000 cd/m2, system gamma 1.2).
double hlgOf(double light) {
    // Light is divided by 1000, clamped to [0, 1] and raised to 1/1.2 before the HLG curve.
    // Example: 203 gives 0.203^(1/1.2) ≈ 0.2648, which is above 1/12, so the log branch applies:
    // 0.17883·ln(12·0.2648 − 0.28467) + 0.55991 ≈ 0.75. An input of 1000 gives exactly 1.
    const double e = std::pow(std::clamp(light / 1000.0, 0.0, 1.0), 1.0 / 1.2);
    return e <= 1.0 / 12.0 ? std::sqrt(3.0 * e) : 0.17883277 * std::log(12.0 * e - 0.28466892) + 0.55991073;
}

// The gradient magnitude similarity map of two frames, 1 - (g_r - g_t)^2 / (g_r^2 + g_t^2 + c):
// a kernel of the tests only, since no metric of the program dispatches it.
void similarityMap(const KernelArguments& args, uint64_t rowBegin, uint64_t rowEnd) {
    // Texture 2 is written; textures 0 and 1 are the two frames, matching the order
    // checkSimilarityMap and the footprint use.
    const TextureBinding& out = args.textures[2];
    const uint64_t width = kernels::zelm::columnsInside(args, out);
    // One allocation holds four rows of gradients, x and y for each frame, each width floats long,
    // and is reused for every row.
    std::vector<float> gradients(4 * width);
    float* gxr = gradients.data();
    float* gyr = gxr + width;
    float* gxt = gyr + width;
    float* gyt = gxt + width;
    // Rows run from rowBegin up to rowsEnd(rowEnd, out), so the function can be handed any band of
    // rows.
    for (uint64_t y = rowBegin; y < kernels::zelm::rowsEnd(rowEnd, out); ++y) {
        kernels::zelm::prewittRow(args.textures[0], width, y, gxr, gyr);
        kernels::zelm::prewittRow(args.textures[1], width, y, gxt, gyt);
        for (uint64_t x = 0; x < width; ++x) {
            const float r2 = gxr[x] * gxr[x] + gyr[x] * gyr[x];
            const float t2 = gxt[x] * gxt[x] + gyt[x] * gyt[x];
            const float d = std::sqrt(r2) - std::sqrt(t2);
            // d is the difference of the two gradient magnitudes, so identical frames give d = 0
            // and a value of 1. The 0.0026 keeps flat areas (r2 = t2 = 0) at 1 instead of dividing
            // by zero.
            out.row<float>(y)[x] = 1.0f - (d * d) / (r2 + t2 + 0.0026f);
        }
    }
}
// Returns nullptr when the three textures are float and share one size, otherwise the message that
// rejects the dispatch.
const char* checkSimilarityMap(const KernelArguments& args) {
    return kernels::zelm::sameSizeFloatTextures(args, {0, 1, 2}) ? nullptr : "textures 0 to 2 must be of one size";
}
// One footprint entry per bound texture, in binding order: the two inputs read with reads(1, 1),
// then the output written.
constexpr KernelFootprint kSimilarityFootprint = footprintOf({reads(1, 1), reads(1, 1), writes()});

} // namespace

// Each case fills a 3 by 2 frame, and the kernel rewrites it in place because it is the only
// texture bound. With these parameters an input of 1.0 means 203 cd/m2, which hlgOf maps to 0.75.
// Negative input and NaN come out as 0, and input above 1 is clamped first, so 1.09 also gives
// 0.75.
TEST_F(ZELMKernelsTest, TransferKernelsMapToHLGAndClampTheirInput) {
    const Parameters sdr{0.0f, 203.0f, 2.4f};
    struct Case {
        const char* kernel;
        float in;
        double out;
    };
    const double pq203 = 0.58068888;  // PQ signal of 203 cd/m2
    const Case cases[] = {
        {"bt1886ToHLG", 1.0f, 0.75},   {"bt1886ToHLG", 0.0f, 0.0},     {"bt1886ToHLG", -0.07f, 0.0},
        {"bt1886ToHLG", kNaN, 0.0},    {"bt1886ToHLG", 1.09f, 0.75},   {"bt1886ToHLG", 0.5f, hlgOf(203.0 * std::pow(0.5, 2.4))},
        {"sRGBToHLG", 1.0f, 0.75},     {"sRGBToHLG", -0.5f, 0.0},      {"sRGBToHLG", 0.5f, hlgOf(203.0 * std::pow(0.555 / 1.055, 2.4))},
        {"pqToHLG", static_cast<float>(pq203), 0.75}, {"pqToHLG", 1.0f, 1.0}, {"pqToHLG", -1.0f, 0.0},
        {"hlgToHLG", 0.3f, 0.3},       {"hlgToHLG", -0.2f, 0.0},       {"hlgToHLG", 1.2f, 1.0},
        {"hlgToHLG", kNaN, 0.0},
    };
    for (const Case& c : cases) {
        auto frame = make(3, 2, c.in);
        run(c.kernel, {frame.get()}, 3, 2, &sdr, sizeof sdr);
        // i walks all six pixels, with x = i % 3 and y = i / 3.
        for (int i = 0; i < 6; ++i) EXPECT_NEAR(at(frame, i % 3, i / 3), c.out, 2e-4) << c.kernel << " of " << c.in;
    }
}

TEST_F(ZELMKernelsTest, TransferKernelsAreMonotonicAndFollowTheirCurves) {
    const Parameters sdr{0.0f, 203.0f, 2.4f}, cinema{0.0f, 203.0f, 2.6f};
    for (const char* kernel : {"bt1886ToHLG", "sRGBToHLG", "pqToHLG", "hlgToHLG"}) {
        // A ramp over all 12291 pixels from 0 to exactly 1: the pixel index x + 4097·y divided by
        // 12290.
        auto frame = make(4097, 3, [](uint64_t x, uint64_t y) { return static_cast<float>(x + y * 4097) / (3 * 4097.0f - 1); });
        run(kernel, {frame.get()}, 4097, 3, &sdr, sizeof sdr);
        float previous = 0.0f;
        // Reading in index order continues the ramp from row to row. Each output must be at least
        // the one before it and at most 1, and starting previous at 0 also rejects negative
        // outputs.
        for (uint64_t i = 0; i < 3 * 4097; ++i) {
            const float v = at(frame, i % 4097, i / 4097);
            ASSERT_TRUE(v >= previous && v <= 1.0f) << kernel << " at " << i;
            previous = v;
        }
    }
    // A larger display gamma darkens mid-tones.
    auto a = make(8, 1, 0.5f), b = make(8, 1, 0.5f);
    run("bt1886ToHLG", {a.get()}, 8, 1, &sdr, sizeof sdr);
    run("bt1886ToHLG", {b.get()}, 8, 1, &cinema, sizeof cinema);
    // 0.5^2.6 ≈ 0.165 against 0.5^2.4 ≈ 0.189, so the larger gamma must give the lower signal.
    EXPECT_NEAR(at(b, 0, 0), hlgOf(203.0 * std::pow(0.5, 2.6)), 2e-5);
    EXPECT_LT(at(b, 0, 0), at(a, 0, 0));
    // Values between table points, and the steep start of the sRGB curve.
    for (float v : {1e-6f, 3e-4f, 0.0123457f, 0.333333f, 0.987654f}) {
        auto t = make(1, 1, v);
        run("sRGBToHLG", {t.get()}, 1, 1, &sdr, sizeof sdr);
        // Reference sRGB decode: a linear segment up to 0.04045 and a power curve above it. The
        // inputs 1e-6 and 3e-4 fall in the linear part.
        const double linear = v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        EXPECT_NEAR(at(t, 0, 0), hlgOf(203.0 * linear), 2e-5) << v;
    }
}

TEST_F(ZELMKernelsTest, TransferKernelsGiveTheSameBitsInEveryColumn) {
    // Rows of nine equal inputs: the first eight columns may take a vector path, the ninth
    // the plain one; both must agree bit for bit.
    const Parameters sdr{0.0f, 203.0f, 2.4f};
    // Edge inputs: NaN, both signs of zero, tiny values and exact binary fractions, values just
    // under 1, and values at and above 1.
    std::vector<float> inputs = {kNaN, -1.0f, -0.0f, 0.0f, 1e-7f, 2e-4f, 4.8828125e-4f, 0.1f, 0.5f, 0.75f, 0.999999f, 1.0f, 2.0f};
    // 500 scattered values (i·7919 % 1000)/997, from 0 up to 999/997 ≈ 1.002, so a few of them
    // also test the clamp.
    for (int i = 0; i < 500; ++i) inputs.push_back(static_cast<float>((i * 7919) % 1000) / 997.0f);
    for (const char* kernel : {"bt1886ToHLG", "sRGBToHLG", "pqToHLG", "hlgToHLG"}) {
        // Every pixel of row y holds inputs[y].
        auto frame = make(9, inputs.size(), [&](uint64_t, uint64_t y) { return inputs[y]; });
        run(kernel, {frame.get()}, 9, inputs.size(), &sdr, sizeof sdr);
        for (uint64_t y = 0; y < inputs.size(); ++y) {
            const float last = at(frame, 8, y);
            ASSERT_FALSE(std::isnan(last)) << kernel << " of " << inputs[y];
            // memcmp compares bits, so −0.0 against 0.0 fails, as would two different NaN
            // payloads.
            for (uint64_t x = 0; x < 8; ++x)
                ASSERT_EQ(std::memcmp(&frame->row<float>(y)[x], &last, sizeof last), 0) << kernel << " of " << inputs[y];
        }
    }
}

// Each output pixel averages the 2 by 2 block at (2x, 2y), so the fifth column and third row of
// the 5 by 3 inputs are never read. For x + 10y the blocks hold 0, 1, 10, 11 (mean 5.5) and 2, 3,
// 12, 13 (mean 7.5). For x·y they hold 0, 0, 0, 1 (0.25) and 0, 0, 2, 3 (1.25).
TEST_F(ZELMKernelsTest, DownsampleAveragesTwoByTwoBlocksOfBothFrames) {
    auto ref = make(5, 3, [](uint64_t x, uint64_t y) { return static_cast<float>(x + 10 * y); });
    auto tst = make(5, 3, [](uint64_t x, uint64_t y) { return static_cast<float>(x * y); });
    auto refDS = make(2, 1), tstDS = make(2, 1);
    run("conv2x2AndDS2x", {ref.get(), tst.get(), refDS.get(), tstDS.get()}, 2, 1);
    EXPECT_EQ(at(refDS, 0, 0), 5.5f);
    EXPECT_EQ(at(refDS, 1, 0), 7.5f);
    EXPECT_EQ(at(tstDS, 0, 0), 0.25f);
    EXPECT_EQ(at(tstDS, 1, 0), 1.25f);
}

TEST_F(ZELMKernelsTest, QualityMapIsZeroForIdenticalFramesAndOutsideTheMask) {
    const uint64_t w = 40, h = 30;
    // The last four values are margins: top 3, bottom 5, left 4 and right 6. In a 40 by 30 frame
    // that leaves x in [4, 34) and y in [3, 25), as the inside test below checks.
    const float crop[6] = {40.0f, 30.5f, 3.0f, 5.0f, 4.0f, 6.0f};
    auto textured = [](uint64_t x, uint64_t y) { return 0.5f + 0.3f * std::sin(0.9f * x) * std::cos(0.7f * y); };
    auto other = [](uint64_t x, uint64_t y) { return 0.5f + 0.2f * std::sin(1.3f * x + 0.4f * y); };
    std::vector<TexturePtr> out;
    // All six outputs start at 7, so any pixel the kernel leaves alone fails the 0-or-1 and [0, 1)
    // checks.
    for (int i = 0; i < 6; ++i) out.push_back(make(w, h, 7.0f));
    for (bool identical : {true, false}) {
        auto ref = make(w, h, textured);
        auto tst = identical ? make(w, h, textured) : make(w, h, other);
        // Bindings are the two frames, then the quality map, the mask and four gradient outputs.
        // out[2] and out[4] are read further down as the reference's x and y gradients.
        run("f1MapsForBlockiness", {ref.get(), tst.get(), out[0].get(), out[1].get(), out[2].get(), out[3].get(),
                                    out[4].get(), out[5].get()},
            w, h, crop, sizeof crop);
        uint64_t maskPixels = 0, nonZeroOutside = 0, positiveInside = 0;
        for (uint64_t y = 0; y < h; ++y)
            for (uint64_t x = 0; x < w; ++x) {
                const bool inside = x >= 4 && x < 34 && y >= 3 && y < 25;
                EXPECT_EQ(at(out[1], x, y), inside ? 1.0f : 0.0f) << x << "," << y;
                maskPixels += at(out[1], x, y) == 1.0f;
                nonZeroOutside += !inside && at(out[0], x, y) != 0.0f;
                positiveInside += inside && at(out[0], x, y) > 0.0f;
                ASSERT_GE(at(out[0], x, y), 0.0f);
                ASSERT_LT(at(out[0], x, y), 1.0f);
            }
        // 30 columns by 22 rows gives 660 mask pixels.
        EXPECT_EQ(maskPixels, 30u * 22u);
        EXPECT_EQ(nonZeroOutside, 0u);
        // Identical frames show no loss inside the crop. The other pattern must give a positive
        // value on more than 600 of the 660 inside pixels.
        if (identical) EXPECT_EQ(positiveInside, 0u);
        else EXPECT_GT(positiveInside, 600u);
    }
    // Signed Prewitt gradients: a left-to-right ramp of 0.01 per pixel.
    auto ramp = make(w, h, [](uint64_t x, uint64_t) { return 0.01f * x; });
    run("f1MapsForBlockiness", {ramp.get(), ramp.get(), out[0].get(), out[1].get(), out[2].get(), out[3].get(),
                                out[4].get(), out[5].get()},
        w, h, crop, sizeof crop);
    // The Prewitt x gradient spans two pixels, so at x = 10 it is 0.01·11 − 0.01·9 = 0.02, with
    // the sign of the rise. The ramp is flat in y, so the y gradient is 0.
    EXPECT_NEAR(at(out[2], 10, 10), 0.02f, 1e-6);
    EXPECT_NEAR(at(out[4], 10, 10), 0.0f, 1e-6);
}

TEST_F(ZELMKernelsTest, QualityMapCountsVisibleLossInProportionAndAddedGradientLess) {
    // Ramps of half the gradient per pixel (the Prewitt gradient spans two pixels), so every
    // pixel sees one pair of gradient magnitudes.
    const uint64_t w = 12, h = 8;
    // With no margins the whole 12 by 8 frame is inside, and pixel (5, 4) lies away from every
    // edge.
    const float crop[6] = {12.0f, 8.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    // The expectations count lost gradient linearly as (g_r − g_t − code)/(g_r + edge), and added
    // gradient squared as (g_t − g_r − code)²/(g_r² + g_t² + c). For example, 0.1 falling to 0.05
    // gives (0.05 − 0.00342)/0.13 ≈ 0.358.
    const double c = 0.0026, code = 0.75 / 219.0, edge = 0.03;
    struct Case {
        float reference, test;
        double expected;
    };
    const Case cases[] = {
        {0.1f, 0.1f, 0.0},                                                    // unchanged
        {0.1f, 0.1f - 0.003f, 0.0},                                          // below one code value
        {0.1f, 0.05f, (0.05 - code) / (0.1 + edge)},                       // half lost: half the reference's, linear
        {0.05f, 0.1f, std::pow(0.05 - code, 2) / (0.01 + 0.0025 + c)},        // as much added: squared
        {0.1f, 0.0f, (0.1 - code) / (0.1 + edge)},                        // all lost
        {0.01f, 0.0f, (0.01 - code) / (0.01 + edge)},                      // faint texture lost: by its contrast
    };
    std::vector<TexturePtr> out;
    for (int i = 0; i < 6; ++i) out.push_back(make(w, h));
    for (const Case& k : cases) {
        // A rise of 0.5·k per pixel gives a Prewitt gradient of k at every pixel.
        auto ref = make(w, h, [&](uint64_t x, uint64_t) { return 0.5f * k.reference * x; });
        auto tst = make(w, h, [&](uint64_t x, uint64_t) { return 0.5f * k.test * x; });
        run("f1MapsForBlockiness", {ref.get(), tst.get(), out[0].get(), out[1].get(), out[2].get(), out[3].get(),
                                    out[4].get(), out[5].get()},
            w, h, crop, sizeof crop);
        EXPECT_NEAR(at(out[0], 5, 4), k.expected, 1e-5) << k.reference << " -> " << k.test;
    }
    // Losing half the gradient weighs more than adding as much.
    EXPECT_GT(cases[2].expected, 2.0 * cases[3].expected);
}

TEST_F(ZELMKernelsTest, StrengthNeedsTheStepOnBothSidesAlongTheLineAndSaturates) {
    struct Case {
        float tstA, tstB, refA, refB;
        float expected;
    };
    // e·0.002/(e + 0.002) grows with e but stays below 0.002 for any positive e; e = 0.01 gives
    // about 0.00167.
    auto saturated = [](float e) { return e * 0.002f / (e + 0.002f); };
    const Case cases[] = {
        {0.01f, 0.01f, 0.0f, 0.0f, saturated(0.01f)},   // a straight step
        {0.01f, 0.0f, 0.0f, 0.0f, 0.0f},                // one side only: noise, not a block edge
        {0.01f, 0.02f, 0.004f, 0.0f, saturated(0.006f)}, // the weaker test side less the stronger reference side
        {0.5f, 0.5f, 0.0f, 0.0f, saturated(0.5f)},      // pixelation-sized steps stay below 0.002
        {0.01f, 0.01f, 0.02f, 0.0f, 0.0f},              // explained by the reference
    };
    const float crop[6] = {2.0f, 2.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    for (const Case& k : cases) {
        auto ta = make(2, 2, k.tstA), tb = make(2, 2, k.tstB), ra = make(2, 2, k.refA), rb = make(2, 2, k.refB);
        auto map = make(2, 2, 1.0f), out = make(2, 2, 9.0f);
        // map is all 1, so every pixel is a candidate, and out starts at 9, so an unwritten (1, 1)
        // fails. The cases follow min(tstA, tstB) − max(refA, refB), floored at 0 and then
        // saturated; for example 0.01 − 0.004 = 0.006.
        run("BlockinessStrength", {ta.get(), tb.get(), ra.get(), rb.get(), map.get(), out.get()}, 2, 2, crop, sizeof crop);
        EXPECT_NEAR(at(out, 1, 1), k.expected, 1e-7) << k.tstA << " " << k.tstB << " " << k.refA << " " << k.refB;
        EXPECT_LT(at(out, 1, 1), 0.002f);
    }
}

TEST_F(ZELMKernelsTest, GradientFilteringKeepsStrongAlignedLocalMaxima) {
    struct Case {
        float up, down, centre;
        float map;
    };
    // Kept: three gradients of one sign, all strong enough (−0.03 passes). Dropped: opposite
    // signs, a zero centre, a weak 0.01 or 0.019, or a NaN.
    const Case cases[] = {
        {0.05f, 0.05f, 0.05f, 1.0f},   {-0.05f, -0.04f, -0.03f, 1.0f}, {0.05f, -0.05f, 0.05f, 0.0f},
        {0.05f, 0.05f, 0.0f, 0.0f},    {0.01f, 0.05f, 0.05f, 0.0f},    {0.05f, 0.05f, 0.019f, 0.0f},
        {kNaN, 0.05f, 0.05f, 0.0f},
    };
    for (const Case& c : cases) {
        // Inputs are uniform, so (1, 1) sees the same values in every neighbour; map starts at 9
        // so that both 0 and 1 must actually be written.
        auto up = make(2, 2, c.up), down = make(2, 2, c.down), centre = make(2, 2, c.centre), map = make(2, 2, 9.0f);
        run("gradientMapFiltering", {up.get(), down.get(), centre.get(), map.get()}, 2, 2);
        EXPECT_EQ(at(map, 1, 1), c.map) << c.up << " " << c.down << " " << c.centre;
    }
}

TEST_F(ZELMKernelsTest, BlockEdgesOfTheTestAloneMakeTheMapsAndTheirStrength) {
    // Reference: a smooth ramp; test: the same with a step every 4 pixels (a block grid at
    // half size). Only the test's straight steps count, and only inside the crop.
    const uint64_t w = 48, h = 32;
    auto ref = make(w, h, [](uint64_t x, uint64_t y) { return 0.3f + 0.002f * x + 0.001f * y; });
    // Every 4 columns the test rises by 0.008 and toggles a 0.05 offset. The steps between x = 4k
    // − 1 and 4k therefore alternate between +0.058 and −0.042, and rows rise by 0.004 every 4.
    auto tst = make(w, h, [](uint64_t x, uint64_t y) { return 0.3f + 0.008f * (x / 4) + 0.004f * (y / 4) + 0.05f * ((x / 4) % 2); });
    // Margins of 3 on all sides leave x in [3, 45) and y in [3, 29) inside the crop.
    const float crop[6] = {48.0f, 32.0f, 3.0f, 3.0f, 3.0f, 3.0f};
    auto t = [&] { return make(w, h); };
    auto qm = t(), sm = t(), rgx = t(), tgx = t(), rgy = t(), tgy = t();
    run("f1MapsForBlockiness", {ref.get(), tst.get(), qm.get(), sm.get(), rgx.get(), tgx.get(), rgy.get(), tgy.get()}, w, h,
        crop, sizeof crop);
    auto tu = t(), td = t(), tsu = t(), tsd = t(), ru = t(), rd = t(), rsu = t(), rsd = t();
    // The up/down filter takes a frame and its x gradient, and the centre filter takes both
    // gradients. Both chains run for the test and for the reference.
    run("convUpDownFilter", {tst.get(), tgx.get(), tu.get(), td.get(), tsu.get(), tsd.get()}, w, h);
    run("convUpDownFilter", {ref.get(), rgx.get(), ru.get(), rd.get(), rsu.get(), rsd.get()}, w, h);
    auto tc = t(), tcv = t(), rc = t(), rcv = t();
    run("convCenterFilter", {tgx.get(), tgy.get(), tc.get(), tcv.get()}, w, h);
    run("convCenterFilter", {rgx.get(), rgy.get(), rc.get(), rcv.get()}, w, h);
    auto tmap = t(), rmap = t();
    run("gradientMapFiltering", {tu.get(), td.get(), tc.get(), tmap.get()}, w, h);
    run("gradientMapFiltering", {ru.get(), rd.get(), rc.get(), rmap.get()}, w, h);
    auto redge = t(), redgeV = t();
    // Edge maps are built from the reference only, for each of its two centre outputs.
    run("BlockinessEdgeMap", {rc.get(), redge.get()}, w, h);
    run("BlockinessEdgeMap", {rcv.get(), redgeV.get()}, w, h);
    // The smooth reference yields no filtered gradients and no edges, so nothing from it can hide
    // the test's steps.
    EXPECT_EQ(sum(rmap), 0.0);
    EXPECT_EQ(sum(redge), 0.0);

    auto none = t(), hor = t(), ver = t(), fin = t();
    // The bindings are the reference edge maps, the test map, the reference map and empty textures
    // in the two other slots, followed by the horizontal, vertical and final outputs.
    run("PostProcessing", {redge.get(), redgeV.get(), tmap.get(), none.get(), rmap.get(), none.get(), hor.get(), ver.get(),
                           fin.get()},
        w, h, crop, sizeof crop);
    // The map marks the pixel in front of each vertical step inside the crop; a ramp has no
    // stepness, so the strength is the whole test step, saturating at 0.002.
    uint64_t marked = 0;
    for (uint64_t y = 0; y < h; ++y)
        for (uint64_t x = 0; x < w; ++x) {
            // x % 4 == 3 is the last pixel before each step, and the crop limits columns to [3,
            // 45) and rows to [3, 29).
            const bool expected = y >= 3 && y < 29 && x >= 3 && x < 45 && x % 4 == 3;
            EXPECT_EQ(at(hor, x, y), expected ? 1.0f : 0.0f) << x << "," << y;
            marked += expected;
        }
    // The final map holds 1 on exactly the marked pixels, so its sum equals their count; no
    // vertical steps are marked.
    EXPECT_EQ(sum(fin), static_cast<double>(marked));
    EXPECT_EQ(sum(ver), 0.0);

    auto strength = t();
    run("BlockinessStrength", {tsu.get(), tsd.get(), rsu.get(), rsd.get(), hor.get(), strength.get()}, w, h, crop,
        sizeof crop);
    for (uint64_t y = 0; y < h; ++y)
        for (uint64_t x = 0; x < w; ++x) {
            if (at(hor, x, y) == 0.0f) EXPECT_EQ(at(strength, x, y), 0.0f);
            else {
                // The step to the next pixel: after x = 3 it is 0.058, giving 0.058·0.002/0.060 ≈
                // 0.00193.
                const float step = std::fabs(at(tst, x + 1, y) - at(tst, x, y));
                EXPECT_NEAR(at(strength, x, y), step * 0.002f / (step + 0.002f), 1e-6);
            }
        }

    // The same frame as reference and test leaves no blockiness and no strength.
    auto empty = t();
    // The test map also fills the reference slots, so every test step is matched by a reference
    // step.
    run("PostProcessing", {redge.get(), redgeV.get(), tmap.get(), tmap.get(), tmap.get(), tmap.get(), hor.get(), ver.get(),
                           fin.get()},
        w, h, crop, sizeof crop);
    // The test's up/down textures also serve as the reference's, so each step is cancelled by an
    // equal one.
    run("BlockinessStrength", {tsu.get(), tsd.get(), tsu.get(), tsd.get(), hor.get(), strength.get()}, w, h, crop, sizeof crop);
    EXPECT_EQ(sum(fin), 0.0);
    EXPECT_EQ(sum(strength), 0.0);
}

TEST_F(ZELMKernelsTest, TemporalChangeComparesWithThePreviousFrameAndKeepsTheCurrent) {
    auto previous = make(7, 5, 0.25f);
    auto change = make(7, 5, 9.0f);
    auto reference = make(7, 5, [](uint64_t x, uint64_t y) { return 0.1f * static_cast<float>(x + y); });
    // change is |reference − previous|, and previous comes back holding reference, so previous is
    // read before it is replaced.
    run("f2Map", {reference.get(), previous.get(), change.get()}, 7, 5);
    for (uint64_t y = 0; y < 5; ++y)
        for (uint64_t x = 0; x < 7; ++x) {
            EXPECT_EQ(at(change, x, y), std::fabs(at(reference, x, y) - 0.25f));
            EXPECT_EQ(at(previous, x, y), at(reference, x, y));
        }
    // A second run on the updated previous gives zero change everywhere.
    run("f2Map", {reference.get(), previous.get(), change.get()}, 7, 5);
    EXPECT_EQ(sum(change), 0.0);
}

TEST_F(ZELMKernelsTest, SimilarityMapIsOneForIdenticalFrames) {
    auto frame = make(9, 6, [](uint64_t x, uint64_t y) { return 0.05f * static_cast<float>(x * y % 7); });
    auto gms = make(9, 6);
    // Wraps a CPU kernel as a Function from its name, body, argument check, nullptr and footprint;
    // run builds the pipeline from it just as from a library function.
    run(std::make_shared<Function>("gmmap", similarityMap, checkSimilarityMap, nullptr, &kSimilarityFootprint),
        {frame.get(), frame.get(), gms.get()}, 9, 6);
    // Identical frames give 1 per pixel, so 9 × 6 = 54.
    EXPECT_EQ(sum(gms), 54.0);
}

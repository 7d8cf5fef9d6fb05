/*
 * Tests the PSNR metric on the GPU device with frames of known values. It covers exact MSE, PSNR
 * and MAD for constant offsets, the 100 dB cap and NaN passing through it, size checks and the
 * metric's settings. It also checks identical results at one and many worker threads, and
 * agreement with FFmpeg's luma PSNR on an x264 encode. The fixture builds single-channel float
 * textures from a per-pixel function, and creates the device and kernel library each test uses.
 */
#include "analysis/PSNR.h"

#include "gpu/WorkerThreads.h"

#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/TestSupport.h"

namespace {

class PSNRTest : public ::testing::Test {
protected:
    static constexpr uint64_t kWidth = 160, kHeight = 90;

    gpu::TexturePtr frame(const std::function<float(uint64_t, uint64_t)>& value, uint64_t width = kWidth,
                          uint64_t height = kHeight) {
        // Texels are written row by row through row<float>, so each one holds the function's value
        // unchanged.
        auto t = device->newTexture(gpu::PixelFormat::R32Float, width, height);
        for (uint64_t y = 0; y < height; ++y) {
            for (uint64_t x = 0; x < width; ++x) t->row<float>(y)[x] = value(x, y);
        }
        return t;
    }
    // Multiples of 2^-9 in 0..0.5, so that adding any offset below is exact.
    static float pattern(uint64_t x, uint64_t y) { return static_cast<float>((x * 13 + y * 7) % 257) / 512.0f; }

    gpu::DevicePtr device = gpu::Device::createSystemDefault();
    gpu::LibraryPtr library = device->newLibrary(ZELM_KERNEL_LIBRARY);
};

TEST_F(PSNRTest, ExactForConstantOffsets) {
    PSNR psnr(device, library, kWidth, kHeight);
    auto reference = frame(pattern);
    struct Case {
        float offset;
        double mse, psnr;
    };
    // Every pixel differs by the offset, so the MSE is the offset squared and the PSNR is 10
    // log10(1 / MSE). For example, 0.5 gives an MSE of 0.25 and 10 log10(4) ≈ 6.02 dB, and 1 gives
    // an MSE of 1 and 0 dB. The MAD equals the offset.
    for (const Case& c : {Case{0.5f, 0.25, 10.0 * std::log10(4.0)}, Case{0.25f, 0.0625, 10.0 * std::log10(16.0)},
                          Case{1.0f / 256.0f, 1.0 / 65536.0, 10.0 * std::log10(65536.0)},
                          Case{1.0f, 1.0, 0.0}}) {
        auto test = frame([&](uint64_t x, uint64_t y) { return pattern(x, y) + c.offset; });
        // Swapping test and reference must not change any of the three values.
        for (const PSNRResult r : {psnr.computePSNR(*test, *reference), psnr.computePSNR(*reference, *test)}) {
            EXPECT_EQ(r.mse, c.mse) << c.offset;
            EXPECT_NEAR(r.psnr, c.psnr, 1e-9) << c.offset;
            EXPECT_EQ(r.mad, static_cast<double>(c.offset)) << c.offset;
        }
    }
}

TEST_F(PSNRTest, IdenticalAndNearlyIdenticalFramesCapAt100) {
    PSNR psnr(device, library, kWidth, kHeight);
    auto reference = frame(pattern);
    // Identical frames have an MSE of 0, which would give an infinite PSNR, so the cap reports
    // 100.
    const PSNRResult same = psnr.computePSNR(*reference, *reference);
    EXPECT_EQ(same.mse, 0.0);
    EXPECT_EQ(same.psnr, 100.0);
    EXPECT_EQ(same.mad, 0.0);
    // 2^-17 apart: an MSE below 1e-10.
    auto close = frame([](uint64_t x, uint64_t y) { return pattern(x, y) + 1.0f / 131072.0f; });
    const PSNRResult near = psnr.computePSNR(*close, *reference);
    EXPECT_GT(near.mse, 0.0);
    EXPECT_LT(near.mse, 1e-10);
    EXPECT_EQ(near.psnr, 100.0);
    // An MSE of exactly 1e-10 gives 10 log10(1e10) = 100, and the next double above it still gives
    // 100 within 1e-9. The cap is therefore continuous at its edge.
    EXPECT_EQ(psnrFromMSE(1e-10), 100.0);
    EXPECT_NEAR(psnrFromMSE(1.0000000000000001e-10), 100.0, 1e-9);
}

TEST_F(PSNRTest, AllBlackAgainstAllWhite) {
    PSNR psnr(device, library, kWidth, kHeight);
    const PSNRResult r = psnr.computePSNR(*frame([](uint64_t, uint64_t) { return 0.0f; }),
                                          *frame([](uint64_t, uint64_t) { return 1.0f; }));
    // Black against white differs by 1 at every pixel: the MSE is 1 and the PSNR is 10 log10(1) =
    // 0.
    EXPECT_EQ(r.mse, 1.0);
    EXPECT_EQ(r.psnr, 0.0);
    EXPECT_EQ(r.mad, 1.0);
}

TEST_F(PSNRTest, NaNPassesThroughTheCap) {
    EXPECT_TRUE(std::isnan(psnrFromMSE(std::numeric_limits<double>::quiet_NaN())));
    PSNR psnr(device, library, kWidth, kHeight);
    auto reference = frame(pattern);
    // One NaN pixel at (3, 4) makes the whole MSE NaN, and the cap leaves that NaN in place rather
    // than reporting 100.
    auto test = frame([](uint64_t x, uint64_t y) {
        return x == 3 && y == 4 ? std::numeric_limits<float>::quiet_NaN() : pattern(x, y);
    });
    const PSNRResult r = psnr.computePSNR(*test, *reference);
    EXPECT_TRUE(std::isnan(r.mse));
    EXPECT_TRUE(std::isnan(r.psnr));
}

TEST_F(PSNRTest, RefusesFramesOfAnotherSize) {
    PSNR psnr(device, library, kWidth, kHeight);
    auto reference = frame(pattern);
    auto other = frame(pattern, kWidth, kHeight + 1);
    // A frame whose size differs from the metric's is refused, even when both inputs match each
    // other, and so is a metric of zero width.
    EXPECT_THROW(psnr.computePSNR(*other, *other), gpu::GpuError);
    EXPECT_THROW(psnr.computePSNR(*reference, *other), gpu::GpuError);
    EXPECT_THROW(PSNR(device, library, 0, kHeight), gpu::GpuError);
}

TEST_F(PSNRTest, KeepsMetricSettings) {
    PSNR psnr(device, library, kWidth, kHeight);
    EXPECT_EQ(psnr.width(), static_cast<int64_t>(kWidth));
    EXPECT_EQ(psnr.height(), static_cast<int64_t>(kHeight));
    // PSNR is built without a frame rate, so it reports 0 and BT.709.
    EXPECT_EQ(psnr.framerate(), 0.0);
    EXPECT_EQ(psnr.transferCharacteristics(), TransferCharacteristics::BT709);
}

TEST_F(PSNRTest, SameResultAtOneAndManyThreads) {
    constexpr uint64_t w = 1280, h = 720;
    // Two differently patterned textures at 1280 × 720 give many partial sums to split across
    // threads.
    auto reference = frame([](uint64_t x, uint64_t y) { return static_cast<float>((x * 7919 + y * 104729) % 1021) / 1020.0f; },
                           w, h);
    auto test = frame([](uint64_t x, uint64_t y) { return static_cast<float>((x * 31 + y * 17) % 977) / 976.0f; }, w, h);
    PSNR psnr(device, library, w, h);
    const int threads = gpu::workerThreadCount();
    gpu::setWorkerThreadCount(1);
    const PSNRResult one = psnr.computePSNR(*test, *reference);
    // At least four threads are used even where fewer are reported, and the original count is
    // restored afterwards. The results must be exactly equal, so the sums cannot depend on how the
    // work is split.
    gpu::setWorkerThreadCount(std::max(threads, 4));
    const PSNRResult many = psnr.computePSNR(*test, *reference);
    gpu::setWorkerThreadCount(threads);
    EXPECT_EQ(one.mse, many.mse);
    EXPECT_EQ(one.psnr, many.psnr);
    EXPECT_EQ(one.mad, many.mad);
}

// 8-bit video-range luma normalised to 0..1 is (Y - 16) / 219, so the normalised MSE is the
// 8-bit MSE over 219^2 and PSNR sits 20 log10(255 / 219) dB below FFmpeg's luma PSNR.
TEST_F(PSNRTest, MatchesFfmpegLumaPSNRUpToTheRangeOffset) {
    constexpr uint64_t w = 160, h = 90;
    constexpr int frames = 5;
    testsupport::TempDir dir;
    const std::string ref = (dir / "ref.yuv").string(), test = (dir / "test.yuv").string();
    const std::string mp4 = (dir / "test.mp4").string(), stats = (dir / "stats.txt").string();
    // Five frames of the testsrc2 source at 160 × 90 form the raw reference. An x264 encode at CRF
    // 40, decoded back to raw, gives a degraded test copy.
    testsupport::runFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=160x90:rate=25", "-frames:v", std::to_string(frames),
                            "-pix_fmt", "yuv420p", "-f", "rawvideo", ref});
    testsupport::runFfmpeg({"-f", "rawvideo", "-pix_fmt", "yuv420p", "-s", "160x90", "-r", "25", "-i", ref, "-c:v",
                            "libx264", "-crf", "40", mp4});
    testsupport::runFfmpeg({"-i", mp4, "-f", "rawvideo", "-pix_fmt", "yuv420p", test});
    // FFmpeg's psnr filter writes one stats line per frame, which includes mse_y and psnr_y.
    testsupport::runFfmpeg({"-f", "rawvideo", "-pix_fmt", "yuv420p", "-s", "160x90", "-i", test, "-f", "rawvideo",
                            "-pix_fmt", "yuv420p", "-s", "160x90", "-i", ref, "-lavfi", "psnr=stats_file=" + stats, "-f",
                            "null", "-"});
    const std::string testBytes = testsupport::readFile(test), refBytes = testsupport::readFile(ref);
    // A yuv420p frame is the luma plane plus two quarter-size chroma planes: 160 × 90 × 3 / 2 =
    // 21600 bytes.
    const size_t frameBytes = w * h * 3 / 2;
    ASSERT_EQ(testBytes.size(), frameBytes * frames);
    ASSERT_EQ(refBytes.size(), frameBytes * frames);

    auto luma = [&](const std::string& bytes, int n) {
        return frame([&](uint64_t x, uint64_t y) {
            // Only the first w × h bytes of each frame, the luma plane, are read.
            const auto sample = static_cast<unsigned char>(bytes[frameBytes * static_cast<size_t>(n) + y * w + x]);
            return (static_cast<float>(sample) - 16.0f) / 219.0f;
        }, w, h);
    };
    std::istringstream lines(testsupport::readFile(stats));
    std::string line;
    PSNR psnr(device, library, w, h);
    // The offset is 20 log10(255 / 219) ≈ 1.32 dB.
    const double offset = 20.0 * std::log10(255.0 / 219.0);
    for (int n = 0; n < frames; ++n) {
        ASSERT_TRUE(std::getline(lines, line));
        double mseY = 0.0, psnrY = 0.0;
        // Parsing starts at the found key, so the field's position within the line does not
        // matter.
        ASSERT_EQ(std::sscanf(line.c_str() + line.find("mse_y:"), "mse_y:%lf", &mseY), 1) << line;
        ASSERT_EQ(std::sscanf(line.c_str() + line.find("psnr_y:"), "psnr_y:%lf", &psnrY), 1) << line;
        ASSERT_GT(mseY, 1.0) << "the pair should differ";
        const PSNRResult r = psnr.computePSNR(*luma(testBytes, n), *luma(refBytes, n));
        // FFmpeg prints two decimals.
        EXPECT_NEAR(r.mse * 219.0 * 219.0, mseY, 0.0051) << line;
        EXPECT_NEAR(r.psnr + offset, psnrY, 0.0051) << line;
    }
}

}  // namespace

// The ZELM frame results and PSNR/MSE run fused give the bits of the passes run one by one, on
// frame sizes whose halves are 1xN, Nx1, 1x1 and odd, at several thread counts and stripe heights.
#include <bit>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/PSNR.h"
#include "analysis/ZELMBlockiness.h"
#include "gpu/ExecutionMode.h"
#include "gpu/Library.h"
#include "gpu/WorkerThreads.h"
#include "tests/support/TestSupport.h"

namespace {

class ZELMFusedExecutionTest : public ::testing::Test {
protected:
    void TearDown() override {
        gpu::setFusedExecution(savedFused_);
        gpu::setStripeRows(0);
        gpu::setWorkerThreadCount(savedThreads_);
    }

    gpu::TexturePtr frame(uint64_t width, uint64_t height, unsigned seed) {
        return testsupport::randomFrame(*device_, width, height, seed, 0.0f, 1.0f);
    }

    // Black lines at the top, bottom, left and right of both frames.
    struct Bars {
        uint64_t top = 0, bottom = 0, left = 0, right = 0;
    };

    static void blacken(gpu::Texture& t, const Bars& bars) {
        for (uint64_t y = 0; y < t.height(); ++y)
            for (uint64_t x = 0; x < t.width(); ++x)
                if (y < bars.top || y >= t.height() - bars.bottom || x < bars.left || x >= t.width() - bars.right)
                    t.row<float>(y)[x] = 0.0f;
    }

    // PSNR then ZELM on metrics made in the current mode, one frame pair per entry of `bars`
    // (three without bars by default), as bits.
    std::vector<uint64_t> run(uint64_t width, uint64_t height, const std::vector<Bars>& bars = std::vector<Bars>(3)) {
        const auto w = static_cast<int64_t>(width), h = static_cast<int64_t>(height);
        PSNR psnr(device_, library_, w, h);
        ZELMBlockiness zelm(device_, library_, w, h, TransferCharacteristics::BT709, 30.0);
        std::vector<uint64_t> bits;
        for (unsigned t = 0; t < bars.size(); ++t) {
            auto reference = frame(width, height, 10 + t), test = frame(width, height, 20 + t);
            blacken(*reference, bars[t]);
            blacken(*test, bars[t]);
            const PSNRResult p = psnr.computePSNR(*test, *reference);
            const ZELMFrameResult z = zelm.computeFrameScore(*test, *reference);
            for (double v : {p.mse, p.mad, z.rawScore, z.f1, z.f1MaskedMean, z.f2, z.horBlockinessStrength,
                             z.verBlockinessStrength, z.finBlockiness})
                bits.push_back(std::bit_cast<uint64_t>(v));
        }
        return bits;
    }

    bool savedFused_ = gpu::fusedExecution();
    int savedThreads_ = gpu::workerThreadCount();
    gpu::DevicePtr device_ = gpu::Device::createSystemDefault();
    gpu::LibraryPtr library_ = device_->newLibrary(ZELM_KERNEL_LIBRARY);
};

} // namespace

TEST_F(ZELMFusedExecutionTest, FusedFramesKeepTheBitsOfOneByOne) {
    const std::pair<uint64_t, uint64_t> sizes[] = {{2, 2}, {2, 34}, {34, 2}, {3, 3}, {5, 7}, {67, 45}, {130, 99}};
    for (auto [width, height] : sizes) {
        gpu::setFusedExecution(false);
        gpu::setWorkerThreadCount(1);
        const std::vector<uint64_t> reference = run(width, height);
        for (int threads : {1, 2, 3, 8})
            for (uint64_t stripe : {0, 1, 3, 5, 13}) {
                gpu::setFusedExecution(true);
                gpu::setWorkerThreadCount(threads);
                gpu::setStripeRows(stripe);
                EXPECT_EQ(run(width, height), reference)
                    << width << "x" << height << ", " << threads << " threads, stripe " << stripe;
            }
    }
}

// Fused, the maps inside the crop start from the previous frame's borders and are computed
// again when the borders differ: frames whose bars appear, stay, move and go.
TEST_F(ZELMFusedExecutionTest, ChangingBordersKeepTheBitsOfOneByOne) {
    const std::vector<Bars> bars = {{}, {12, 12, 0, 0}, {12, 12, 0, 0}, {0, 3, 14, 9}, {}};
    for (auto [width, height] : {std::pair<uint64_t, uint64_t>{130, 99}, {96, 64}}) {
        gpu::setFusedExecution(false);
        gpu::setWorkerThreadCount(1);
        const std::vector<uint64_t> reference = run(width, height, bars);
        for (int threads : {1, 3, 8})
            for (uint64_t stripe : {0, 2}) {
                gpu::setFusedExecution(true);
                gpu::setWorkerThreadCount(threads);
                gpu::setStripeRows(stripe);
                EXPECT_EQ(run(width, height, bars), reference)
                    << width << "x" << height << ", " << threads << " threads, stripe " << stripe;
            }
    }
}

// Every kernel and primitive with a SIMD twin gives the bits of its plain reference, on random
// sizes and row pitches (views with padding the twin must skip).
#include "gpu/KernelVariants.h"

#include <bit>
#include <cstring>
#include <limits>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gpu/ImagePrimitives.h"
#include "gpu/Library.h"
#include "gpu/Utilities.h"

using namespace gpu;

namespace {

// A view over a plane with `padding` extra floats per row, filled from `seed`: values from
// below black to above white, NaNs, and the smallest steps above black.
struct Plane {
    std::vector<float> storage;
    TexturePtr texture;

    // Padding floats keep -7.0, far outside the filled range, so a kernel that reads them changes
    // the output bits.
    Plane(uint64_t width, uint64_t height, uint64_t padding, unsigned seed) : storage((width + padding) * height, -7.0f) {
        std::mt19937 random(seed);
        std::uniform_real_distribution<float> value(-0.1f, 1.1f);
        std::uniform_int_distribution<int> kind(0, 99);
        for (uint64_t y = 0; y < height; ++y)
            for (uint64_t x = 0; x < width; ++x) {
                const int k = kind(random);
                float& v = storage[y * (width + padding) + x];
                // Out of 100 draws, about 1 is NaN, 4 are scaled by 4e-4 to sit close to zero, and
                // the rest lie in -0.1..1.1.
                v = k == 0 ? std::numeric_limits<float>::quiet_NaN() : k < 5 ? value(random) * 4e-4f : value(random);
            }
        // The row pitch includes the padding, so each row starts (width + padding) floats after
        // the previous one.
        texture = Texture::wrap(PixelFormat::R32Float, width, height, storage.data(), (width + padding) * sizeof(float));
    }
};

// Collects only width values per row, so padding never enters the comparison.
std::vector<uint32_t> bitsOf(const Texture& texture) {
    std::vector<uint32_t> bits;
    for (uint64_t y = 0; y < texture.height(); ++y)
        for (uint64_t x = 0; x < texture.width(); ++x) bits.push_back(std::bit_cast<uint32_t>(texture.row<float>(y)[x]));
    return bits;
}

class KernelVariantsTest : public ::testing::Test {
protected:
    // Puts the SIMD twins back so that later tests are unaffected.
    void TearDown() override { setPlainKernels(false); }

    // The output bits of `run` on a fresh plane with the SIMD twins, then with the plain kernels.
    template <class Run>
    void expectSameBits(const std::string& what, uint64_t width, uint64_t height, uint64_t padding, unsigned seed,
                        Run&& run) {
        std::vector<uint32_t> results[2];
        // Each run gets a fresh plane from the same seed, because the transfer kernels below write
        // into the frame in place.
        for (bool plain : {false, true}) {
            setPlainKernels(plain);
            Plane plane(width, height, padding, seed);
            // Index 0 holds the twins' result and index 1 the plain kernels'.
            results[plain] = run(*plane.texture);
        }
        EXPECT_EQ(results[0], results[1]) << what << " on " << width << "x" << height << " + " << padding;
    }

    DevicePtr device = Device::createSystemDefault();
    CommandQueuePtr queue = device->newCommandQueue();
    LibraryPtr library = device->newLibrary(ZELM_KERNEL_LIBRARY);
};

} // namespace

TEST_F(KernelVariantsTest, EveryTwinMatchesThePlainReference) {
    if (!__builtin_cpu_supports("avx2")) GTEST_SKIP() << "no AVX2 twin on this processor";
    std::mt19937 random(14);
    std::uniform_int_distribution<uint64_t> side(1, 300), pad(0, 37);
    const float display[3] = {0.0f, 203.0f, 2.4f};
    const float display2600[3] = {0.05f, 100.0f, 2.6f};
    for (unsigned round = 0; round < 12; ++round) {
        // Round 0 forces width 1 and round 1 forces height 1. Other sides are random in 1..300,
        // with 0..37 floats of padding.
        const uint64_t width = round == 0 ? 1 : side(random), height = round == 1 ? 1 : side(random), padding = pad(random);
        const unsigned seed = round + 100;
        // Wraps a primitive's encode into a runner that creates the output texture, commits, waits
        // and returns the output bits.
        auto primitive = [&](auto&& encode, uint64_t outWidth, uint64_t outHeight) {
            return [&, outWidth, outHeight](const Texture& source) {
                auto out = device->newTexture(PixelFormat::R32Float, outWidth, outHeight);
                auto commandBuffer = queue->commandBuffer();
                encode(*commandBuffer, source, *out);
                commandBuffer->commit();
                commandBuffer->waitUntilCompleted();
                return bitsOf(*out);
            };
        };
        Median3x3 median(*device);
        StatisticsMean mean(*device);
        StatisticsMeanAndVariance meanAndVariance(*device);
        ReduceRowSum rowSum(*device);
        ReduceColumnSum columnSum(*device);
        using namespace std::placeholders;
        expectSameBits("median", width, height, padding, seed,
                       primitive(std::bind(&Median3x3::encode, &median, _1, _2, _3), width, height));
        expectSameBits("mean", width, height, padding, seed,
                       primitive(std::bind(&StatisticsMean::encode, &mean, _1, _2, _3), 1, 1));
        expectSameBits("mean and variance", width, height, padding, seed,
                       primitive(std::bind(&StatisticsMeanAndVariance::encode, &meanAndVariance, _1, _2, _3), 2, 1));
        expectSameBits("row sum", width, height, padding, seed,
                       primitive(std::bind(&ReduceRowSum::encode, &rowSum, _1, _2, _3), 1, height));
        expectSameBits("column sum", width, height, padding, seed,
                       primitive(std::bind(&ReduceColumnSum::encode, &columnSum, _1, _2, _3), width, 1));
        // Widening and narrowing: the two orders of the Lanczos passes.
        for (auto [outWidth, outHeight] : {std::pair{width * 3 / 2 + 1, height * 2 / 3 + 1}, {width / 3 + 1, height * 2 + 3}}) {
            LanczosScale lanczos(*device);
            expectSameBits("Lanczos", width, height, padding, seed,
                           primitive(std::bind(&LanczosScale::encode, &lanczos, _1, _2, _3), outWidth, outHeight));
        }

        for (const char* kernel : {"bt1886ToHLG", "pqToHLG", "sRGBToHLG", "hlgToHLG"})
            for (const float* parameters : {display, display2600}) {
                const auto pipeline = library->newComputePipelineState(kernel);
                expectSameBits(kernel, width, height, padding, seed, [&](const Texture& frame) {
                    auto commandBuffer = queue->commandBuffer();
                    auto encoder = commandBuffer->computeCommandEncoder();
                    encoder->setComputePipelineState(*pipeline);
                    encoder->setTexture(&frame, 0);
                    // The three floats are bound as bytes at index 0.
                    encoder->setBytes(parameters, 3 * sizeof(float), 0);
                    // The grid is sized to cover width x height for this pipeline.
                    const Threadgroups threads = threadgroups(static_cast<int64_t>(width), static_cast<int64_t>(height),
                                                              *pipeline);
                    encoder->dispatchThreadgroups(threads.threadgroupsPerGrid, threads.threadsPerThreadgroup);
                    encoder->endEncoding();
                    commandBuffer->commit();
                    commandBuffer->waitUntilCompleted();
                    // The result is read from the frame itself, which the kernel overwrote.
                    return bitsOf(frame);
                });
            }
    }
}

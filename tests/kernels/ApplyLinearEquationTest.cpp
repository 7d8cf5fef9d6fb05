/*
 * Tests the applyLinearEquation kernel, which reads a one-channel unorm texture and writes
 * coefficients[0] * sample + coefficients[1] into an R32Float texture. Each test builds its
 * textures on the host, then calls the fixture's run, which binds input at texture 0, output at
 * texture 1 and the coefficient bytes at buffer 0. run then dispatches one thread per output pixel
 * and blocks until the GPU finishes, so results can be read right after it returns. Bad bindings
 * are expected to surface as a GpuError thrown from run.
 */
#include <cmath>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "gpu/Library.h"
#include "gpu/Utilities.h"

using namespace gpu;

namespace {

struct ApplyLinearEquationTest : ::testing::Test {
    DevicePtr device = Device::createSystemDefault();
    CommandQueuePtr queue = device->newCommandQueue();
    ComputePipelineStatePtr pipeline = Library::load(ZELM_KERNEL_LIBRARY)->newComputePipelineState("applyLinearEquation");

    // length is the byte count passed to buffer 0; two floats take 8 bytes.
    void run(const Texture& in, const Texture& out, const void* coefficients, size_t length) {
        auto commandBuffer = queue->commandBuffer();
        auto encoder = commandBuffer->computeCommandEncoder();
        encoder->setComputePipelineState(*pipeline);
        encoder->setTexture(&in, 0);
        encoder->setTexture(&out, 1);
        // A null coefficients pointer leaves buffer 0 unbound, which is how the rejection test
        // dispatches with no coefficients.
        if (coefficients) encoder->setBytes(coefficients, length, 0);
        // The grid is sized from the output texture, not the input.
        const Threadgroups g = threadgroups(static_cast<int64_t>(out.width()), static_cast<int64_t>(out.height()), *pipeline);
        encoder->dispatchThreadgroups(g.threadgroupsPerGrid, g.threadsPerThreadgroup);
        encoder->endEncoding();
        commandBuffer->commit();
        commandBuffer->waitUntilCompleted();
    }
};

template <class Sample>
std::vector<Sample> samples(uint64_t count, uint32_t modulo) {
    std::vector<Sample> v(count);
    for (uint64_t i = 0; i < count; ++i) v[i] = static_cast<Sample>((i * 7919u + 13u) % modulo);
    return v;
}

} // namespace

TEST_F(ApplyLinearEquationTest, MapsUnormSamplesToFloats) {
    // Video-range luma: 16 -> 0, 235 -> 1 (8 bit); 64 -> 0, 940 -> 1 at 10 bit in 16-bit words.
    const float eight[2] = {255.0f / 219.0f, -16.0f / 219.0f};
    // A 10-bit code sits in the top bits of the word, so raw / 64 recovers it. For example, 64
    // stored as 4096 gives (4096 / 64 - 64) / 876 = 0, and 940 stored as 60160 gives 1.
    const float ten[2] = {65535.0f / 64.0f / 876.0f, -64.0f / 876.0f};
    struct Case {
        PixelFormat format;
        uint64_t width, height;
        const float* coefficients;
    };
    const Case cases[] = {
        {PixelFormat::R8Unorm, 1, 1, eight}, {PixelFormat::R8Unorm, 1, 37, eight}, {PixelFormat::R8Unorm, 1025, 3, eight},
        {PixelFormat::R16Unorm, 37, 1, ten}, {PixelFormat::R16Unorm, 333, 211, ten},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(pixelFormatName(c.format)) + " " + std::to_string(c.width) + "x" + std::to_string(c.height));
        const bool is8 = c.format == PixelFormat::R8Unorm;
        // The input is a view with a wider row pitch, as a decoded plane is.
        const size_t pitchSamples = c.width + 5;
        auto raw8 = samples<uint8_t>(pitchSamples * c.height, 256);
        auto raw16 = samples<uint16_t>(pitchSamples * c.height, 65536);
        // Both sample vectors are filled, but only the one matching the format is wrapped.
        void* plane = is8 ? static_cast<void*>(raw8.data()) : static_cast<void*>(raw16.data());
        auto in = Texture::wrap(c.format, c.width, c.height, plane, pitchSamples * bytesPerPixel(c.format));
        auto out = device->newTexture(PixelFormat::R32Float, c.width, c.height);
        // Passes 8 bytes, exactly the two float coefficients.
        run(*in, *out, c.coefficients, 8);
        uint64_t wrong = 0;
        for (uint64_t y = 0; y < c.height; ++y)
            for (uint64_t x = 0; x < c.width; ++x) {
                const size_t i = y * pitchSamples + x;
                const float unorm = is8 ? raw8[i] / 255.0f : raw16[i] / 65535.0f;
                // Uses exact equality, so the kernel must produce the same float result as this
                // host expression.
                wrong += out->row<float>(y)[x] != c.coefficients[0] * unorm + c.coefficients[1];
            }
        EXPECT_EQ(wrong, 0u);
    }
}

TEST_F(ApplyLinearEquationTest, KeepsValuesOutsideTheVideoRange) {
    const uint8_t plane[4] = {0, 16, 235, 255};
    // The pitch of 4 bytes equals the width, so this plane has no padding.
    auto in = Texture::wrap(PixelFormat::R8Unorm, 4, 1, const_cast<uint8_t*>(plane), 4);
    auto out = device->newTexture(PixelFormat::R32Float, 4, 1);
    const float c[2] = {255.0f / 219.0f, -16.0f / 219.0f};
    run(*in, *out, c, sizeof c);
    const float* v = out->row<float>(0);
    // 0 maps to -16/219 and 255 maps to 239/219; the test expects both to stay outside [0, 1]
    // rather than be clamped.
    EXPECT_LT(v[0], 0.0f);
    EXPECT_NEAR(v[1], 0.0f, 1e-6);
    EXPECT_NEAR(v[2], 1.0f, 1e-6);
    EXPECT_GT(v[3], 1.0f);
}

TEST_F(ApplyLinearEquationTest, RejectsBindingsThatDoNotFit) {
    auto in8 = device->newTexture(PixelFormat::R8Unorm, 8, 4);
    auto inFloat = device->newTexture(PixelFormat::R32Float, 8, 4);
    auto out = device->newTexture(PixelFormat::R32Float, 8, 4);
    auto out16 = device->newTexture(PixelFormat::R16Unorm, 8, 4);
    auto outSmall = device->newTexture(PixelFormat::R32Float, 8, 3);
    const float c[2] = {1, 0};
    // The bindings are refused in this order: a float input, an R16Unorm output, an output one row
    // short, a 4-byte coefficient buffer and no coefficient buffer at all.
    EXPECT_THROW(run(*inFloat, *out, c, 8), GpuError);
    EXPECT_THROW(run(*in8, *out16, c, 8), GpuError);
    EXPECT_THROW(run(*in8, *outSmall, c, 8), GpuError);
    EXPECT_THROW(run(*in8, *out, c, 4), GpuError);
    EXPECT_THROW(run(*in8, *out, nullptr, 0), GpuError);
    // Expects the first output row to still read zero, so none of the refused dispatches wrote to
    // it.
    for (float v : std::vector<float>(out->row<float>(0), out->row<float>(0) + 8)) EXPECT_EQ(v, 0.0f);
}

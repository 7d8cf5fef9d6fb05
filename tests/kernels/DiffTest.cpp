/*
 * Tests the diff kernel, which reads two R32Float textures and writes the squared and absolute
 * difference of each pixel pair into two more. The fixture's run binds the test, reference,
 * squared and absolute textures at slots 0 to 3, dispatches over the test texture's size and waits
 * for completion. The results are checked against the host's own float subtraction, including
 * infinities and NaN. The other tests cover swapping the inputs and a set of refused bindings.
 */
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "gpu/Library.h"
#include "gpu/Utilities.h"

using namespace gpu;

namespace {

struct DiffTest : ::testing::Test {
    DevicePtr device = Device::createSystemDefault();
    CommandQueuePtr queue = device->newCommandQueue();
    ComputePipelineStatePtr pipeline = Library::load(ZELM_KERNEL_LIBRARY)->newComputePipelineState("diff");

    // Takes raw pointers so a test can pass nullptr for an unbound slot.
    void run(const Texture* test, const Texture* reference, const Texture* squared, const Texture* absolute) {
        auto commandBuffer = queue->commandBuffer();
        auto encoder = commandBuffer->computeCommandEncoder();
        encoder->setComputePipelineState(*pipeline);
        encoder->setTexture(test, 0);
        encoder->setTexture(reference, 1);
        encoder->setTexture(squared, 2);
        encoder->setTexture(absolute, 3);
        // The grid follows the test texture, so a mismatched reference or output has to be caught
        // by the kernel's own checks.
        const Threadgroups g = threadgroups(static_cast<int64_t>(test->width()), static_cast<int64_t>(test->height()), *pipeline);
        encoder->dispatchThreadgroups(g.threadgroupsPerGrid, g.threadsPerThreadgroup);
        encoder->endEncoding();
        commandBuffer->commit();
        commandBuffer->waitUntilCompleted();
    }

    TexturePtr make(uint64_t w, uint64_t h) { return device->newTexture(PixelFormat::R32Float, w, h); }
};

// Compares raw bits, so +0 and -0 differ, while any two NaNs count as equal whatever their
// payloads.
bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b)); }

} // namespace

TEST_F(DiffTest, WritesSquaredAndAbsoluteDifference) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The special pairs give NaN from NaN - 0.5, -inf from 0.5 - inf, and NaN from -inf - -inf, so
    // both outputs must carry NaN and infinity through.
    const std::vector<std::pair<float, float>> pairs = {
        {0, 0}, {1, 0}, {0, 1}, {0.25f, 0.75f}, {-0.1f, 0.2f}, {1.3f, -0.4f}, {nan, 0.5f}, {0.5f, inf}, {-inf, -inf},
    };
    // Covers a single column, a single row and a larger odd-sized frame.
    for (auto [w, h] : {std::pair<uint64_t, uint64_t>{1, 9}, {9, 1}, {1031, 67}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        auto test = make(w, h), reference = make(w, h), squared = make(w, h), absolute = make(w, h);
        for (uint64_t y = 0; y < h; ++y)
            for (uint64_t x = 0; x < w; ++x) {
                // Cycles through the nine pairs in row-major order. With w = 1031, 1031 % 9 = 5,
                // so row y starts at pair (5y) % 9 and the columns do not line up across rows.
                const auto& p = pairs[(y * w + x) % pairs.size()];
                test->row<float>(y)[x] = p.first;
                reference->row<float>(y)[x] = p.second;
            }
        run(test.get(), reference.get(), squared.get(), absolute.get());
        uint64_t wrong = 0;
        for (uint64_t y = 0; y < h; ++y)
            for (uint64_t x = 0; x < w; ++x) {
                // The expected values come from the same float subtraction on the host, then d * d
                // and fabs(d).
                const float d = test->row<float>(y)[x] - reference->row<float>(y)[x];
                wrong += !sameBits(squared->row<float>(y)[x], d * d) || !sameBits(absolute->row<float>(y)[x], std::fabs(d));
            }
        EXPECT_EQ(wrong, 0u);
    }
}

TEST_F(DiffTest, InputOrderDoesNotMatter) {
    auto a = make(3, 2), b = make(3, 2);
    auto sq1 = make(3, 2), ab1 = make(3, 2), sq2 = make(3, 2), ab2 = make(3, 2);
    // i / 3 picks the row and i % 3 the column of the 3 x 2 textures.
    for (int i = 0; i < 6; ++i) {
        a->row<float>(i / 3)[i % 3] = 0.1f * static_cast<float>(i);
        b->row<float>(i / 3)[i % 3] = 0.9f - 0.3f * static_cast<float>(i);
    }
    run(a.get(), b.get(), sq1.get(), ab1.get());
    // Swapping the inputs negates d, which leaves d * d and |d| unchanged, so exact equality is
    // expected.
    run(b.get(), a.get(), sq2.get(), ab2.get());
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(sq1->row<float>(i / 3)[i % 3], sq2->row<float>(i / 3)[i % 3]);
        EXPECT_EQ(ab1->row<float>(i / 3)[i % 3], ab2->row<float>(i / 3)[i % 3]);
    }
}

TEST_F(DiffTest, RejectsBindingsThatDoNotFit) {
    auto t = make(4, 4), r = make(4, 4), sq = make(4, 4), ab = make(4, 4);
    auto narrow = make(3, 4);
    auto bytes = device->newTexture(PixelFormat::R8Unorm, 4, 4);
    // The refused bindings, in order: no absolute output, a narrower reference, a narrower squared
    // output and an R8Unorm test input.
    EXPECT_THROW(run(t.get(), r.get(), sq.get(), nullptr), GpuError);
    EXPECT_THROW(run(t.get(), narrow.get(), sq.get(), ab.get()), GpuError);
    EXPECT_THROW(run(t.get(), r.get(), narrow.get(), ab.get()), GpuError);
    EXPECT_THROW(run(bytes.get(), r.get(), sq.get(), ab.get()), GpuError);
}

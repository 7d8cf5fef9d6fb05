/*
 * Tests the gpu helpers threadgroups, allocateTextureBuffer, readTexture and copyTexture, and the
 * blit encoder that copies use. A pipeline around a kernel that does nothing is enough for
 * dispatch sizing. Numbered textures hold y × 10000 + x in each pixel, so any value read back
 * shows where it came from. Copies go through the device from Device::createSystemDefault and its
 * command queue.
 */
#include <gtest/gtest.h>

#include "gpu/Utilities.h"

using namespace gpu;

namespace {

void noKernel(const KernelArguments&, uint64_t, uint64_t) {}
const char* noCheck(const KernelArguments&) { return nullptr; }

ComputePipelineState pipeline() {
    // Neither the kernel nor the check does anything; only the pipeline's sizing is used here.
    return ComputePipelineState(std::make_shared<Function>("none", noKernel, noCheck, nullptr));
}

TexturePtr numbered(uint64_t width, uint64_t height) {
    auto t = Texture::make(PixelFormat::R32Float, width, height);
    for (uint64_t y = 0; y < height; ++y)
        for (uint64_t x = 0; x < width; ++x) t->row<float>(y)[x] = static_cast<float>(y * 10000 + x);
    return t;
}

} // namespace

TEST(UtilitiesTest, ThreadgroupsCoverTheWidthInWholeGroups) {
    struct Case {
        int64_t width, height;
        Size groups;
    };
    const Case cases[] = {
        {1920, 1080, {2, 1080, 1}}, {1, 7, {1, 7, 1}}, {2048, 3, {2, 3, 1}}, {2049, 1, {3, 1, 1}}, {0, 5, {0, 5, 1}},
    };
    const ComputePipelineState p = pipeline();
    for (const Case& c : cases) {
        const Threadgroups g = threadgroups(c.width, c.height, p);
        EXPECT_EQ(g.threadgroupsPerGrid, c.groups) << c.width << "x" << c.height;
        EXPECT_EQ(g.threadsPerThreadgroup, (Size{1024, 1, 1}));
    }
    EXPECT_THROW(threadgroups(-1, 5, p), GpuError);
}

TEST(UtilitiesTest, ReadTextureReadsWholeTextureOrRegionRowsPacked) {
    auto t = numbered(2, 1);
    auto buffer = allocateTextureBuffer(*t, std::nullopt, 1);
    readTexture(buffer.get(), std::nullopt, 0, 1, *t);
    EXPECT_EQ(buffer[0], 0.0f);
    EXPECT_EQ(buffer[1], 1.0f);

    auto big = numbered(7, 5);
    const Region region{{2, 3, 0}, {3, 2, 1}};
    auto part = allocateTextureBuffer(*big, region, 1);
    // Origin (2, 3) and size 3×2 pack into rows of 3: part[0..2] are row 3, x 2 to 4 (30002 to
    // 30004), and part[3..5] are row 4 (40002 to 40004).
    readTexture(part.get(), region, 0, 1, *big);
    EXPECT_EQ(part[0], 30002.0f);
    EXPECT_EQ(part[2], 30004.0f);
    EXPECT_EQ(part[3], 40002.0f);
    EXPECT_EQ(part[5], 40004.0f);
}

TEST(UtilitiesTest, ReadTextureRejectsWhatWouldOverrun) {
    auto t = numbered(4, 4);
    auto buffer = allocateTextureBuffer(*t, std::nullopt, 1);
    // x 2 + width 3 goes past the 4-wide texture. The next two lines show that a 1 in the third
    // argument or a 0 in the fourth is refused too.
    EXPECT_THROW(readTexture(buffer.get(), Region{{2, 2, 0}, {3, 1, 1}}, 0, 1, *t), GpuError);
    EXPECT_THROW(readTexture(buffer.get(), std::nullopt, 1, 1, *t), GpuError);
    EXPECT_THROW(readTexture(buffer.get(), std::nullopt, 0, 0, *t), GpuError);
    EXPECT_THROW(allocateTextureBuffer(*t, Region{{0, 0, 0}, {5, 1, 1}}, 1), GpuError);
    auto bytes = Texture::make(PixelFormat::R8Unorm, 4, 4);
    // A buffer allocated for the float texture may not be filled from an 8-bit one.
    EXPECT_THROW(readTexture(buffer.get(), std::nullopt, 0, 1, *bytes), GpuError);
}

TEST(UtilitiesTest, CopyTextureCopiesOneHalfOfAPackedFrame) {
    auto device = Device::createSystemDefault();
    auto queue = device->newCommandQueue();
    auto frame = numbered(3840, 1080);
    auto right = device->newTexture(PixelFormat::R32Float, 1920, 1080);
    // Origin x 1920 takes the right half of a side-by-side frame. Destination (0, 0) gets 1920,
    // and the last pixel gets 1079 × 10000 + 3839.
    copyTexture(*queue, *frame, *right, {{1920, 0, 0}, {1920, 1080, 1}});
    EXPECT_EQ(right->row<float>(0)[0], 1920.0f);
    EXPECT_EQ(right->row<float>(1079)[1919], 1079.0f * 10000 + 3839);

    auto bottom = numbered(5, 6);
    auto half = device->newTexture(PixelFormat::R32Float, 5, 3);
    // Origin y 3 takes the bottom three rows: (0,0) gets 30000, and (4,2) gets 50004 from row 5.
    copyTexture(*queue, *bottom, *half, {{0, 3, 0}, {5, 3, 1}});
    EXPECT_EQ(half->row<float>(0)[0], 30000.0f);
    EXPECT_EQ(half->row<float>(2)[4], 50004.0f);
}

TEST(UtilitiesTest, CopyTextureRejectsMismatches) {
    auto device = Device::createSystemDefault();
    auto queue = device->newCommandQueue();
    auto frame = numbered(8, 4);
    auto half = device->newTexture(PixelFormat::R32Float, 4, 4);
    EXPECT_THROW(copyTexture(*queue, *frame, *half, {{5, 0, 0}, {4, 4, 1}}), GpuError);  // outside source
    EXPECT_THROW(copyTexture(*queue, *frame, *half, {{0, 0, 0}, {5, 4, 1}}), GpuError);  // too big for destination
    auto bytes = device->newTexture(PixelFormat::R8Unorm, 4, 4);
    EXPECT_THROW(copyTexture(*queue, *frame, *bytes, {{0, 0, 0}, {4, 4, 1}}), GpuError);
    auto blit = queue->commandBuffer()->blitCommandEncoder();
    // Source x 0–3, y 0–1 and destination x 2–5, y 1–2 share pixels of one texture, so the copy is
    // refused.
    EXPECT_THROW(blit->copyFromTexture(*frame, {0, 0, 0}, {4, 2, 1}, *frame, {2, 1, 0}), GpuError);  // overlaps
    // A destination at (4, 2) does not overlap, so source (3, 1), value 10003, lands at (7, 3).
    blit->copyFromTexture(*frame, {0, 0, 0}, {4, 2, 1}, *frame, {4, 2, 0});
    EXPECT_EQ(frame->row<float>(3)[7], 10003.0f);
    // The refused copies left the destination at zero.
    for (uint64_t x = 0; x < 4; ++x) EXPECT_EQ(half->row<float>(0)[x], 0.0f);
}

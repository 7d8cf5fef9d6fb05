/*
 * Checks gpu::Texture in its three forms: owned textures from make, views over caller memory from
 * wrap, and region views of another texture from viewOf. The tests fix the owned layout: data
 * aligned to 64 bytes, a row pitch that is a multiple of 64, and zero fill. They check that views
 * read and write through with their own pitch, and that getBytes and replaceRegion move rectangles
 * with a caller row pitch. Every bad size, pointer, region, pitch or mipmap level must throw
 * GpuError before any byte is touched.
 */
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "gpu/Texture.h"

using namespace gpu;

TEST(TextureTest, MadeTexturesAreZeroFilledWithPaddedRows) {
    const PixelFormat formats[] = {PixelFormat::R8Unorm, PixelFormat::R16Unorm, PixelFormat::R32Float,
                                   PixelFormat::Depth32Float};
    for (PixelFormat format : formats) {
        // No format fills whole 64-byte rows at widths 1 or 1921. At R8Unorm and width 1921 the
        // pitch must be at least 1921 and a multiple of 64, so at least 1984.
        for (uint64_t width : {1u, 17u, 64u, 1921u}) {
            auto t = Texture::make(format, width, 3);
            SCOPED_TRACE(std::string(pixelFormatName(format)) + " width " + std::to_string(width));
            EXPECT_EQ(t->width(), width);
            EXPECT_EQ(t->height(), 3u);
            EXPECT_FALSE(t->isView());
            EXPECT_EQ(t->rowPitch() % 64, 0u);
            EXPECT_GE(t->rowPitch(), width * bytesPerPixel(format));
            EXPECT_EQ(reinterpret_cast<uintptr_t>(t->data()) % 64, 0u);
            const auto* bytes = static_cast<const unsigned char*>(t->data());
            size_t nonZero = 0;
            // The scan covers rowPitch × height, so the padding after each row's last pixel must
            // be zero as well as the pixels.
            for (size_t i = 0; i < t->rowPitch() * t->height(); ++i) nonZero += bytes[i] != 0;
            EXPECT_EQ(nonZero, 0u);
        }
    }
}

TEST(TextureTest, ImpossibleSizesAreErrors) {
    EXPECT_THROW(Texture::make(PixelFormat::R32Float, 0, 10), GpuError);
    EXPECT_THROW(Texture::make(PixelFormat::R32Float, 10, 0), GpuError);
    EXPECT_THROW(Texture::make(PixelFormat::R32Float, uint64_t{1} << 40, 1), GpuError);
}

TEST(TextureTest, ViewWrapsThePlaneWithItsOwnPitch) {
    // A 3x2 R16 plane inside rows of 5 samples.
    std::vector<uint16_t> plane = {1, 2, 3, 99, 99, 4, 5, 6, 99, 99};
    // A 10-byte pitch is five 16-bit samples, so the two 99s ending each row are padding: row 1,
    // column 2 is plane[5 + 2] = 6.
    auto view = Texture::wrap(PixelFormat::R16Unorm, 3, 2, plane.data(), 10);
    EXPECT_TRUE(view->isView());
    EXPECT_EQ(view->row<uint16_t>(1)[2], 6);

    uint16_t read[6] = {};
    // getBytes packs into the caller's 6-byte rows, leaving out the padding.
    view->getBytes(read, 6, Region::whole(3, 2));
    EXPECT_EQ(std::vector<uint16_t>(read, read + 6), (std::vector<uint16_t>{1, 2, 3, 4, 5, 6}));

    const uint16_t seven = 7;
    // Pixel (1, 1) is plane[1 × 5 + 1] = plane[6], which held 5; a 2-byte pitch fits a one-pixel
    // source row.
    view->replaceRegion({{1, 1, 0}, {1, 1, 1}}, &seven, 2);
    EXPECT_EQ(plane[6], 7);  // written through, no copy
    // plane[8] is padding of row 1 and must keep its value.
    EXPECT_EQ(plane[8], 99);
}

TEST(TextureTest, BadViewsAreErrors) {
    std::vector<float> plane(16);
    EXPECT_THROW(Texture::wrap(PixelFormat::R32Float, 4, 4, nullptr, 16), GpuError);
    // 15 bytes is shorter than a row of four floats (16 bytes).
    EXPECT_THROW(Texture::wrap(PixelFormat::R32Float, 4, 4, plane.data(), 15), GpuError);
    EXPECT_THROW(Texture::wrap(PixelFormat::R32Float, 0, 4, plane.data(), 16), GpuError);
}

TEST(TextureTest, RegionViewSharesThePixelsAndKeepsTheTextureAlive) {
    auto made = Texture::make(PixelFormat::R32Float, 5, 3);
    for (uint64_t y = 0; y < 3; ++y)
        for (uint64_t x = 0; x < 5; ++x) made->row<float>(y)[x] = static_cast<float>(10 * y + x);
    // Origin (3, 1) and size 2×2 select the values 13, 14, 23 and 24.
    auto view = Texture::viewOf(made, {{3, 1, 0}, {2, 2, 1}});
    // Dropping the only other reference shows that the view keeps the source texture alive for the
    // reads below.
    made.reset();
    EXPECT_TRUE(view->isView());
    EXPECT_EQ(view->width(), 2u);
    EXPECT_EQ(view->height(), 2u);
    float read[4] = {};
    view->getBytes(read, 2 * sizeof(float), Region::whole(2, 2));
    EXPECT_EQ(std::vector<float>(read, read + 4), (std::vector<float>{13, 14, 23, 24}));
}

TEST(TextureTest, BadRegionViewsAreErrors) {
    auto made = Texture::make(PixelFormat::R32Float, 4, 4);
    // x 3 + width 2 = 5 goes past the 4-wide texture.
    EXPECT_THROW(Texture::viewOf(made, {{3, 0, 0}, {2, 1, 1}}), GpuError);
    EXPECT_THROW(Texture::viewOf(made, {{0, 0, 0}, {0, 4, 1}}), GpuError);
    EXPECT_THROW(Texture::viewOf(nullptr, Region::whole(1, 1)), GpuError);
}

TEST(TextureTest, RegionsRoundTripWithCallerRowPitch) {
    auto t = Texture::make(PixelFormat::R32Float, 5, 4);
    const float source[] = {1, 2, -1, 3, 4, -1};  // two rows of two floats, 12 bytes apart
    // Source rows are 12 bytes (three floats) apart, so the -1 after each pair is skipped:
    // (3,2)=1, (4,2)=2, (3,3)=3, (4,3)=4.
    t->replaceRegion({{3, 2, 0}, {2, 2, 1}}, source, 12);
    EXPECT_EQ(t->row<float>(2)[3], 1);
    EXPECT_EQ(t->row<float>(3)[4], 4);
    // Pixel (2, 2), left of the region, keeps the zero fill.
    EXPECT_EQ(t->row<float>(2)[2], 0);

    float all[20];
    t->getBytes(all, 5 * sizeof(float), Region::whole(5, 4));
    // A 20-byte pitch packs rows, so (x, y) is at y × 5 + x: index 14 is (4, 2), which got 2.
    EXPECT_EQ(all[2 * 5 + 4], 2);
    EXPECT_EQ(all[3 * 5 + 3], 3);
}

TEST(TextureTest, OutOfBoundsAccessThrowsAndTouchesNothing) {
    auto t = Texture::make(PixelFormat::R32Float, 4, 3);
    struct Case {
        const char* name;
        Region region;
        size_t bytesPerRow;
        uint64_t mipmapLevel;
    };
    // An all-ones value makes origin + size wrap around, and this must still be caught as out of
    // bounds.
    const uint64_t huge = ~uint64_t{0};
    // The 4×3 texture has one slice and one mipmap level, so z 1, depth 2 and level 1 all fail.
    const Case cases[] = {
        {"past the right edge", {{3, 0, 0}, {2, 1, 1}}, 64, 0},
        {"past the bottom edge", {{0, 2, 0}, {1, 2, 1}}, 64, 0},
        {"wrapping origin", {{huge, 0, 0}, {2, 1, 1}}, 64, 0},
        {"wrapping size", {{1, 0, 0}, {huge, 1, 1}}, 64, 0},
        {"second slice", {{0, 0, 1}, {1, 1, 1}}, 64, 0},
        {"depth two", {{0, 0, 0}, {1, 1, 2}}, 64, 0},
        {"mipmap level 1", {{0, 0, 0}, {1, 1, 1}}, 64, 1},
        {"row too short", {{0, 0, 0}, {4, 1, 1}}, 15, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The buffer starts at 5.0, so a partial read before the throw would show.
        std::vector<float> buffer(64, 5.0f);
        EXPECT_THROW(t->getBytes(buffer.data(), c.bytesPerRow, c.region, c.mipmapLevel), GpuError);
        EXPECT_EQ(buffer[0], 5.0f);
        EXPECT_THROW(t->replaceRegion(c.region, buffer.data(), c.bytesPerRow, c.mipmapLevel), GpuError);
        // The zero fill must survive the failed replaceRegion.
        EXPECT_EQ(t->row<float>(0)[0], 0.0f);
    }
}

TEST(TextureTest, MessageNamesTheRegionAndTexture) {
    auto t = Texture::make(PixelFormat::R32Float, 4, 3);
    float value = 0;
    try {
        t->getBytes(&value, 4, {{4, 0, 0}, {1, 1, 1}});
        FAIL() << "no error";
    } catch (const GpuError& e) {
        // The message gives the origin, size, mipmap level, texture size and format name in this
        // exact form.
        EXPECT_STREQ(e.what(),
                     "Region at (4, 0, 0) of size 1x1x1, mipmap level 0, lies outside the 4x3 R32Float texture.");
    }
}

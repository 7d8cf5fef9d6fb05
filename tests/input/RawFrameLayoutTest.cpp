/*
 * Checks that rawFrameLayout gives the luma and whole-frame byte counts for every chroma
 * subsampling and bit depth, and that it refuses sizes that are not positive or whose sample or
 * byte counts overflow. The frame size is a whole number of samples, rounded down, times the bytes
 * per sample. The luma plane is always width × height samples, whatever the subsampling. The
 * rejection cases probe three limits: the width × height product, the larger intermediate product
 * used for the chroma share, and a byte count that must still fit a signed file offset.
 */
#include "input/RawFrameLayout.h"

#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

namespace {

// All five subsamplings, so that each rejected size is tried against every one of them.
constexpr auto kSubsamplings = {ChromaSubsampling::YUV444, ChromaSubsampling::YUV422, ChromaSubsampling::YUV420,
                                ChromaSubsampling::YUV411, ChromaSubsampling::YUV410};

TEST(RawFrameLayoutTest, FrameSizesOfEveryBitdepthAndSubsampling) {
    struct Case {
        int64_t width, height;
        ChromaSubsampling subsampling;
        uint64_t samplesPerFrame;
    };
    // At 1920 × 1080 (N = 2073600 luma samples) the totals are 3N, 2N, 1.5N, 1.5N and 1.125N. So
    // 4:1:0 adds two chroma planes of N / 16 each: 2073600 + 2 × 129600 = 2332800.
    const Case cases[] = {
        {1920, 1080, ChromaSubsampling::YUV444, 6220800}, {1920, 1080, ChromaSubsampling::YUV422, 4147200},
        {1920, 1080, ChromaSubsampling::YUV420, 3110400}, {1920, 1080, ChromaSubsampling::YUV411, 3110400},
        {1920, 1080, ChromaSubsampling::YUV410, 2332800},
        // Rounding happens on samples, before the bytes per sample multiply them.
        {3, 3, ChromaSubsampling::YUV444, 27}, {3, 3, ChromaSubsampling::YUV422, 18},
        {3, 3, ChromaSubsampling::YUV420, 13}, {3, 3, ChromaSubsampling::YUV411, 13},
        {3, 3, ChromaSubsampling::YUV410, 10},
    };
    // Every depth above 8 bits takes two bytes per sample, so 10, 12 and 16 bit frames have the
    // same byte size.
    const struct {
        Bitdepth bitdepth;
        int bits;
        int64_t bytes;
    } depths[] = {{Bitdepth::BD8, 8, 1}, {Bitdepth::BD10, 10, 2}, {Bitdepth::BD12, 12, 2}, {Bitdepth::BD16, 16, 2}};
    for (const Case& c : cases) {
        for (const auto& depth : depths) {
            // Names the size, subsampling and depth so that a failing expectation points at its
            // combination.
            SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " " +
                         std::string(rawValue(c.subsampling)) + " " + std::string(rawValue(depth.bitdepth)));
            EXPECT_EQ(bitCount(depth.bitdepth), depth.bits);
            EXPECT_EQ(bytesPerSample(depth.bitdepth), depth.bytes);
            const auto layout = rawFrameLayout(c.width, c.height, depth.bitdepth, c.subsampling);
            ASSERT_TRUE(layout.has_value());
            EXPECT_EQ(layout->bytesPerSample, depth.bytes);
            // The luma plane ignores subsampling; only the bytes per sample scale it.
            EXPECT_EQ(layout->yBytes, static_cast<uint64_t>(c.width * c.height * depth.bytes));
            // Trace for 3 × 3 at 4:2:0 and 16 bit: 9 × 1.5 = 13.5 samples round down to 13, giving
            // 26 bytes rather than 27 from rounding the bytes.
            EXPECT_EQ(layout->frameBytes, c.samplesPerFrame * static_cast<uint64_t>(depth.bytes));
        }
    }
}

// The first cases overflow width × height: 2^63 − 1 × 2, or 2^32 × 2^32 = 2^64. The others have a
// zero or negative side.
TEST(RawFrameLayoutTest, RejectsSizesThatAreNotPositiveOrOverflow) {
    const int64_t big = std::numeric_limits<int64_t>::max();
    const struct {
        int64_t width, height;
    } cases[] = {{0, 1080}, {1920, 0}, {-1920, 1080}, {1920, -1}, {big, 2}, {1LL << 32, 1LL << 32}};
    for (const auto& c : cases) {
        for (ChromaSubsampling subsampling : kSubsamplings) {
            SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
            EXPECT_FALSE(rawFrameLayout(c.width, c.height, Bitdepth::BD16, subsampling).has_value());
        }
    }
    // N = 2^61 fits, 9 × N does not, although the 4:1:0 frame itself would.
    EXPECT_FALSE(rawFrameLayout(1LL << 31, 1LL << 30, Bitdepth::BD8, ChromaSubsampling::YUV410).has_value());
    // A frame must also fit a file offset: 1.5 × 2^60 one-byte samples do, twice as many bytes do not.
    EXPECT_TRUE(rawFrameLayout(1LL << 30, 1LL << 30, Bitdepth::BD8, ChromaSubsampling::YUV420).has_value());
    // 2^62 samples × 1.5 × 2 bytes = 3 × 2^62 fits in an unsigned 64-bit count but exceeds 2^63 −
    // 1, the largest signed offset.
    EXPECT_FALSE(rawFrameLayout(1LL << 31, 1LL << 31, Bitdepth::BD16, ChromaSubsampling::YUV420).has_value());
}

} // namespace

/*
 * Runs one row of source bytes in each of nine sample layouts through LumaConverter. Every sample
 * must come out as a 10-bit video-range code, shifted up six bits into a 16-bit word. The check
 * covers both rows of a two-row image whose source and destination strides are padded.
 */
#include "input/LumaConverter.h"

#include <vector>

#include <gtest/gtest.h>

namespace {

struct Case {
    std::string name;
    LumaSampleLayout layout;
    std::vector<uint8_t> row;         // one row of source bytes
    std::vector<uint16_t> expected;   // 10-bit codes of the samples in that row
};

} // namespace

TEST(LumaConverter, BringsEveryLayoutToTenBitVideoRangeWordsInTheHighBits) {
    // Worked values: 8-bit full 128 gives 64 + 128 * 876 / 255 = 503.7, so 504. 12-bit 258 / 4 =
    // 64.5 rounds to 65, while 4095 / 4 = 1023.75 ends at 1023. The p010 bytes 0x00, 0x10 read as
    // 0x1000, which shifted down 6 bits is 64.
    const std::vector<Case> cases{
        {"8-bit video", {8, 0, 1, 0, false, false}, {0, 16, 128, 235, 255}, {0, 64, 512, 940, 1020}},
        {"8-bit full", {8, 0, 1, 0, false, true}, {0, 128, 255}, {64, 504, 940}},
        {"10-bit little-endian video", {10, 0, 2, 0, false, false}, {0x40, 0x00, 0xac, 0x03, 0xff, 0x03}, {64, 940, 1023}},
        {"10-bit full", {10, 0, 2, 0, false, true}, {0x00, 0x00, 0xff, 0x03}, {64, 940}},
        {"10-bit in high bits (p010)", {10, 6, 2, 0, false, false}, {0x00, 0x10, 0x00, 0xeb}, {64, 940}},
        {"12-bit video, rounded", {12, 0, 2, 0, false, false}, {0x00, 0x01, 0x02, 0x01, 0xff, 0x0f}, {64, 65, 1023}},
        {"16-bit video", {16, 0, 2, 0, false, false}, {0x00, 0x10, 0x00, 0xeb, 0xff, 0xff}, {64, 940, 1023}},
        {"10-bit big-endian", {10, 0, 2, 0, true, false}, {0x00, 0x40, 0x03, 0xac}, {64, 940}},
        {"packed 4:2:2, luma second", {8, 0, 2, 1, false, false}, {128, 16, 128, 235}, {64, 940}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LumaConverter converter;
        converter.configure(c.layout);
        const int64_t width = static_cast<int64_t>(c.expected.size());
        // Two rows, the second a copy of the first, a few bytes of padding apart.
        std::vector<uint8_t> source = c.row;
        // Three 0xee bytes pad the first row, so a converter that ignores the source stride reads
        // them as samples.
        source.resize(c.row.size() + 3, 0xee);
        source.insert(source.end(), c.row.begin(), c.row.end());
        // Each output row has one extra word, prefilled with 0xffff, to catch writes past the row
        // width.
        std::vector<uint16_t> out(size_t(width + 1) * 2, 0xffff);
        // The source stride is in bytes, the destination stride in 16-bit words.
        converter.convert(source.data(), static_cast<ptrdiff_t>(c.row.size() + 3), width, 2, out.data(), size_t(width + 1));
        for (int64_t y = 0; y < 2; ++y) {
            for (int64_t x = 0; x < width; ++x) {
                EXPECT_EQ(out[size_t(y * (width + 1) + x)], c.expected[size_t(x)] << 6) << "row " << y << " sample " << x;
            }
            EXPECT_EQ(out[size_t(y * (width + 1) + width)], 0xffff) << "padding is left alone";
        }
    }
}

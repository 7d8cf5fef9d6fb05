/*
 * Converts plane 0 of a frame into 10-bit video-range words shifted left by 6. configure must run
 * before convert: it stores the layout, chooses one of four row loops and fills a lookup table
 * with outputWord for every sample value. convert then applies that choice row by row.
 */
#include "input/LumaConverter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

uint16_t LumaConverter::outputWord(uint32_t sample, int depth, bool fullRange) {
    uint32_t v10;
    if (fullRange) {
        const double maxCode = static_cast<double>((1u << depth) - 1);
        // Full range is stretched onto 64..940, so 8-bit 0 gives 64 and 255 gives 940, which
        // becomes 60160 once shifted.
        v10 = static_cast<uint32_t>(std::lround(64.0 + static_cast<double>(sample) * 876.0 / maxCode));
    } else if (depth <= 10) {
        v10 = sample << (10 - depth);
    } else {
        const int drop = depth - 10;
        // Deeper samples are rounded to nearest and clamped. For example, 16-bit 65535 gives
        // (65535 + 32) >> 6 = 1024, which is held at 1023.
        v10 = std::min<uint32_t>((sample + (1u << (drop - 1))) >> drop, 1023);
    }
    return static_cast<uint16_t>(v10 << 6);
}

void LumaConverter::configure(const LumaSampleLayout& layout) {
    layout_ = layout;
    const bool planar8 = layout.step == 1 && layout.depth == 8 && layout.shift == 0;
    const bool planar16 = layout.step == 2 && !layout.bigEndian;
    if (planar8 && !layout.fullRange) {
        path_ = Path::Bytes8;
    } else if (planar16 && layout.depth == 10 && layout.shift == 0 && !layout.fullRange) {
        path_ = Path::Words10;
    } else {
        path_ = layout.step == 1 ? Path::Table8 : Path::Table16;
    }
    table_.assign(size_t(1) << layout.depth, 0);
    for (uint32_t v = 0; v < table_.size(); ++v) table_[v] = outputWord(v, layout.depth, layout.fullRange);
}

void LumaConverter::convert(const uint8_t* source, ptrdiff_t sourcePitch, int64_t width, int64_t height,
                            uint16_t* destination, size_t destinationPitch) const {
    const int shift = layout_.shift;
    const uint32_t mask = (1u << layout_.depth) - 1;
    const uint16_t* table = table_.data();
    const int step = layout_.step;
    for (int64_t y = 0; y < height; ++y) {
        const uint8_t* in = source + y * sourcePitch + layout_.offset;
        uint16_t* __restrict out = destination + y * destinationPitch;
        switch (path_) {
        case Path::Bytes8:
            // An 8-bit video-range sample shifted by 8 equals the table's output, since 235 << 8 =
            // 60160 = 940 << 6.
            for (int64_t x = 0; x < width; ++x) out[x] = static_cast<uint16_t>(in[x] << 8);
            break;
        case Path::Words10:
            // Byte by byte: a row of an odd pitch starts at an odd address, where a word load is
            // misaligned.
            for (int64_t x = 0; x < width; ++x) {
                const uint32_t word = (uint32_t(in[2 * x + 1]) << 8) | in[2 * x];
                out[x] = static_cast<uint16_t>((word & 0x3ff) << 6);
            }
            break;
        case Path::Table8:
            // The table paths extract the sample with the layout's shift and mask, so a 10-bit
            // value held above 6 spare bits is read as (word >> 6) & 0x3ff.
            for (int64_t x = 0; x < width; ++x) out[x] = table[(in[x * step] >> shift) & mask];
            break;
        case Path::Table16:
            for (int64_t x = 0; x < width; ++x) {
                const uint8_t* p = in + x * step;
                const uint32_t word = layout_.bigEndian ? (uint32_t(p[0]) << 8) | p[1] : (uint32_t(p[1]) << 8) | p[0];
                out[x] = table[(word >> shift) & mask];
            }
            break;
        }
    }
}

/*
 * Computes the byte sizes of a raw YUV frame with overflow-checked unsigned arithmetic. Any count
 * that would not fit gives nullopt instead of wrapping.
 */
#include "input/RawFrameLayout.h"

#include <limits>

int bitCount(Bitdepth bitdepth) {
    switch (bitdepth) {
    case Bitdepth::BD8: return 8;
    case Bitdepth::BD10: return 10;
    case Bitdepth::BD12: return 12;
    case Bitdepth::BD16: return 16;
    }
    // Reached only for a value outside the enum.
    return 0;
}

// 10, 12 and 16 bits all take a two-byte word.
int bytesPerSample(Bitdepth bitdepth) { return bitdepth == Bitdepth::BD8 ? 1 : 2; }

std::optional<RawFrameLayout> rawFrameLayout(int64_t width, int64_t height, Bitdepth bitdepth,
                                             ChromaSubsampling chromaSubsampling) {
    if (width <= 0 || height <= 0) return std::nullopt;
    uint64_t n = 0;
    if (__builtin_mul_overflow(static_cast<uint64_t>(width), static_cast<uint64_t>(height), &n)) return std::nullopt;

    // Samples per frame, rounded down before the bytes per sample multiply it.
    uint64_t numerator = 0, denominator = 1;
    // Samples are the luma count times numerator over denominator. 420 and 411 add two
    // quarter-size chroma planes (1 + 1/4 + 1/4 = 3/2), and 410 adds two sixteenth-size ones
    // (9/8). For 1920x1080 at 420: n = 2073600, scaled = 6220800, samples = 3110400.
    switch (chromaSubsampling) {
    case ChromaSubsampling::YUV444: numerator = 3; break;
    case ChromaSubsampling::YUV422: numerator = 2; break;
    case ChromaSubsampling::YUV420:
    case ChromaSubsampling::YUV411: numerator = 3, denominator = 2; break;
    case ChromaSubsampling::YUV410: numerator = 9, denominator = 8; break;
    }
    uint64_t scaled = 0;
    if (__builtin_mul_overflow(n, numerator, &scaled)) return std::nullopt;
    // Truncates: 3x3 at 420 gives 27 / 2 = 13 samples.
    const uint64_t samples = scaled / denominator;

    const auto sampleBytes = static_cast<uint64_t>(bytesPerSample(bitdepth));
    RawFrameLayout layout;
    layout.bytesPerSample = static_cast<int64_t>(sampleBytes);
    if (__builtin_mul_overflow(n, sampleBytes, &layout.yBytes)) return std::nullopt;
    if (__builtin_mul_overflow(samples, sampleBytes, &layout.frameBytes)) return std::nullopt;
    // Since numerator over denominator is at least 9/8, yBytes never exceeds frameBytes, so this
    // one check bounds both.
    if (layout.frameBytes > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
    return layout;
}

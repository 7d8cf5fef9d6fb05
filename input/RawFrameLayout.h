#pragma once
// Byte sizes of the frames of a raw planar YUV file: the luma plane, then two chroma planes
// of the subsampling's size, samples of one byte (8 bits) or two little-endian bytes.
#include <cstdint>
#include <optional>

#include "input/SampleLayout.h"

int bitCount(Bitdepth bitdepth);
int bytesPerSample(Bitdepth bitdepth);

struct RawFrameLayout {
    uint64_t yBytes = 0;      // one luma plane
    uint64_t frameBytes = 0;  // one whole frame
    int64_t bytesPerSample = 0;
};

// nullopt when width or height is not positive, or when a size (or an offset into a file
// of such frames) does not fit a signed 64-bit byte count.
std::optional<RawFrameLayout> rawFrameLayout(int64_t width, int64_t height, Bitdepth bitdepth,
                                             ChromaSubsampling chromaSubsampling);

#pragma once
// Writes the luma of a decoded frame into one view of a reader's plane: 10-bit video-range
// samples in the high bits of 16-bit words, turned upright.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "input/LumaConverter.h"

extern "C" {
struct AVFrame;
}

// Where plane 0 holds the luma samples of a decoded picture in libav pixel format `format`, or
// none for layouts without a luma plane (RGB, palette, hardware surfaces, bit-packed or
// floating-point samples).
std::optional<LumaSampleLayout> lumaLayoutOf(int format, int colorRange);
std::string pixelFormatName(int format);

class LumaPlaneWriter {
public:
    // Frames are codedWidth × codedHeight and turn clockwise by `rotation` degrees; rows of the
    // upright view are `pitch` samples apart.
    LumaPlaneWriter(std::string path, int64_t codedWidth, int64_t codedHeight, int rotation, size_t pitch);

    // The reason, as a decoding failure of frame `index`, when the frame cannot be written.
    std::optional<std::string> write(const AVFrame& frame, uint16_t* destination, uint64_t index);

private:
    std::string path;
    int64_t codedWidth;
    int64_t codedHeight;
    int rotation;
    size_t pitch;
    LumaConverter converter;
    bool converterReady = false;
    std::vector<uint16_t> unrotated;  // the converted plane before a turn
};

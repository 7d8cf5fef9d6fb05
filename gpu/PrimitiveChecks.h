#pragma once
// Internal: the binding checks shared by the image primitives.
#include <string>

#include "gpu/Texture.h"
#include "gpu/TextureTraffic.h"

namespace gpu::detail {

inline uint64_t storedBytes(const Texture& t) { return t.width() * t.height() * bytesPerPixel(t.pixelFormat()); }

// A primitive that reads its source `passes` times and writes the destination once.
inline void countPrimitiveTraffic(const Texture& source, const Texture& destination, uint64_t passes = 1) {
    countTextureTraffic(passes * storedBytes(source), storedBytes(destination));
}

inline std::string sizeText(const Texture& t) { return std::to_string(t.width()) + "x" + std::to_string(t.height()); }

inline void requireFloat(const char* primitive, const Texture& t, const char* role) {
    if (t.pixelFormat() != PixelFormat::R32Float)
        throw GpuError(std::string(primitive) + ": the " + role + " texture must be R32Float, not " +
                       pixelFormatName(t.pixelFormat()) + ".");
}

inline void requireDistinct(const char* primitive, const Texture& source, const Texture& destination) {
    if (source.data() == destination.data())
        throw GpuError(std::string(primitive) + ": source and destination must be different textures.");
}

// A primitive that runs by itself needs every pixel of the texture at an address.
inline void requireStored(const char* primitive, const Texture& t, const char* role) {
    if (!t.hasStorage())
        throw GpuError(std::string(primitive) + ": the " + role +
                       " texture is memoryless, and this primitive cannot take part in a fused pass.");
}

inline void requireAtLeast(const char* primitive, const Texture& t, uint64_t width, uint64_t height,
                           const char* role) {
    if (t.width() < width || t.height() < height)
        throw GpuError(std::string(primitive) + ": the " + role + " texture must be at least " +
                       std::to_string(width) + "x" + std::to_string(height) + ", not " + sizeText(t) + ".");
}

} // namespace gpu::detail

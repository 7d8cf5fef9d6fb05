#pragma once
// Wraps decoded planes as textures without copying. A view is fully described by its format,
// size, data pointer and row pitch, so the view made for a plane earlier serves again; readers
// that reuse one buffer, or decoders that cycle through a small pool, wrap without allocating.
#include <array>
#include <cstddef>
#include <cstdint>

#include "gpu/Texture.h"
#include "input/PlaneView.h"

class TextureCache {
public:
    static constexpr int kSuccess = 0;
    static constexpr int kInvalidPlane = -1;  // no data, or smaller than the frame asked for

    // A view of the top-left width × height samples of the plane; nullptr with a status
    // other than kSuccess when the plane cannot hold them.
    gpu::TexturePtr textureFromPlane(const PlaneView& plane, gpu::PixelFormat format, uint64_t width, uint64_t height,
                                     int& status);

private:
    struct Entry {
        const void* data = nullptr;
        size_t rowPitch = 0;
        uint64_t width = 0, height = 0;
        gpu::PixelFormat format = gpu::PixelFormat::R8Unorm;
        gpu::TexturePtr texture;
    };
    // Enough for the frame pools of the decoders we use; the oldest entry goes first.
    std::array<Entry, 16> entries_{};
    size_t next_ = 0;
};

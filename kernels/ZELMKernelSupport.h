#pragma once
// Binding checks and row helpers shared by the ZELM kernels.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <utility>

#include "gpu/KernelAbi.h"

namespace kernels::zelm {

inline bool isFloatTexture(const gpu::TextureBinding& texture) {
    return texture.bound() && texture.format == gpu::PixelFormat::R32Float;
}

// Every listed texture is a bound R32Float texture of the size of the first one.
inline bool sameSizeFloatTextures(const gpu::KernelArguments& args, std::initializer_list<int> indices) {
    const gpu::TextureBinding& first = args.textures[*indices.begin()];
    for (int index : indices) {
        const gpu::TextureBinding& texture = args.textures[index];
        if (!isFloatTexture(texture) || texture.width != first.width || texture.height != first.height) return false;
    }
    return true;
}

// A footprint with one entry per binding slot of the kernel.
template <class Slots, size_t N>
constexpr gpu::KernelFootprint footprintFor(const gpu::BindingFootprint (&bindings)[N]) {
    static_assert(N == Slots::count, "one footprint per binding slot");
    return gpu::footprintOf(bindings);
}

inline bool hasBytes(const gpu::KernelArguments& args, int index, size_t length) {
    return args.buffers[index].data != nullptr && args.buffers[index].length >= length;
}

// Columns and rows of the grid that fall inside the output texture.
inline uint64_t columnsInside(const gpu::KernelArguments& args, const gpu::TextureBinding& output) {
    return std::min(args.gridWidth, output.width);
}
inline uint64_t rowsEnd(uint64_t rowEnd, const gpu::TextureBinding& output) { return std::min(rowEnd, output.height); }

inline uint64_t rowAbove(uint64_t y) { return y == 0 ? 0 : y - 1; }
inline uint64_t rowBelow(uint64_t y, uint64_t height) { return y + 1 < height ? y + 1 : height - 1; }

// The half-open rectangle of half-size pixels inside the crop values, from the six-float
// geometry (half width, half height, top, bottom, left, right), clipped to the texture.
struct CropRectangle {
    uint64_t x0, x1, y0, y1;
    bool contains(uint64_t x, uint64_t y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
    // The columns [first, last) of row y inside the crop; empty (width, width) outside it.
    std::pair<uint64_t, uint64_t> columnsOfRow(uint64_t y, uint64_t width) const {
        if (y < y0 || y >= y1) return {width, width};
        return {x0, std::max(x0, x1)};
    }
};

inline uint64_t clampedBound(float value, uint64_t limit) {
    const float bound = std::ceil(value);
    if (!(bound > 0.0f)) return 0;
    return std::min(static_cast<uint64_t>(bound), limit);
}

inline CropRectangle cropRectangle(const float* geometry, uint64_t width, uint64_t height) {
    const float halfWidth = std::floor(geometry[0]);
    const float halfHeight = std::floor(geometry[1]);
    return {clampedBound(geometry[4], width), clampedBound(halfWidth - geometry[5], width),
            clampedBound(geometry[2], height), clampedBound(halfHeight - geometry[3], height)};
}

constexpr size_t kCropGeometryBytes = 6 * sizeof(float);

// The gradient (half-size median frame, HLG signal) of a real edge in the reference: weaker
// gradients are texture.
constexpr float kReferenceEdgeGradient = 0.03f;

} // namespace kernels::zelm

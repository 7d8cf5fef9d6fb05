#pragma once
// Signed Prewitt gradients of one row of a frame.
#include <cstdint>

#include "kernels/ZELMKernelSupport.h"

namespace kernels::zelm {

// Horizontal and vertical gradients (divided by 3) of row y, edges clamped.
inline void prewittRow(const gpu::TextureBinding& plane, uint64_t width, uint64_t y, float* gx, float* gy) {
    const float* a = plane.row<float>(rowAbove(y));
    const float* b = plane.row<float>(y);
    const float* c = plane.row<float>(rowBelow(y, plane.height));
    const float third = 1.0f / 3.0f;
    auto at = [&](uint64_t x) {
        const uint64_t l = x == 0 ? 0 : x - 1;
        const uint64_t r = x + 1 < width ? x + 1 : width - 1;
        gx[x] = (((a[r] + b[r]) + c[r]) - ((a[l] + b[l]) + c[l])) * third;
        gy[x] = (((c[l] - a[l]) + (c[x] - a[x])) + (c[r] - a[r])) * third;
    };
    at(0);
    for (uint64_t x = 1; x + 1 < width; ++x) {
        gx[x] = (((a[x + 1] + b[x + 1]) + c[x + 1]) - ((a[x - 1] + b[x - 1]) + c[x - 1])) * third;
        gy[x] = (((c[x - 1] - a[x - 1]) + (c[x] - a[x])) + (c[x + 1] - a[x + 1])) * third;
    }
    if (width > 1) at(width - 1);
}

} // namespace kernels::zelm

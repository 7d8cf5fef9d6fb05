// The viewport renderer's functions. "vertex_main_ERP": clip position = projection x view x
// model x position (attribute 0), passing on the texture coordinate (attribute 2); the three
// matrices are 192 bytes of vertex bytes at index 11, column by column. "fragment_main":
// samples t0 (R32Float) bilinearly at the texture coordinate, texel centres at
// (i + 0.5) / size; u wraps around (equirectangular frames close at u = 0 / 1) unless
// fragment bytes 0 hold a non-zero uint32 (clamp, for half-equirectangular frames); v clamps.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "kernels/RenderFunctionRegistry.h"

namespace {

constexpr int kUniformsIndex = 11;
constexpr size_t kUniformsBytes = 3 * 16 * sizeof(float);

using Matrix = float[16];  // column by column

void multiply(const float* a, const float* b, float* product) {
    for (int column = 0; column < 4; ++column)
        for (int row = 0; row < 4; ++row) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k) sum += a[k * 4 + row] * b[column * 4 + k];
            product[column * 4 + row] = sum;
        }
}

void vertexMainERP(const gpu::VertexArguments& args, uint32_t first, uint32_t count, gpu::VertexOutput* out) {
    const float* uniforms = args.buffers[kUniformsIndex].as<float>();
    Matrix model, view, projection, projectionView, transform;
    std::memcpy(model, uniforms, sizeof model);
    std::memcpy(view, uniforms + 16, sizeof view);
    std::memcpy(projection, uniforms + 32, sizeof projection);
    multiply(projection, view, projectionView);
    multiply(projectionView, model, transform);
    const gpu::VertexAttributeBinding& position = args.attributes[0];
    const gpu::VertexAttributeBinding& texcoord = args.attributes[2];
    for (uint32_t i = 0; i < count; ++i) {
        const float* p = position.of(first + i);
        const float point[4] = {p[0], p[1], p[2], 1.0f};
        gpu::VertexOutput& o = out[i];
        for (int row = 0; row < 4; ++row) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k) sum += transform[k * 4 + row] * point[k];
            o.position[row] = sum;
        }
        const float* uv = texcoord.of(first + i);
        o.varyings[0] = uv[0];
        o.varyings[1] = uv[1];
        o.varyings[2] = o.varyings[3] = 0.0f;
    }
}

const char* checkVertexMainERP(const gpu::VertexArguments& args) {
    if (args.buffers[kUniformsIndex].data == nullptr || args.buffers[kUniformsIndex].length < kUniformsBytes)
        return "needs the 192 bytes of model, view and projection matrices at vertex index 11.";
    if (!args.attributes[0].bound() || gpu::componentCount(args.attributes[0].format) < 3)
        return "needs the position (three floats) as attribute 0.";
    if (!args.attributes[2].bound() || gpu::componentCount(args.attributes[2].format) < 2)
        return "needs the texture coordinate (two floats) as attribute 2.";
    return nullptr;
}

constexpr uint32_t kFragmentBlock = 64;

struct Frame {
    const float* texels;
    int32_t width, height, pitch;  // pitch in floats
};

// Bilinear sampling in two vectorisable loops: texel indices and weights, then the reads.
template <bool clampU>
__attribute__((always_inline)) inline void sampleBlock(const Frame& frame, const float* __restrict us,
                                                       const float* __restrict vs, uint32_t n,
                                                       float* __restrict out) {
    alignas(64) int32_t top0[kFragmentBlock], top1[kFragmentBlock], bottom0[kFragmentBlock], bottom1[kFragmentBlock];
    alignas(64) float ax[kFragmentBlock], ay[kFragmentBlock];
    const float fw = static_cast<float>(frame.width), fh = static_cast<float>(frame.height);
    const int32_t lastX = frame.width - 1, lastY = frame.height - 1;
    for (uint32_t i = 0; i < n; ++i) {
        // Texel centres at (i + 0.5) / size; coordinates kept within a texel of the frame.
        const float x = std::min(std::max(us[i] * fw - 0.5f, -1.0f), fw);
        const float y = std::min(std::max(vs[i] * fh - 0.5f, -1.0f), fh);
        // Truncation of x + 1 >= 0 is its floor.
        const int32_t x0 = static_cast<int32_t>(x + 1.0f) - 1;
        const int32_t y0 = static_cast<int32_t>(y + 1.0f) - 1;
        ax[i] = x - static_cast<float>(x0);
        ay[i] = y - static_cast<float>(y0);
        int32_t left, right;
        if constexpr (clampU) {
            left = std::min(std::max(x0, 0), lastX);
            right = std::min(x0 + 1, lastX);
        } else {
            left = x0 < 0 ? x0 + frame.width : x0 > lastX ? x0 - frame.width : x0;
            right = x0 + 1 > lastX ? x0 + 1 - frame.width : x0 + 1;
        }
        const int32_t upper = std::min(std::max(y0, 0), lastY) * frame.pitch;
        const int32_t lower = std::min(y0 + 1, lastY) * frame.pitch;
        top0[i] = upper + left;
        top1[i] = upper + right;
        bottom0[i] = lower + left;
        bottom1[i] = lower + right;
    }
    const float* texels = frame.texels;
    for (uint32_t i = 0; i < n; ++i) {
        const float a = texels[top0[i]], b = texels[top1[i]], c = texels[bottom0[i]], d = texels[bottom1[i]];
        const float upper = a + ax[i] * (b - a);
        const float lower = c + ax[i] * (d - c);
        out[i] = upper + ay[i] * (lower - upper);
    }
}

__attribute__((target_clones("avx2", "default"))) void fragmentMain(const gpu::FragmentArguments& args,
                                                                    const float* varyings, size_t stride,
                                                                    uint32_t count, float* colour) {
    const gpu::TextureBinding& texture = args.textures[0];
    const gpu::BufferBinding& mode = args.buffers[0];
    uint32_t clampMode = 0;
    if (mode.data != nullptr && mode.length >= sizeof(uint32_t)) std::memcpy(&clampMode, mode.data, sizeof clampMode);
    const Frame frame{static_cast<const float*>(texture.data), static_cast<int32_t>(texture.width),
                      static_cast<int32_t>(texture.height), static_cast<int32_t>(texture.rowPitch / sizeof(float))};
    for (uint32_t start = 0; start < count; start += kFragmentBlock) {
        const uint32_t n = std::min(count - start, kFragmentBlock);
        if (clampMode != 0)
            sampleBlock<true>(frame, varyings + start, varyings + stride + start, n, colour + start);
        else
            sampleBlock<false>(frame, varyings + start, varyings + stride + start, n, colour + start);
    }
}

const char* checkFragmentMain(const gpu::FragmentArguments& args) {
    const gpu::TextureBinding& frame = args.textures[0];
    if (!frame.bound()) return "needs the frame as texture 0.";
    if (frame.format != gpu::PixelFormat::R32Float) return "texture 0 must be R32Float.";
    if (frame.rowPitch % sizeof(float) != 0 || frame.rowPitch / sizeof(float) * frame.height > INT32_MAX)
        return "texture 0 is too large.";
    return nullptr;
}

} // namespace

ZELM_VERTEX_FUNCTION("vertex_main_ERP", 2, vertexMainERP, checkVertexMainERP);
ZELM_FRAGMENT_FUNCTION("fragment_main", 2, fragmentMain, checkFragmentMain);

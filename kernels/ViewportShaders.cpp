// The viewport renderer's functions. "vertex_main_ERP": clip position = projection x view x
// model x position (attribute 0), passing on the texture coordinate (attribute 2); the three
// matrices are 192 bytes of vertex bytes at index 11, column by column. "fragment_main":
// samples t0 (R32Float) bilinearly at the texture coordinate, texel centres at
// (i + 0.5) / size; u wraps around (equirectangular frames close at u = 0 / 1) unless
// fragment bytes 0 hold a non-zero uint32 (clamp, for half-equirectangular frames); v clamps.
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

void fragmentMain(const gpu::FragmentArguments& args, const float* varyings, size_t stride, uint32_t count,
                  float* colour) {
    const gpu::TextureBinding& frame = args.textures[0];
    const gpu::BufferBinding& mode = args.buffers[0];
    bool clampU = false;
    if (mode.data != nullptr && mode.length >= sizeof(uint32_t)) {
        uint32_t value;
        std::memcpy(&value, mode.data, sizeof value);
        clampU = value != 0;
    }
    const auto width = static_cast<int64_t>(frame.width), height = static_cast<int64_t>(frame.height);
    const float fw = static_cast<float>(width), fh = static_cast<float>(height);
    const float* us = varyings;
    const float* vs = varyings + stride;
    for (uint32_t i = 0; i < count; ++i) {
        const float u = clampU ? us[i] : us[i] - std::floor(us[i]);
        const float x = std::fmin(std::fmax(u * fw - 0.5f, -1.0f), fw);
        const float y = std::fmin(std::fmax(vs[i] * fh - 0.5f, -1.0f), fh);
        const float xf = std::floor(x), yf = std::floor(y);
        const float ax = x - xf, ay = y - yf;
        int64_t x0 = static_cast<int64_t>(xf), y0 = static_cast<int64_t>(yf);
        int64_t x1 = x0 + 1, y1 = y0 + 1;
        if (clampU) {
            x0 = x0 < 0 ? 0 : x0 >= width ? width - 1 : x0;
            x1 = x1 < 0 ? 0 : x1 >= width ? width - 1 : x1;
        } else {
            x0 = x0 < 0 ? width - 1 : x0 >= width ? x0 - width : x0;
            x1 = x0 + 1 == width ? 0 : x0 + 1;
        }
        y0 = y0 < 0 ? 0 : y0 >= height ? height - 1 : y0;
        y1 = y1 < 0 ? 0 : y1 >= height ? height - 1 : y1;
        const float* top = frame.row<const float>(static_cast<uint64_t>(y0));
        const float* bottom = frame.row<const float>(static_cast<uint64_t>(y1));
        const float upper = top[x0] + ax * (top[x1] - top[x0]);
        const float lower = bottom[x0] + ax * (bottom[x1] - bottom[x0]);
        colour[i] = upper + ay * (lower - upper);
    }
}

const char* checkFragmentMain(const gpu::FragmentArguments& args) {
    const gpu::TextureBinding& frame = args.textures[0];
    if (!frame.bound()) return "needs the frame as texture 0.";
    if (frame.format != gpu::PixelFormat::R32Float) return "texture 0 must be R32Float.";
    return nullptr;
}

} // namespace

ZELM_VERTEX_FUNCTION("vertex_main_ERP", 2, vertexMainERP, checkVertexMainERP);
ZELM_FRAGMENT_FUNCTION("fragment_main", 2, fragmentMain, checkFragmentMain);

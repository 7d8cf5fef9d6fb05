// "applyLinearEquation": out t1 (R32Float) = a * t0 + b, t0 an R8Unorm or R16Unorm plane read as unorm.
#include <cstring>

#include "kernels/KernelRegistry.h"
#include "kernels/VectorClones.h"

namespace {

// The two floats sit in buffer 0 as a then b, eight bytes in all; memcpy copies them out, and
// checkApplyLinearEquation has already made sure that the buffer is at least this long.
struct Coefficients {
    float a, b;
};

// Sample is the integer type stored in texture 0, and maxSample is its largest value, so dividing
// by it turns a sample into a unorm value in [0, 1]. For example, an R8 sample of 128 with a = 2
// and b = -1 gives 2 * (128 / 255) - 1, about 0.004.
template <class Sample>
void applyRows(const gpu::KernelArguments& args, uint64_t rowBegin, uint64_t rowEnd, float maxSample) {
    const gpu::TextureBinding& in = args.textures[0];
    const gpu::TextureBinding& out = args.textures[1];
    Coefficients c;
    std::memcpy(&c, args.buffers[0].data, sizeof c);
    // Columns are limited to both the grid width and the output width, and rows to the output
    // height, so a row range that runs past the texture writes nothing there.
    const uint64_t width = args.gridWidth < out.width ? args.gridWidth : out.width;
    const uint64_t end = rowEnd < out.height ? rowEnd : out.height;
    for (uint64_t y = rowBegin; y < end; ++y) {
        const Sample* __restrict src = in.row<const Sample>(y);
        float* __restrict dst = out.row<float>(y);
        for (uint64_t x = 0; x < width; ++x) dst[x] = c.a * (static_cast<float>(src[x]) / maxSample) + c.b;
    }
}

// Any format other than R8Unorm is read as 16-bit, which holds only because the check accepts
// nothing but R8Unorm and R16Unorm.
ZELM_VECTOR_CLONES void applyLinearEquation(const gpu::KernelArguments& args, uint64_t rowBegin, uint64_t rowEnd) {
    if (args.textures[0].format == gpu::PixelFormat::R8Unorm)
        applyRows<uint8_t>(args, rowBegin, rowEnd, 255.0f);
    else
        applyRows<uint16_t>(args, rowBegin, rowEnd, 65535.0f);
}

// Returns nullptr when the bindings fit, and otherwise the message that reports the first problem
// found.
const char* checkApplyLinearEquation(const gpu::KernelArguments& args) {
    const gpu::TextureBinding& in = args.textures[0];
    const gpu::TextureBinding& out = args.textures[1];
    if (!in.bound() || !out.bound()) return "needs textures 0 (input) and 1 (output).";
    if (in.format != gpu::PixelFormat::R8Unorm && in.format != gpu::PixelFormat::R16Unorm)
        return "texture 0 must be R8Unorm or R16Unorm.";
    if (out.format != gpu::PixelFormat::R32Float) return "texture 1 must be R32Float.";
    if (in.width != out.width || in.height != out.height) return "textures 0 and 1 must have the same size.";
    if (!args.buffers[0].data || args.buffers[0].length < sizeof(Coefficients))
        return "buffer 0 must hold the two floats a and b (8 bytes).";
    return nullptr;
}


constexpr gpu::KernelFootprint kFootprint = gpu::footprintOf({gpu::reads(), gpu::writes()});

} // namespace

ZELM_KERNEL("applyLinearEquation", applyLinearEquation, checkApplyLinearEquation, &kFootprint);

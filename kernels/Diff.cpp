// "diff": out t2 = (t0 - t1)^2 and out t3 = |t0 - t1|, all R32Float of one size.
#include <cmath>

#include "kernels/KernelRegistry.h"
#include "kernels/VectorClones.h"

namespace {

// The difference d = test - reference feeds both outputs: the squared output gets d * d and the
// absolute output gets |d|. For example, 0.3 and 0.5 give 0.04 and 0.2.
ZELM_VECTOR_CLONES void diff(const gpu::KernelArguments& args, uint64_t rowBegin, uint64_t rowEnd) {
    const gpu::TextureBinding& test = args.textures[0];
    const gpu::TextureBinding& reference = args.textures[1];
    const gpu::TextureBinding& squared = args.textures[2];
    const gpu::TextureBinding& absolute = args.textures[3];
    // Columns are limited to the grid width and rows to the height of the squared output;
    // checkDiff makes all four textures one size, so these limits hold for every texture.
    const uint64_t width = args.gridWidth < squared.width ? args.gridWidth : squared.width;
    const uint64_t end = rowEnd < squared.height ? rowEnd : squared.height;
    for (uint64_t y = rowBegin; y < end; ++y) {
        const float* __restrict t = test.row<const float>(y);
        const float* __restrict r = reference.row<const float>(y);
        float* __restrict sq = squared.row<float>(y);
        float* __restrict ab = absolute.row<float>(y);
        for (uint64_t x = 0; x < width; ++x) {
            const float d = t[x] - r[x];
            sq[x] = d * d;
            ab[x] = std::fabs(d);
        }
    }
}

// Each of the four textures must be bound, R32Float and the size of texture 0; the loop returns
// the first message that fails.
const char* checkDiff(const gpu::KernelArguments& args) {
    for (int i = 0; i < 4; ++i) {
        const gpu::TextureBinding& t = args.textures[i];
        if (!t.bound()) return "needs textures 0 (test), 1 (reference), 2 and 3 (outputs).";
        if (t.format != gpu::PixelFormat::R32Float) return "textures 0 to 3 must be R32Float.";
        if (t.width != args.textures[0].width || t.height != args.textures[0].height)
            return "textures 0 to 3 must have the same size.";
    }
    return nullptr;
}


// Each texture is either read or written, in slot order: the two inputs are read, the two outputs
// written.
constexpr gpu::KernelFootprint kFootprint =
    gpu::footprintOf({gpu::reads(), gpu::reads(), gpu::writes(), gpu::writes()});

} // namespace

ZELM_KERNEL("diff", diff, checkDiff, &kFootprint);

// Halves the reference and the test frame: each output pixel is the mean of its 2x2 block.
#include "kernels/KernelRegistry.h"
#include "kernels/VectorClones.h"
#include "kernels/ZELMBindings.h"
#include "kernels/ZELMKernelSupport.h"

namespace {

using gpu::KernelArguments;
using gpu::TextureBinding;
using Slot = kernels::zelm::HalvingSlots;

// Output row y takes source rows 2y and 2y + 1, and output column x takes columns 2x and 2x + 1.
// For example, a top pair of 1 and 3 and a bottom pair of 5 and 7 give 4.
void halveRow(const TextureBinding& source, const TextureBinding& destination, uint64_t y, uint64_t width) {
    const float* top = source.row<float>(2 * y);
    const float* bottom = source.row<float>(2 * y + 1);
    float* out = destination.row<float>(y);
    for (uint64_t x = 0; x < width; ++x)
        out[x] = 0.25f * ((top[2 * x] + top[2 * x + 1]) + (bottom[2 * x] + bottom[2 * x + 1]));
}

ZELM_VECTOR_CLONES void downsample(const KernelArguments& args, uint64_t rowBegin, uint64_t rowEnd) {
    const TextureBinding& out = args.textures[Slot::referenceHalf];
    // The width and row range of the reference's half texture are also used for the test's; the
    // check makes both outputs one size.
    const uint64_t width = kernels::zelm::columnsInside(args, out);
    const uint64_t end = kernels::zelm::rowsEnd(rowEnd, out);
    for (uint64_t y = rowBegin; y < end; ++y) {
        halveRow(args.textures[Slot::reference], args.textures[Slot::referenceHalf], y, width);
        halveRow(args.textures[Slot::test], args.textures[Slot::testHalf], y, width);
    }
}

const char* checkDownsample(const KernelArguments& args) {
    using kernels::zelm::sameSizeFloatTextures;
    if (!sameSizeFloatTextures(args, {0, 1}) || !sameSizeFloatTextures(args, {2, 3}))
        return "textures 0, 1 and 2, 3 must be pairs of R32Float textures";
    const TextureBinding& in = args.textures[0];
    const TextureBinding& out = args.textures[2];
    // Keeping the outputs at most half the input size keeps row 2y + 1 and column 2x + 1 inside
    // the input. For example, a 5-row input allows 2 output rows, so source row 4 is never read.
    if (out.width > in.width / 2 || out.height > in.height / 2) return "outputs must be at most half the input size";
    return nullptr;
}


constexpr gpu::KernelFootprint kFootprint =
    kernels::zelm::footprintFor<Slot>({gpu::readsHalved(), gpu::readsHalved(), gpu::writes(), gpu::writes()});

} // namespace

ZELM_KERNEL("conv2x2AndDS2x", downsample, checkDownsample, &kFootprint);

// Temporal change of the reference: |reference - previous reference| per pixel, then the
// reference becomes the previous frame (each pixel is read before it is overwritten).
#include <cmath>

#include "kernels/KernelRegistry.h"
#include "kernels/VectorClones.h"
#include "kernels/ZELMBindings.h"
#include "kernels/ZELMKernelSupport.h"

namespace {

using gpu::KernelArguments;
using Slot = kernels::zelm::TemporalChangeSlots;

// width and end are taken from the change texture alone; checkTemporalChange requires all three
// textures to be one size, so the same bounds fit the reference and previous rows.
ZELM_VECTOR_CLONES void temporalChange(const KernelArguments& args, uint64_t rowBegin, uint64_t rowEnd) {
    const uint64_t width = kernels::zelm::columnsInside(args, args.textures[Slot::change]);
    const uint64_t end = kernels::zelm::rowsEnd(rowEnd, args.textures[Slot::change]);
    for (uint64_t y = rowBegin; y < end; ++y) {
        const float* reference = args.textures[Slot::reference].row<float>(y);
        float* previous = args.textures[Slot::previousReference].row<float>(y);
        float* change = args.textures[Slot::change].row<float>(y);
        for (uint64_t x = 0; x < width; ++x) {
            change[x] = std::fabs(reference[x] - previous[x]);
            // After a dispatch the previous texture equals the reference, so the next frame is
            // measured against this one; dispatching twice on one frame gives zero change the
            // second time.
            previous[x] = reference[x];
        }
    }
}

const char* checkTemporalChange(const KernelArguments& args) {
    if (!kernels::zelm::sameSizeFloatTextures(args, {0, 1, 2})) return "textures 0 to 2 must be R32Float textures of one size";
    return nullptr;
}


// In slot order: one texture only read, one read and rewritten in place, one only written; no slot
// reads neighbouring rows.
constexpr gpu::KernelFootprint kFootprint =
    kernels::zelm::footprintFor<Slot>({gpu::reads(), gpu::readsAndWrites(), gpu::writes()});

} // namespace

ZELM_KERNEL("f2Map", temporalChange, checkTemporalChange, &kFootprint);

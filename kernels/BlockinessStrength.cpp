// Blockiness strength: on the pixels of a blockiness map, how much more the test's steps
// along the line stand out than the reference's, saturating; zero wherever the map is empty.
#include <algorithm>

#include "kernels/KernelRegistry.h"
#include "kernels/VectorClones.h"
#include "kernels/ZELMBindings.h"
#include "kernels/ZELMKernelSupport.h"

namespace {

using gpu::KernelArguments;
using Slot = kernels::zelm::StrengthSlots;

// The extra step saturates at this level: a block edge well above it is plainly visible
// whatever its size, so the mean per blocky pixel stays on the scale the model expects of
// strengths (about 0.0017) instead of growing with the step, as pixelation would make it.
constexpr float kStrengthCeiling = 0.002f;

ZELM_VECTOR_CLONES void strength(const KernelArguments& args, uint64_t rowBegin, uint64_t rowEnd) {
    const uint64_t width = kernels::zelm::columnsInside(args, args.textures[Slot::strength]);
    const uint64_t end = kernels::zelm::rowsEnd(rowEnd, args.textures[Slot::strength]);
    const auto crop = kernels::zelm::cropRectangle(args.buffers[0].as<float>(), width, args.textures[Slot::strength].height);
    for (uint64_t y = rowBegin; y < end; ++y) {
        const float* __restrict tstA = args.textures[Slot::testStepnessBefore].row<float>(y);
        const float* __restrict tstB = args.textures[Slot::testStepnessAfter].row<float>(y);
        const float* __restrict refA = args.textures[Slot::referenceStepnessBefore].row<float>(y);
        const float* __restrict refB = args.textures[Slot::referenceStepnessAfter].row<float>(y);
        const float* __restrict map = args.textures[Slot::map].row<float>(y);
        float* __restrict out = args.textures[Slot::strength].row<float>(y);
        const auto [x0, x1] = crop.columnsOfRow(y, width);
        for (uint64_t x = 0; x < x0; ++x) out[x] = 0.0f;
        for (uint64_t x = x0; x < x1; ++x) {
            // A block edge runs straight along the line, so the test's step counts as much as the
            // weaker of its two neighbours along it shows (noise rarely steps on both); a step on
            // either side in the reference explains it.
            const float extra = std::min(tstA[x], tstB[x]) - std::max(refA[x], refB[x]);
            out[x] = ((map[x] > 0.5f) & (extra > 0.0f)) ? extra * kStrengthCeiling / (extra + kStrengthCeiling) : 0.0f;
        }
        for (uint64_t x = x1; x < width; ++x) out[x] = 0.0f;
    }
}

const char* checkStrength(const KernelArguments& args) {
    if (!kernels::zelm::sameSizeFloatTextures(args, {0, 1, 2, 3, 4, 5}))
        return "textures 0 to 5 must be R32Float textures of one size";
    if (!kernels::zelm::hasBytes(args, 0, kernels::zelm::kCropGeometryBytes))
        return "buffer 0 must hold the six-float crop geometry";
    return nullptr;
}


constexpr gpu::KernelFootprint kFootprint = kernels::zelm::footprintFor<Slot>(
    {gpu::reads(), gpu::reads(), gpu::reads(), gpu::reads(), gpu::reads(), gpu::writes()});

} // namespace

ZELM_KERNEL("BlockinessStrength", strength, checkStrength, &kFootprint);

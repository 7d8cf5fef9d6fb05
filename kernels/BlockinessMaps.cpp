// Binary blockiness maps: a frame's block edges of one orientation (a local-maximum
// gradient above threshold whose neighbours along the line step the same way), the
// reference's real edges, and the maps of blockiness that only the test has, inside the crop.
#include <cmath>

#include "kernels/KernelRegistry.h"
#include "kernels/ZELMKernelSupport.h"

namespace {

using gpu::KernelArguments;
using gpu::TextureBinding;

// Smallest gradient (half-size HLG signal) taken for a block edge, and the gradient of a
// reference edge that blocking cannot explain.
constexpr float kBlockEdgeThreshold = 0.025f;
constexpr float kReferenceEdgeThreshold = 0.03f;

void filterGradients(const KernelArguments& args, uint64_t rowBegin, uint64_t rowEnd) {
    const uint64_t width = kernels::zelm::columnsInside(args, args.textures[3]);
    const uint64_t end = kernels::zelm::rowsEnd(rowEnd, args.textures[3]);
    for (uint64_t y = rowBegin; y < end; ++y) {
        const float* before = args.textures[0].row<float>(y);
        const float* after = args.textures[1].row<float>(y);
        const float* centre = args.textures[2].row<float>(y);
        float* map = args.textures[3].row<float>(y);
        for (uint64_t x = 0; x < width; ++x) {
            const float c = centre[x];
            const bool strong = std::fabs(c) > kBlockEdgeThreshold && std::fabs(before[x]) > kBlockEdgeThreshold &&
                                std::fabs(after[x]) > kBlockEdgeThreshold;
            const bool aligned = before[x] * c > 0.0f && after[x] * c > 0.0f;
            map[x] = (strong && aligned) ? 1.0f : 0.0f;
        }
    }
}

const char* checkFilterGradients(const KernelArguments& args) {
    if (!kernels::zelm::sameSizeFloatTextures(args, {0, 1, 2, 3})) return "textures 0 to 3 must be R32Float textures of one size";
    return nullptr;
}

// A reference edge within one pixel also covers its neighbours, since the test's block edge
// may peak a pixel away from the reference's.
void edgeMap(const KernelArguments& args, uint64_t rowBegin, uint64_t rowEnd) {
    const TextureBinding& centre = args.textures[0];
    const uint64_t width = kernels::zelm::columnsInside(args, args.textures[1]);
    const uint64_t end = kernels::zelm::rowsEnd(rowEnd, args.textures[1]);
    for (uint64_t y = rowBegin; y < end; ++y) {
        const float* rows[3] = {centre.row<float>(kernels::zelm::rowAbove(y)), centre.row<float>(y),
                                centre.row<float>(kernels::zelm::rowBelow(y, centre.height))};
        float* out = args.textures[1].row<float>(y);
        for (uint64_t x = 0; x < width; ++x) {
            const uint64_t l = x == 0 ? 0 : x - 1;
            const uint64_t r = x + 1 < width ? x + 1 : x;
            float strongest = 0.0f;
            for (const float* row : rows)
                strongest = std::max(strongest, std::max(std::fabs(row[l]), std::max(std::fabs(row[x]), std::fabs(row[r]))));
            out[x] = strongest > kReferenceEdgeThreshold ? 1.0f : 0.0f;
        }
    }
}

const char* checkEdgeMap(const KernelArguments& args) {
    if (!kernels::zelm::sameSizeFloatTextures(args, {0, 1})) return "textures 0 and 1 must be R32Float textures of one size";
    return nullptr;
}

void postProcess(const KernelArguments& args, uint64_t rowBegin, uint64_t rowEnd) {
    const uint64_t width = kernels::zelm::columnsInside(args, args.textures[6]);
    const uint64_t end = kernels::zelm::rowsEnd(rowEnd, args.textures[6]);
    const auto crop = kernels::zelm::cropRectangle(args.buffers[0].as<float>(), width, args.textures[6].height);
    for (uint64_t y = rowBegin; y < end; ++y) {
        const float* refHorEdge = args.textures[0].row<float>(y);
        const float* refVerEdge = args.textures[1].row<float>(y);
        const float* tstHor = args.textures[2].row<float>(y);
        const float* tstVer = args.textures[3].row<float>(y);
        const float* refHor = args.textures[4].row<float>(y);
        const float* refVer = args.textures[5].row<float>(y);
        float* hor = args.textures[6].row<float>(y);
        float* ver = args.textures[7].row<float>(y);
        float* fin = args.textures[8].row<float>(y);
        const bool rowInside = y >= crop.y0 && y < crop.y1;
        for (uint64_t x = 0; x < width; ++x) {
            const bool inside = rowInside && x >= crop.x0 && x < crop.x1;
            const bool h = inside && tstHor[x] > 0.5f && !(refHor[x] > 0.5f) && !(refHorEdge[x] > 0.5f);
            const bool v = inside && tstVer[x] > 0.5f && !(refVer[x] > 0.5f) && !(refVerEdge[x] > 0.5f);
            hor[x] = h ? 1.0f : 0.0f;
            ver[x] = v ? 1.0f : 0.0f;
            fin[x] = (h || v) ? 1.0f : 0.0f;
        }
    }
}

const char* checkPostProcess(const KernelArguments& args) {
    if (!kernels::zelm::sameSizeFloatTextures(args, {0, 1, 2, 3, 4, 5, 6, 7, 8}))
        return "textures 0 to 8 must be R32Float textures of one size";
    if (!kernels::zelm::hasBytes(args, 0, kernels::zelm::kCropGeometryBytes))
        return "buffer 0 must hold the six-float crop geometry";
    return nullptr;
}

} // namespace

ZELM_KERNEL("gradientMapFiltering", filterGradients, checkFilterGradients);
ZELM_KERNEL("BlockinessEdgeMap", edgeMap, checkEdgeMap);
ZELM_KERNEL("PostProcessing", postProcess, checkPostProcess);

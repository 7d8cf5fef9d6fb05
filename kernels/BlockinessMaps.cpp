// Binary blockiness maps: a frame's block edges of one orientation (a local-maximum
// gradient above threshold whose neighbours along the line step the same way), the
// reference's real edges, and the maps of blockiness that only the test has, inside the crop.
#include <algorithm>
#include <cmath>

#include "kernels/KernelRegistry.h"
#include "kernels/VectorClones.h"
#include "kernels/KernelScratch.h"
#include "kernels/ZELMBindings.h"
#include "kernels/ZELMKernelSupport.h"

namespace {

using gpu::KernelArguments;
using gpu::TextureBinding;
using Filter = kernels::zelm::GradientFilterSlots;
using EdgeMap = kernels::zelm::EdgeMapSlots;
using Post = kernels::zelm::PostProcessingSlots;

// Smallest gradient (half-size HLG signal) taken for a block edge; a reference edge
// (kReferenceEdgeGradient) is one that blocking cannot explain.
constexpr float kBlockEdgeThreshold = 0.025f;

// Marks a pixel 1 when the centre gradient and both of its neighbours along the line exceed the
// threshold in magnitude and all three have the same sign. For example, c = 0.03, b = 0.04 and a =
// 0.026 give 1, but b = -0.04 gives 0. A centre removed by non-maximum suppression is 0, so it
// always fails the strength test.
ZELM_VECTOR_CLONES void filterGradients(const KernelArguments& args, uint64_t rowBegin, uint64_t rowEnd) {
    const uint64_t width = kernels::zelm::columnsInside(args, args.textures[Filter::blockinessMap]);
    const uint64_t end = kernels::zelm::rowsEnd(rowEnd, args.textures[Filter::blockinessMap]);
    for (uint64_t y = rowBegin; y < end; ++y) {
        const float* before = args.textures[Filter::gradientBefore].row<float>(y);
        const float* after = args.textures[Filter::gradientAfter].row<float>(y);
        const float* centre = args.textures[Filter::centre].row<float>(y);
        float* map = args.textures[Filter::blockinessMap].row<float>(y);
        for (uint64_t x = 0; x < width; ++x) {
            const float c = centre[x], b = before[x], a = after[x];
            // Bitwise & evaluates every term with no short-circuit branch, so the loop body stays
            // a straight line.
            const bool strong = (std::fabs(c) > kBlockEdgeThreshold) & (std::fabs(b) > kBlockEdgeThreshold) &
                                (std::fabs(a) > kBlockEdgeThreshold);
            // A product above zero means the two values have the same sign; a zero in either value
            // makes the pixel fail.
            const bool aligned = (b * c > 0.0f) & (a * c > 0.0f);
            map[x] = (strong & aligned) ? 1.0f : 0.0f;
        }
    }
}

const char* checkFilterGradients(const KernelArguments& args) {
    if (!kernels::zelm::sameSizeFloatTextures(args, {0, 1, 2, 3})) return "textures 0 to 3 must be R32Float textures of one size";
    return nullptr;
}

// A reference edge within one pixel also covers its neighbours, since the test's block edge
// may peak a pixel away from the reference's.
ZELM_VECTOR_CLONES void edgeMap(const KernelArguments& args, uint64_t rowBegin, uint64_t rowEnd) {
    const TextureBinding& centre = args.textures[EdgeMap::centre];
    const uint64_t width = kernels::zelm::columnsInside(args, args.textures[EdgeMap::edgeMap]);
    const uint64_t end = kernels::zelm::rowsEnd(rowEnd, args.textures[EdgeMap::edgeMap]);
    if (width == 0) return;
    auto scratch = kernels::scratchOf(args);
    // Per-call scratch of one float per column holds, for each column, the largest magnitude among
    // the rows above, at and below y. Taking the maximum of three neighbouring columns then covers
    // a 3x3 window.
    float* strongest = scratch.floats(width);
    for (uint64_t y = rowBegin; y < end; ++y) {
        const float* above = centre.row<float>(kernels::zelm::rowAbove(y));
        const float* row = centre.row<float>(y);
        const float* below = centre.row<float>(kernels::zelm::rowBelow(y, centre.height));
        for (uint64_t x = 0; x < width; ++x)
            strongest[x] = std::max(std::fabs(above[x]), std::max(std::fabs(row[x]), std::fabs(below[x])));
        float* out = args.textures[EdgeMap::edgeMap].row<float>(y);
        auto edgeAt = [&](uint64_t l, uint64_t x, uint64_t r) {
            const float edge = std::max(strongest[l], std::max(strongest[x], strongest[r]));
            return edge > kernels::zelm::kReferenceEdgeGradient ? 1.0f : 0.0f;
        };
        // Border columns repeat themselves in place of the missing neighbour. With width 1 this
        // call is edgeAt(0, 0, 0), and the last-column step below is skipped.
        out[0] = edgeAt(0, 0, width > 1 ? 1 : 0);
        for (uint64_t x = 1; x + 1 < width; ++x) out[x] = edgeAt(x - 1, x, x + 1);
        if (width > 1) out[width - 1] = edgeAt(width - 2, width - 1, width - 1);
    }
}

const char* checkEdgeMap(const KernelArguments& args) {
    if (!kernels::zelm::sameSizeFloatTextures(args, {0, 1})) return "textures 0 and 1 must be R32Float textures of one size";
    return nullptr;
}

// 1 where the test has blockiness that the reference has neither as blockiness nor as an edge.
void onlyInTest(const float* __restrict test, const float* __restrict reference, const float* __restrict edge,
                float* __restrict out, uint64_t x0, uint64_t x1) {
    for (uint64_t x = x0; x < x1; ++x) {
        const bool blocky = test[x] > 0.5f;
        // The maps hold only 0 or 1, so 0.5 separates the two values; a reference edge or
        // reference blockiness at the same pixel cancels the test's blockiness.
        const bool explained = (reference[x] > 0.5f) | (edge[x] > 0.5f);
        out[x] = (blocky & !explained) ? 1.0f : 0.0f;
    }
}

ZELM_VECTOR_CLONES void postProcess(const KernelArguments& args, uint64_t rowBegin, uint64_t rowEnd) {
    const uint64_t width = kernels::zelm::columnsInside(args, args.textures[Post::blockinessX]);
    const uint64_t end = kernels::zelm::rowsEnd(rowEnd, args.textures[Post::blockinessX]);
    // The crop comes from the six floats in buffer 0, set against the output's width and height.
    // columnsOfRow gives the half-open column range [x0, x1) that is inside the crop on row y.
    const auto crop = kernels::zelm::cropRectangle(args.buffers[0].as<float>(), width, args.textures[Post::blockinessX].height);
    for (uint64_t y = rowBegin; y < end; ++y) {
        const float* __restrict refHorEdge = args.textures[Post::referenceEdgeX].row<float>(y);
        const float* __restrict refVerEdge = args.textures[Post::referenceEdgeY].row<float>(y);
        const float* __restrict tstHor = args.textures[Post::testBlockinessX].row<float>(y);
        const float* __restrict tstVer = args.textures[Post::testBlockinessY].row<float>(y);
        const float* __restrict refHor = args.textures[Post::referenceBlockinessX].row<float>(y);
        const float* __restrict refVer = args.textures[Post::referenceBlockinessY].row<float>(y);
        float* __restrict hor = args.textures[Post::blockinessX].row<float>(y);
        float* __restrict ver = args.textures[Post::blockinessY].row<float>(y);
        float* __restrict fin = args.textures[Post::blockiness].row<float>(y);
        const auto [x0, x1] = crop.columnsOfRow(y, width);
        // Columns outside the crop are set to 0 in all three outputs, so every pixel of the row is
        // written, whatever was there before.
        for (uint64_t x = 0; x < x0; ++x) hor[x] = ver[x] = fin[x] = 0.0f;
        onlyInTest(tstHor, refHor, refHorEdge, hor, x0, x1);
        onlyInTest(tstVer, refVer, refVerEdge, ver, x0, x1);
        // The combined map is 1 where either orientation has blockiness found only in the test.
        for (uint64_t x = x0; x < x1; ++x) fin[x] = std::max(hor[x], ver[x]);
        for (uint64_t x = x1; x < width; ++x) hor[x] = ver[x] = fin[x] = 0.0f;
    }
}

const char* checkPostProcess(const KernelArguments& args) {
    if (!kernels::zelm::sameSizeFloatTextures(args, {0, 1, 2, 3, 4, 5, 6, 7, 8}))
        return "textures 0 to 8 must be R32Float textures of one size";
    // All nine textures must be R32Float of one size, and buffer 0 must hold the crop geometry
    // that postProcess reads.
    if (!kernels::zelm::hasBytes(args, 0, kernels::zelm::kCropGeometryBytes))
        return "buffer 0 must hold the six-float crop geometry";
    return nullptr;
}

constexpr gpu::KernelFootprint kFilterFootprint =
    kernels::zelm::footprintFor<Filter>({gpu::reads(), gpu::reads(), gpu::reads(), gpu::writes()});
// The strongest centre gradient of the rows above, at and below.
constexpr gpu::KernelFootprint kEdgeMapFootprint = kernels::zelm::footprintFor<EdgeMap>({gpu::reads(1, 1), gpu::writes()});
constexpr gpu::KernelFootprint kPostProcessFootprint =
    kernels::zelm::footprintFor<Post>({gpu::reads(), gpu::reads(), gpu::reads(), gpu::reads(), gpu::reads(), gpu::reads(),
                      gpu::writes(), gpu::writes(), gpu::writes()});

} // namespace

ZELM_KERNEL("gradientMapFiltering", filterGradients, checkFilterGradients, &kFilterFootprint);
// Of the three kernels here, only edgeMap calls scratchOf, so only it is registered with
// ZELM_KERNEL_SCRATCH.
ZELM_KERNEL("BlockinessEdgeMap", edgeMap, checkEdgeMap, &kEdgeMapFootprint, ZELM_KERNEL_SCRATCH);
ZELM_KERNEL("PostProcessing", postProcess, checkPostProcess, &kPostProcessFootprint);

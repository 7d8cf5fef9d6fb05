// Gradient magnitude similarity of two half-size frames: signed Prewitt gradients of each,
// the quality map of visible gradient change (zero for identical frames) inside the crop
// rectangle, and the mask.
#include <algorithm>
#include <cmath>

#include "kernels/KernelRegistry.h"
#include "kernels/VectorClones.h"
#include "kernels/KernelScratch.h"
#include "kernels/PrewittGradients.h"
#include "kernels/ZELMBindings.h"
#include "kernels/ZELMKernelSupport.h"

namespace {

using gpu::KernelArguments;
using gpu::TextureBinding;
using Slot = kernels::zelm::F1MapsSlots;

// The stabilising constant of the similarity for signals in 0..1.
constexpr float kSimilarityConstant = 0.0026f;

// A change of gradient magnitude smaller than one code value of 8-bit SDR video (white at 0.75
// in the HLG signal, 219 steps to it) is not seen: camera noise that an encoder smooths away.
constexpr float kInvisibleGradientChange = 0.75f / 219.0f;

// The quality map's deviation: the visible part of the gradient change. Lost gradient (blur,
// wiped texture) counts as the fraction of the reference's gradient that is gone, so half an
// edge lost weighs one half whatever the test kept; below the gradient of a real edge the
// reference holds texture, whose loss counts in proportion to its contrast. Added gradient
// (noise, ringing) keeps the squared form of 1 - GMS, since texture masks it.
inline float gradientDeviation(float r2, float t2) {
    const float r = std::sqrt(r2);
    const float change = r - std::sqrt(t2);
    const float visible = std::max(std::fabs(change) - kInvisibleGradientChange, 0.0f);
    // Both forms, then a select, so that the row loop vectorises.
    const float lost = visible / (r + kernels::zelm::kReferenceEdgeGradient);
    const float added = (visible * visible) / (r2 + t2 + kSimilarityConstant);
    return change > 0.0f ? lost : added;
}

// Blur flattens an edge's profile: at half size the edge keeps most of its gradient, but the
// curvature beside it (the 4-neighbour Laplacian) falls to about two thirds at Gaussian sigma
// 1.5 and a third at sigma 3, where moderate compression keeps 0.8-0.95. Lost curvature counts
// as a fraction, like lost gradient, weighted towards strong edges (half at this gradient):
// sharpness is seen on edges, while the curvature of texture is grain a codec may smooth.
constexpr float kSharpEdgeGradient = 0.2f;

inline float sharpnessLoss(float r2, float curvatureRef, float curvatureTst) {
    const float lost = std::max(curvatureRef - curvatureTst - kInvisibleGradientChange, 0.0f);
    return lost / (curvatureRef + kernels::zelm::kReferenceEdgeGradient) * r2 /
           (r2 + kSharpEdgeGradient * kSharpEdgeGradient);
}

// |4-neighbour Laplacian| of row y, edges clamped.
void curvatureRow(const TextureBinding& plane, uint64_t width, uint64_t y, float* out) {
    const float* a = plane.row<float>(kernels::zelm::rowAbove(y));
    const float* b = plane.row<float>(y);
    const float* c = plane.row<float>(kernels::zelm::rowBelow(y, plane.height));
    auto at = [&](uint64_t x) {
        const uint64_t l = x == 0 ? 0 : x - 1;
        const uint64_t r = x + 1 < width ? x + 1 : width - 1;
        out[x] = std::fabs(((a[x] + c[x]) + (b[l] + b[r])) - 4.0f * b[x]);
    };
    at(0);
    for (uint64_t x = 1; x + 1 < width; ++x) out[x] = std::fabs(((a[x] + c[x]) + (b[x - 1] + b[x + 1])) - 4.0f * b[x]);
    if (width > 1) at(width - 1);
}

void qualityRow(const float* __restrict gxr, const float* __restrict gyr, const float* __restrict gxt,
                const float* __restrict gyt, const float* __restrict cr, const float* __restrict ct, uint64_t n,
                float* __restrict q) {
    for (uint64_t x = 0; x < n; ++x) {
        const float r2 = gxr[x] * gxr[x] + gyr[x] * gyr[x];
        const float t2 = gxt[x] * gxt[x] + gyt[x] * gyt[x];
        // A pixel cannot lose more than all of its structure.
        q[x] = std::min(gradientDeviation(r2, t2) + sharpnessLoss(r2, cr[x], ct[x]), 1.0f);
    }
}

ZELM_VECTOR_CLONES void f1Maps(const KernelArguments& args, uint64_t rowBegin, uint64_t rowEnd) {
    const TextureBinding& qm = args.textures[Slot::qualityMap];
    const TextureBinding& sm = args.textures[Slot::mask];
    const uint64_t width = kernels::zelm::columnsInside(args, qm);
    const uint64_t end = kernels::zelm::rowsEnd(rowEnd, qm);
    const auto crop = kernels::zelm::cropRectangle(args.buffers[0].as<float>(), width, qm.height);
    auto scratch = kernels::scratchOf(args);
    float* cr = scratch.floats(2 * width);
    float* ct = cr + width;
    for (uint64_t y = rowBegin; y < end; ++y) {
        float* gxr = args.textures[Slot::referenceGradientX].row<float>(y);
        float* gxt = args.textures[Slot::testGradientX].row<float>(y);
        float* gyr = args.textures[Slot::referenceGradientY].row<float>(y);
        float* gyt = args.textures[Slot::testGradientY].row<float>(y);
        kernels::zelm::prewittRow(args.textures[Slot::referenceMedian], width, y, gxr, gyr);
        kernels::zelm::prewittRow(args.textures[Slot::testMedian], width, y, gxt, gyt);
        float* q = qm.row<float>(y);
        float* s = sm.row<float>(y);
        const auto [x0, x1] = crop.columnsOfRow(y, width);
        for (uint64_t x = 0; x < x0; ++x) q[x] = s[x] = 0.0f;
        curvatureRow(args.textures[Slot::referenceMedian], width, y, cr);
        curvatureRow(args.textures[Slot::testMedian], width, y, ct);
        qualityRow(gxr + x0, gyr + x0, gxt + x0, gyt + x0, cr + x0, ct + x0, x1 - x0, q + x0);
        for (uint64_t x = x0; x < x1; ++x) s[x] = 1.0f;
        for (uint64_t x = x1; x < width; ++x) q[x] = s[x] = 0.0f;
    }
}

const char* checkF1Maps(const KernelArguments& args) {
    if (!kernels::zelm::sameSizeFloatTextures(args, {0, 1, 2, 3, 4, 5, 6, 7}))
        return "textures 0 to 7 must be R32Float textures of one size";
    if (!kernels::zelm::hasBytes(args, 0, kernels::zelm::kCropGeometryBytes))
        return "buffer 0 must hold the six-float crop geometry";
    return nullptr;
}

// The gradients read the rows above and below.
constexpr gpu::KernelFootprint kF1Footprint =
    kernels::zelm::footprintFor<Slot>({gpu::reads(1, 1), gpu::reads(1, 1), gpu::writes(), gpu::writes(), gpu::writes(), gpu::writes(),
                      gpu::writes(), gpu::writes()});
} // namespace

ZELM_KERNEL("f1MapsForBlockiness", f1Maps, checkF1Maps, &kF1Footprint, ZELM_KERNEL_SCRATCH);

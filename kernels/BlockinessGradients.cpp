// Directional gradients for blockiness: a block edge is a straight line of steps, so the
// gradient across it is sampled one pixel before and after along the line, together with
// how far the luma step there exceeds the steps beside it (a step, not a ramp);
// the centre gradient keeps only local maxima across the line.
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
using kernels::zelm::rowAbove;
using kernels::zelm::rowBelow;
using Directional = kernels::zelm::DirectionalGradientSlots;
using Centre = kernels::zelm::CentreGradientSlots;

// How far a step exceeds the larger of its neighbours: zero on ramps and in noise of even strength.
inline float stepness(float before, float step, float after) {
    const float excess = std::fabs(step) - std::max(std::fabs(before), std::fabs(after));
    return excess > 0.0f ? excess : 0.0f;
}

// Stepness of the horizontal luma steps m[x + 1] - m[x] of one row, edges clamped.
void horizontalStepnessRow(const float* m, uint64_t width, float* out) {
    if (width == 0) return;
    auto step = [&](uint64_t x) { return x + 1 < width ? m[x + 1] - m[x] : 0.0f; };
    auto at = [&](uint64_t x) { out[x] = stepness(step(x == 0 ? 0 : x - 1), step(x), step(x + 1 < width ? x + 1 : x)); };
    at(0);
    for (uint64_t x = 1; x + 2 < width; ++x) out[x] = stepness(m[x] - m[x - 1], m[x + 1] - m[x], m[x + 2] - m[x + 1]);
    for (uint64_t x = width > 2 ? width - 2 : 1; x < width; ++x) at(x);
}

// Stepness of the vertical steps r2 - r1 between rows r1 and r2, with r0 above and r3 below.
void verticalStepnessRow(const float* r0, const float* r1, const float* r2, const float* r3, uint64_t count,
                         float* out) {
    for (uint64_t x = 0; x < count; ++x) out[x] = stepness(r1[x] - r0[x], r2[x] - r1[x], r3[x] - r2[x]);
}

ZELM_VECTOR_CLONES void upDown(const KernelArguments& args, uint64_t rowBegin, uint64_t rowEnd) {
    const TextureBinding& median = args.textures[Directional::median];
    const TextureBinding& gradient = args.textures[Directional::gradient];
    const uint64_t width = kernels::zelm::columnsInside(args, args.textures[Directional::gradientBefore]);
    const uint64_t end = kernels::zelm::rowsEnd(rowEnd, args.textures[Directional::gradientBefore]);
    for (uint64_t y = rowBegin; y < end; ++y) {
        const uint64_t above = rowAbove(y), below = rowBelow(y, median.height);
        const float* gAbove = gradient.row<float>(above);
        const float* gBelow = gradient.row<float>(below);
        float* up = args.textures[Directional::gradientBefore].row<float>(y);
        float* down = args.textures[Directional::gradientAfter].row<float>(y);
        for (uint64_t x = 0; x < width; ++x) {
            up[x] = gAbove[x];
            down[x] = gBelow[x];
        }
        horizontalStepnessRow(median.row<float>(above), width, args.textures[Directional::stepnessBefore].row<float>(y));
        horizontalStepnessRow(median.row<float>(below), width, args.textures[Directional::stepnessAfter].row<float>(y));
    }
}

ZELM_VECTOR_CLONES void leftRight(const KernelArguments& args, uint64_t rowBegin, uint64_t rowEnd) {
    const TextureBinding& median = args.textures[Directional::median];
    const TextureBinding& gradient = args.textures[Directional::gradient];
    const uint64_t width = kernels::zelm::columnsInside(args, args.textures[Directional::gradientBefore]);
    const uint64_t end = kernels::zelm::rowsEnd(rowEnd, args.textures[Directional::gradientBefore]);
    if (width == 0) return;
    const uint64_t height = median.height;
    auto scratch = kernels::scratchOf(args);
    float* stepness = scratch.floats(width);
    for (uint64_t y = rowBegin; y < end; ++y) {
        const float* g = gradient.row<float>(y);
        float* left = args.textures[Directional::gradientBefore].row<float>(y);
        float* right = args.textures[Directional::gradientAfter].row<float>(y);
        left[0] = g[0];
        for (uint64_t x = 1; x < width; ++x) left[x] = g[x - 1];
        for (uint64_t x = 0; x + 1 < width; ++x) right[x] = g[x + 1];
        right[width - 1] = g[width - 1];

        // The step between rows y and y + 1, judged against the steps above and below it,
        // then taken one column to the left and to the right.
        const float* r0 = median.row<float>(rowAbove(y));
        const float* r1 = median.row<float>(y);
        const float* r2 = median.row<float>(rowBelow(y, height));
        const float* r3 = median.row<float>(rowBelow(rowBelow(y, height), height));
        verticalStepnessRow(r0, r1, r2, r3, width, stepness);
        float* strengthLeft = args.textures[Directional::stepnessBefore].row<float>(y);
        float* strengthRight = args.textures[Directional::stepnessAfter].row<float>(y);
        strengthLeft[0] = stepness[0];
        std::copy_n(stepness, width - 1, strengthLeft + 1);
        std::copy_n(stepness + 1, width - 1, strengthRight);
        strengthRight[width - 1] = stepness[width - 1];
    }
}

const char* checkDirectional(const KernelArguments& args) {
    if (!kernels::zelm::sameSizeFloatTextures(args, {0, 1, 2, 3, 4, 5}))
        return "textures 0 to 5 must be R32Float textures of one size";
    return nullptr;
}

// Non-maximum suppression across the line: ties keep the first pixel of the pair, which is
// the one in front of the step.
ZELM_VECTOR_CLONES void centre(const KernelArguments& args, uint64_t rowBegin, uint64_t rowEnd) {
    const TextureBinding& gx = args.textures[Centre::gradientX];
    const TextureBinding& gy = args.textures[Centre::gradientY];
    const uint64_t width = kernels::zelm::columnsInside(args, args.textures[Centre::centreX]);
    const uint64_t end = kernels::zelm::rowsEnd(rowEnd, args.textures[Centre::centreX]);
    for (uint64_t y = rowBegin; y < end; ++y) {
        const float* h = gx.row<float>(y);
        float* hOut = args.textures[Centre::centreX].row<float>(y);
        auto horizontalAt = [&](uint64_t x) {
            const float l = std::fabs(h[x == 0 ? 0 : x - 1]), c = std::fabs(h[x]);
            const float r = std::fabs(h[x + 1 < width ? x + 1 : x]);
            hOut[x] = (c > l && c >= r) ? h[x] : 0.0f;
        };
        if (width > 0) horizontalAt(0);
        for (uint64_t x = 1; x + 1 < width; ++x) {
            const float l = std::fabs(h[x - 1]), c = std::fabs(h[x]), r = std::fabs(h[x + 1]);
            hOut[x] = (c > l && c >= r) ? h[x] : 0.0f;
        }
        if (width > 1) horizontalAt(width - 1);

        const float* above = gy.row<float>(rowAbove(y));
        const float* v = gy.row<float>(y);
        const float* below = gy.row<float>(rowBelow(y, gy.height));
        float* vOut = args.textures[Centre::centreY].row<float>(y);
        for (uint64_t x = 0; x < width; ++x) {
            const float a = std::fabs(above[x]), c = std::fabs(v[x]), b = std::fabs(below[x]);
            vOut[x] = (c > a && c >= b) ? v[x] : 0.0f;
        }
    }
}

const char* checkCentre(const KernelArguments& args) {
    if (!kernels::zelm::sameSizeFloatTextures(args, {0, 1, 2, 3})) return "textures 0 to 3 must be R32Float textures of one size";
    return nullptr;
}

// Up and down read the rows above and below; left and right judge the step between rows y and
// y + 1 against the steps above and below it.
constexpr gpu::KernelFootprint kUpDownFootprint = kernels::zelm::footprintFor<Directional>(
    {gpu::reads(1, 1), gpu::reads(1, 1), gpu::writes(), gpu::writes(), gpu::writes(), gpu::writes()});
constexpr gpu::KernelFootprint kLeftRightFootprint =
    kernels::zelm::footprintFor<Directional>({gpu::reads(1, 2), gpu::reads(), gpu::writes(), gpu::writes(), gpu::writes(), gpu::writes()});
constexpr gpu::KernelFootprint kCentreFootprint =
    kernels::zelm::footprintFor<Centre>({gpu::reads(), gpu::reads(1, 1), gpu::writes(), gpu::writes()});

} // namespace

ZELM_KERNEL("convUpDownFilter", upDown, checkDirectional, &kUpDownFootprint);
ZELM_KERNEL("convLeftRightFilter", leftRight, checkDirectional, &kLeftRightFootprint, ZELM_KERNEL_SCRATCH);
ZELM_KERNEL("convCenterFilter", centre, checkCentre, &kCentreFootprint);

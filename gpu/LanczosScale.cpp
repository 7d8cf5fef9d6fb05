#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "gpu/ImagePrimitives.h"
#include "gpu/KernelVariants.h"
#include "gpu/Parallel.h"
#include "gpu/PrimitiveChecks.h"

namespace gpu {

namespace {

constexpr double kLobes = 3.0;

double lanczos(double t) {
    if (t == 0.0) return 1.0;
    if (std::fabs(t) >= kLobes) return 0.0;
    // Exact zeros at the other integers keep a scale of 1 an exact copy.
    if (std::fabs(t - std::round(t)) < 1e-12) return 0.0;
    const double x = std::numbers::pi * t;
    return kLobes * std::sin(x) * std::sin(x / kLobes) / (x * x);
}

// Weights of one axis: output i reads `taps` source samples from start[i], every one inside
// the source (edge samples repeated by folding their weights onto the edge sample).
struct Axis {
    uint64_t taps = 0;
    std::vector<uint64_t> start;
    std::vector<float> weights;

    void build(uint64_t sourceLength, uint64_t destinationLength, double scale, double translate) {
        const double filterScale = std::max(1.0, 1.0 / scale);
        const double radius = kLobes * filterScale;
        const uint64_t span = static_cast<uint64_t>(std::ceil(2.0 * radius)) + 1;
        taps = std::min(span, sourceLength);
        start.assign(destinationLength, 0);
        weights.assign(destinationLength * taps, 0.0f);
        std::vector<double> w(span + 1);
        const int64_t last = static_cast<int64_t>(sourceLength) - 1;
        for (uint64_t i = 0; i < destinationLength; ++i) {
            const double centre = (static_cast<double>(i) + 0.5 - translate) / scale - 0.5;
            // Far outside the source every tap lands on the edge sample.
            const double bounded = std::clamp(centre, -radius - 1.0, static_cast<double>(last) + radius + 1.0);
            const int64_t first = static_cast<int64_t>(std::ceil(bounded - radius));
            double sum = 0.0;
            for (uint64_t k = 0; k < span; ++k) {
                w[k] = lanczos((static_cast<double>(first) + static_cast<double>(k) - bounded) / filterScale);
                sum += w[k];
            }
            const int64_t s = std::clamp<int64_t>(first, 0, static_cast<int64_t>(sourceLength - taps));
            start[i] = static_cast<uint64_t>(s);
            float* out = &weights[i * taps];
            if (std::fabs(sum) < 1e-12) {  // cannot happen for Lanczos-3 sums, but never divide by 0
                out[std::clamp<int64_t>(static_cast<int64_t>(std::lround(bounded)), 0, last) - s] = 1.0f;
                continue;
            }
            std::vector<double> folded(taps, 0.0);
            for (uint64_t k = 0; k < span; ++k) {
                const int64_t j = std::clamp<int64_t>(first + static_cast<int64_t>(k), 0, last);
                folded[static_cast<uint64_t>(j - s)] += w[k] / sum;
            }
            for (uint64_t k = 0; k < taps; ++k) out[k] = static_cast<float>(folded[k]);
        }
    }
};

// The reference: one output at a time, taps summed in order from 0. The faster forms below
// give its bits exactly (each output the same products, added in the same order, no FMA).
void horizontalRow(const Axis& axis, const float* __restrict in, float* __restrict out, uint64_t width) {
    const uint64_t taps = axis.taps;
    const float* w = axis.weights.data();
    for (uint64_t x = 0; x < width; ++x, w += taps) {
        const float* s = in + axis.start[x];
        float acc = 0.0f;
        for (uint64_t k = 0; k < taps; ++k) acc += w[k] * s[k];
        out[x] = acc;
    }
}

// Rows filtered together by the horizontal pass: one per vector lane. The lanes are spelled
// out so that the compiler vectorises across rows, never along the taps (which would reorder
// the sum); element-wise vector arithmetic rounds as the scalar one does.
constexpr uint64_t kBlockRows = 8;
typedef float Lanes __attribute__((vector_size(kBlockRows * sizeof(float))));
typedef float UnalignedLanes __attribute__((vector_size(kBlockRows * sizeof(float)), aligned(4), may_alias));

// kBlockRows floats from p, on any alignment; by reference, so no vector crosses a call.
[[gnu::always_inline]] inline const UnalignedLanes& lanesAt(const float* p) {
    return *reinterpret_cast<const UnalignedLanes*>(p);
}

// kBlockRows rows at once: the rows are interleaved (sample j of row r at j * kBlockRows + r),
// so every tap is one contiguous load for all rows and the sum runs across lanes, in the
// reference's order. Compiled twice, plain and for AVX2, and picked per block.
[[gnu::always_inline]] inline void horizontalBlockBody(const Axis& axis, const float* const* in,
                                                       float* const* out, uint64_t sourceWidth, uint64_t width,
                                                       float* __restrict interleaved) {
    for (uint64_t j = 0; j < sourceWidth; ++j)
        for (uint64_t r = 0; r < kBlockRows; ++r) interleaved[j * kBlockRows + r] = in[r][j];
    const uint64_t taps = axis.taps;
    const float* w = axis.weights.data();
    // Four outputs at a time: four independent sums keep the adder busy.
    uint64_t x = 0;
    for (; x + 4 <= width; x += 4) {
        const float* w0 = w + x * taps;
        const float *s0 = interleaved + axis.start[x] * kBlockRows, *s1 = interleaved + axis.start[x + 1] * kBlockRows,
                    *s2 = interleaved + axis.start[x + 2] * kBlockRows, *s3 = interleaved + axis.start[x + 3] * kBlockRows;
        Lanes a0{}, a1{}, a2{}, a3{};
        for (uint64_t k = 0; k < taps; ++k) {
            a0 += w0[k] * lanesAt(s0 + k * kBlockRows);
            a1 += w0[taps + k] * lanesAt(s1 + k * kBlockRows);
            a2 += w0[2 * taps + k] * lanesAt(s2 + k * kBlockRows);
            a3 += w0[3 * taps + k] * lanesAt(s3 + k * kBlockRows);
        }
        for (uint64_t r = 0; r < kBlockRows; ++r) {
            out[r][x] = a0[r];
            out[r][x + 1] = a1[r];
            out[r][x + 2] = a2[r];
            out[r][x + 3] = a3[r];
        }
    }
    for (; x < width; ++x) {
        const float* s = interleaved + axis.start[x] * kBlockRows;
        Lanes acc{};
        for (uint64_t k = 0; k < taps; ++k) acc += w[x * taps + k] * lanesAt(s + k * kBlockRows);
        for (uint64_t r = 0; r < kBlockRows; ++r) out[r][x] = acc[r];
    }
}

void horizontalBlockPlain(const Axis& axis, const float* const* in, float* const* out, uint64_t sourceWidth,
                          uint64_t width, float* interleaved) {
    horizontalBlockBody(axis, in, out, sourceWidth, width, interleaved);
}
[[gnu::target("avx2")]] void horizontalBlockAvx2(const Axis& axis, const float* const* in, float* const* out,
                                                 uint64_t sourceWidth, uint64_t width, float* interleaved) {
    horizontalBlockBody(axis, in, out, sourceWidth, width, interleaved);
}

// Rows [first, end), a block at a time from `first`; a last partial block goes through the
// reference row by row (both forms give the same bits).
template <class InRow, class OutRow>
void horizontalRows(const Axis& axis, uint64_t first, uint64_t end, InRow&& inRow, OutRow&& outRow,
                    uint64_t sourceWidth, uint64_t width) {
    // Per worker and kept: a frame allocates nothing once the widest source has been seen.
    thread_local std::vector<float> interleaved;
    if (interleaved.size() < sourceWidth * kBlockRows) interleaved.resize(sourceWidth * kBlockRows);
    const bool avx2 = detail::useAvx2();
    uint64_t y0 = first;
    for (; y0 + kBlockRows <= end; y0 += kBlockRows) {
        const float* in[kBlockRows];
        float* out[kBlockRows];
        for (uint64_t r = 0; r < kBlockRows; ++r) {
            in[r] = inRow(y0 + r);
            out[r] = outRow(y0 + r);
        }
        if (avx2)
            horizontalBlockAvx2(axis, in, out, sourceWidth, width, interleaved.data());
        else
            horizontalBlockPlain(axis, in, out, sourceWidth, width, interleaved.data());
    }
    for (; y0 < end; ++y0) horizontalRow(axis, inRow(y0), outRow(y0), width);
}

// out = w0 * row0, then + wk * rowk for each further tap, as the reference sums a column;
// kept in registers across the taps, vectorised across x. Compiled twice, plain and for AVX2.
[[gnu::always_inline]] inline void verticalRowBody(const float* w, const float* const* rows, uint64_t taps,
                                                   float* __restrict out, uint64_t width) {
    constexpr uint64_t n = kBlockRows;
    uint64_t x = 0;
    for (; x + 4 * n <= width; x += 4 * n) {
        Lanes a0 = w[0] * lanesAt(rows[0] + x), a1 = w[0] * lanesAt(rows[0] + x + n),
              a2 = w[0] * lanesAt(rows[0] + x + 2 * n), a3 = w[0] * lanesAt(rows[0] + x + 3 * n);
        for (uint64_t k = 1; k < taps; ++k) {
            a0 += w[k] * lanesAt(rows[k] + x);
            a1 += w[k] * lanesAt(rows[k] + x + n);
            a2 += w[k] * lanesAt(rows[k] + x + 2 * n);
            a3 += w[k] * lanesAt(rows[k] + x + 3 * n);
        }
        std::memcpy(out + x, &a0, sizeof a0);
        std::memcpy(out + x + n, &a1, sizeof a1);
        std::memcpy(out + x + 2 * n, &a2, sizeof a2);
        std::memcpy(out + x + 3 * n, &a3, sizeof a3);
    }
    for (; x < width; ++x) {
        float a = w[0] * rows[0][x];
        for (uint64_t k = 1; k < taps; ++k) a += w[k] * rows[k][x];
        out[x] = a;
    }
}
void verticalRowPlain(const float* w, const float* const* rows, uint64_t taps, float* out, uint64_t width) {
    verticalRowBody(w, rows, taps, out, width);
}
[[gnu::target("avx2")]] void verticalRowAvx2(const float* w, const float* const* rows, uint64_t taps, float* out,
                                             uint64_t width) {
    verticalRowBody(w, rows, taps, out, width);
}

template <class RowOf>
void verticalRow(const Axis& axis, uint64_t y, RowOf&& rowOf, float* __restrict out, uint64_t width) {
    // Per worker and kept, as the horizontal pass's rows.
    thread_local std::vector<const float*> rows;
    if (rows.size() < axis.taps) rows.resize(axis.taps);
    for (uint64_t k = 0; k < axis.taps; ++k) rows[k] = rowOf(axis.start[y] + k);
    const float* w = &axis.weights[y * axis.taps];
    if (detail::useAvx2())
        verticalRowAvx2(w, rows.data(), axis.taps, out, width);
    else
        verticalRowPlain(w, rows.data(), axis.taps, out, width);
}

} // namespace

// The rows between the passes are made by each worker for the rows it owns and held only
// while they are read: a whole intermediate frame (10 MB at 2304x1080) would be written out to
// memory and read back.
struct LanczosScale::Plan {
    uint64_t sourceWidth = 0, sourceHeight = 0, destinationWidth = 0, destinationHeight = 0;
    ScaleTransform transform;
    bool verticalFirst = false;
    Axis horizontal, vertical;
    uint64_t heldPitch = 0;  // floats from one held row to the next
    uint64_t heldRows = 0;   // rows a worker holds

    bool fits(const Texture& s, const Texture& d, const ScaleTransform& t) const {
        return s.width() == sourceWidth && s.height() == sourceHeight && d.width() == destinationWidth &&
               d.height() == destinationHeight && t.scaleX == transform.scaleX && t.scaleY == transform.scaleY &&
               t.translateX == transform.translateX && t.translateY == transform.translateY;
    }

    void build(const Texture& s, const Texture& d, const ScaleTransform& t) {
        sourceWidth = s.width();
        sourceHeight = s.height();
        destinationWidth = d.width();
        destinationHeight = d.height();
        transform = t;
        horizontal.build(sourceWidth, destinationWidth, t.scaleX, t.translateX);
        vertical.build(sourceHeight, destinationHeight, t.scaleY, t.translateY);
        // The order of the passes decides the result's bits, so this weighing stays as first
        // measured (horizontal taps then cost four vertical ones), however the passes speed up.
        const double h = static_cast<double>(horizontal.taps) * 4.0, v = static_cast<double>(vertical.taps);
        const double dw = static_cast<double>(destinationWidth), dh = static_cast<double>(destinationHeight);
        const double horizontalFirst = static_cast<double>(sourceHeight) * dw * h + dh * dw * v;
        const double verticalFirstCost = dh * static_cast<double>(sourceWidth) * v + dh * dw * h;
        verticalFirst = verticalFirstCost < horizontalFirst;
        // Vertical first: a block of rows, then filtered across. Horizontal first: a ring that
        // holds the taps of the row being filtered down and the block made ahead of them.
        heldPitch = ((verticalFirst ? sourceWidth : destinationWidth) + 15) / 16 * 16;
        heldRows = verticalFirst ? kBlockRows : vertical.taps + kBlockRows;
    }
};

namespace {

// The worker's held rows, kept between calls: a frame allocates nothing.
float* workerHeldRows(uint64_t floats) {
    thread_local std::vector<float> held;
    if (held.size() < floats) held.resize(floats);
    return held.data();
}

} // namespace

LanczosScale::LanczosScale(const Device& device) : device_(device) {}
LanczosScale::~LanczosScale() = default;

void LanczosScale::encode(CommandBuffer& commandBuffer, const Texture& source, Texture& destination) {
    constexpr const char* kName = "Lanczos scale";
    commandBuffer.runRecorded();
    detail::requireStored(kName, source, "source");
    detail::requireStored(kName, destination, "destination");
    detail::requireFloat(kName, source, "source");
    detail::requireFloat(kName, destination, "destination");
    detail::requireDistinct(kName, source, destination);
    detail::countPrimitiveTraffic(source, destination);
    ScaleTransform t = transform_;
    if (!hasTransform_) {
        t.scaleX = static_cast<double>(destination.width()) / static_cast<double>(source.width());
        t.scaleY = static_cast<double>(destination.height()) / static_cast<double>(source.height());
        t.translateX = t.translateY = 0.0;
    }
    if (!(t.scaleX > 0.0) || !(t.scaleY > 0.0) || !std::isfinite(t.scaleX) || !std::isfinite(t.scaleY) ||
        !std::isfinite(t.translateX) || !std::isfinite(t.translateY))
        throw GpuError(std::string(kName) + ": the scale transform needs finite factors above 0.");
    if (!plan_) plan_ = std::make_unique<Plan>();
    if (!plan_->fits(source, destination, t)) plan_->build(source, destination, t);
    Plan& plan = *plan_;

    const uint64_t dw = destination.width(), dh = destination.height(), sw = source.width();
    const uint64_t pitch = plan.heldPitch;
    const auto sourceRow = [&](uint64_t y) { return source.row<float>(y); };
    const auto destinationRow = [&](uint64_t y) { return destination.row<float>(y); };
    if (plan.verticalFirst) {
        const uint64_t blocks = (dh + kBlockRows - 1) / kBlockRows;
        detail::forEachBand(blocks, (sw * plan.vertical.taps + dw * plan.horizontal.taps) * kBlockRows,
                            [&](uint64_t beginBlock, uint64_t endBlock) {
            float* held = workerHeldRows(plan.heldRows * pitch);
            for (uint64_t b = beginBlock; b < endBlock; ++b) {
                const uint64_t y0 = b * kBlockRows, y1 = std::min(dh, y0 + kBlockRows);
                const auto heldRow = [&](uint64_t y) { return held + (y - y0) * pitch; };
                for (uint64_t y = y0; y < y1; ++y) verticalRow(plan.vertical, y, sourceRow, heldRow(y), sw);
                horizontalRows(plan.horizontal, y0, y1, heldRow, destinationRow, sw, dw);
            }
        });
        return;
    }
    detail::forEachBand(dh, dw * (plan.vertical.taps + plan.horizontal.taps), [&](uint64_t begin, uint64_t end) {
        // Intermediate row r sits in slot r % heldRows. Rows are made in blocks just ahead of
        // the taps that read them, so the ring never overwrites a row still to be read; each
        // is made once in the band (only the taps shared with the band above are made twice).
        float* ring = workerHeldRows(plan.heldRows * pitch);
        const auto ringRow = [&](uint64_t r) { return ring + (r % plan.heldRows) * pitch; };
        const uint64_t taps = plan.vertical.taps;
        const uint64_t lastNeeded = plan.vertical.start[end - 1] + taps;
        uint64_t made = plan.vertical.start[begin];
        for (uint64_t y = begin; y < end; ++y) {
            const uint64_t needed = plan.vertical.start[y] + taps;
            if (needed > made) {
                const uint64_t to = std::min(std::max(needed, made + kBlockRows), lastNeeded);
                horizontalRows(plan.horizontal, made, to, sourceRow, ringRow, sw, dw);
                made = to;
            }
            verticalRow(plan.vertical, y, ringRow, destinationRow(y), dw);
        }
    });
}
} // namespace gpu

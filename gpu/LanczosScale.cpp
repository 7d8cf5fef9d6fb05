#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "gpu/ImagePrimitives.h"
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

template <class RowOf>
void verticalRow(const Axis& axis, uint64_t y, RowOf&& rowOf, float* __restrict out, uint64_t width) {
    const float* w = &axis.weights[y * axis.taps];
    const uint64_t first = axis.start[y];
    {
        const float* __restrict in = rowOf(first);
        const float w0 = w[0];
        for (uint64_t x = 0; x < width; ++x) out[x] = w0 * in[x];
    }
    for (uint64_t k = 1; k < axis.taps; ++k) {
        const float* __restrict in = rowOf(first + k);
        const float wk = w[k];
        for (uint64_t x = 0; x < width; ++x) out[x] += wk * in[x];
    }
}

} // namespace

struct LanczosScale::Plan {
    uint64_t sourceWidth = 0, sourceHeight = 0, destinationWidth = 0, destinationHeight = 0;
    ScaleTransform transform;
    bool verticalFirst = false;
    Axis horizontal, vertical;
    std::vector<float> intermediate;
    uint64_t intermediatePitch = 0;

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
        // The horizontal pass costs more per tap (it does not vectorise), so weigh it higher.
        const double h = static_cast<double>(horizontal.taps) * 4.0, v = static_cast<double>(vertical.taps);
        const double dw = static_cast<double>(destinationWidth), dh = static_cast<double>(destinationHeight);
        const double horizontalFirst = static_cast<double>(sourceHeight) * dw * h + dh * dw * v;
        const double verticalFirstCost = dh * static_cast<double>(sourceWidth) * v + dh * dw * h;
        verticalFirst = verticalFirstCost < horizontalFirst;
        const uint64_t width = verticalFirst ? sourceWidth : destinationWidth;
        const uint64_t height = verticalFirst ? destinationHeight : sourceHeight;
        intermediatePitch = (width + 15) / 16 * 16;
        intermediate.assign(intermediatePitch * height, 0.0f);
    }

    float* intermediateRow(uint64_t y) { return intermediate.data() + y * intermediatePitch; }
};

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
    if (plan.verticalFirst) {
        detail::forEachBand(dh, sw * plan.vertical.taps, [&](uint64_t begin, uint64_t end) {
            for (uint64_t y = begin; y < end; ++y)
                verticalRow(plan.vertical, y, [&](uint64_t r) { return source.row<float>(r); }, plan.intermediateRow(y), sw);
        });
        detail::forEachBand(dh, dw * plan.horizontal.taps, [&](uint64_t begin, uint64_t end) {
            for (uint64_t y = begin; y < end; ++y)
                horizontalRow(plan.horizontal, plan.intermediateRow(y), destination.row<float>(y), dw);
        });
    } else {
        detail::forEachBand(source.height(), dw * plan.horizontal.taps, [&](uint64_t begin, uint64_t end) {
            for (uint64_t y = begin; y < end; ++y)
                horizontalRow(plan.horizontal, source.row<float>(y), plan.intermediateRow(y), dw);
        });
        detail::forEachBand(dh, dw * plan.vertical.taps, [&](uint64_t begin, uint64_t end) {
            for (uint64_t y = begin; y < end; ++y)
                verticalRow(plan.vertical, y, [&](uint64_t r) { return plan.intermediateRow(r); },
                            destination.row<float>(y), dw);
        });
    }
}

} // namespace gpu

#pragma once
// Image primitives in place of the platform's performance-shader library. All work on
// R32Float textures and give the same bits for any thread count; in a fused command buffer the
// ones that declare their rows join its sweeps (gpu/FusedPass.h), the others run as encoded.
#include <memory>
#include <vector>

#include "gpu/Device.h"

namespace gpu {

// Destination pixel (x, y) samples the source at ((x + 0.5 - translateX) / scaleX - 0.5, ...).
struct ScaleTransform {
    double scaleX = 1.0, scaleY = 1.0, translateX = 0.0, translateY = 0.0;
};

// Separable Lanczos (a = 3) with normalised weights, widened by the scale factor when
// downscaling; pixels outside the source repeat the nearest edge pixel. Values are never
// clipped. Weight tables are cached per (source size, destination size, transform).
class LanczosScale {
public:
    explicit LanczosScale(const Device& device);
    ~LanczosScale();
    void setScaleTransform(const ScaleTransform& t) { transform_ = t; hasTransform_ = true; }
    const ScaleTransform& scaleTransform() const { return transform_; }
    // Without a transform the whole source maps onto the whole destination.
    void encode(CommandBuffer& commandBuffer, const Texture& source, Texture& destination);

private:
    struct Plan;
    const Device& device_;
    ScaleTransform transform_;
    bool hasTransform_ = false;
    std::unique_ptr<Plan> plan_;
};

// 3×3 median with edge clamp; source and destination of the same size, not the same texture.
// NaN ranks above +infinity, so the result is NaN only where five or more of the nine are NaN.
class Median3x3 {
public:
    explicit Median3x3(const Device& device) : device_(device) {}
    void encode(CommandBuffer& commandBuffer, const Texture& source, Texture& destination);

private:
    const Device& device_;
};

// Mean of the whole source into pixel (0, 0) of the destination (accumulated in double).
class StatisticsMean {
public:
    explicit StatisticsMean(const Device& device) : device_(device) {}
    void encode(CommandBuffer& commandBuffer, const Texture& source, Texture& destination);

private:
    const Device& device_;
    std::vector<double> rowSums_;  // kept between calls: a frame allocates nothing
};

// Mean into pixel (0, 0) and variance (divisor N - 1) into pixel (1, 0); a one-pixel source
// has variance 0. Two passes over the source: the mean first, then the squared deviations.
class StatisticsMeanAndVariance {
public:
    explicit StatisticsMeanAndVariance(const Device& device) : device_(device) {}
    void encode(CommandBuffer& commandBuffer, const Texture& source, Texture& destination);

private:
    const Device& device_;
    std::vector<double> rowSums_;
};

// Sum of each row into a 1 × height destination (summed in double, stored as float). In a
// fused pass both sums are taken as the sweep reads the source, before a conversion in place.
class ReduceRowSum {
public:
    explicit ReduceRowSum(const Device& device) : device_(device) {}
    void encode(CommandBuffer& commandBuffer, const Texture& source, Texture& destination);

private:
    const Device& device_;
};

// Sum of each column into a width × 1 destination (summed in double from the top row down).
class ReduceColumnSum {
public:
    explicit ReduceColumnSum(const Device& device) : device_(device) {}
    void encode(CommandBuffer& commandBuffer, const Texture& source, Texture& destination);

private:
    const Device& device_;
    std::shared_ptr<std::vector<double>> columnSums_;  // band partials, reused while no pass holds them
};

} // namespace gpu

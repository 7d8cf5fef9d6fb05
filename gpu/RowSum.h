#pragma once
// Internal: sums of one row of floats in double, in a fixed order that depends only on the
// row's length, so any split of the rows over threads gives the same bits.
#include <cstdint>

namespace gpu::detail {

constexpr int kSumLanes = 8;  // independent adds that hide their latency without spilling

inline double combineLanes(const double (&lanes)[kSumLanes]) {
    double pairs[kSumLanes / 2];
    for (int l = 0; l < kSumLanes / 2; ++l) pairs[l] = lanes[l] + lanes[l + kSumLanes / 2];
    double quads[kSumLanes / 4];
    for (int l = 0; l < kSumLanes / 4; ++l) quads[l] = pairs[l] + pairs[l + kSumLanes / 4];
    return quads[0] + quads[1];
}

inline double sumRow(const float* __restrict p, uint64_t n) {
    double lanes[kSumLanes] = {};
    uint64_t x = 0;
    for (; x + kSumLanes <= n; x += kSumLanes)
        for (int l = 0; l < kSumLanes; ++l) lanes[l] += static_cast<double>(p[x + l]);
    double sum = combineLanes(lanes);
    for (; x < n; ++x) sum += static_cast<double>(p[x]);
    return sum;
}

inline double sumSquaredDeviationRow(const float* __restrict p, uint64_t n, double mean) {
    double lanes[kSumLanes] = {};
    uint64_t x = 0;
    for (; x + kSumLanes <= n; x += kSumLanes)
        for (int l = 0; l < kSumLanes; ++l) {
            const double d = static_cast<double>(p[x + l]) - mean;
            lanes[l] += d * d;
        }
    double sum = combineLanes(lanes);
    for (; x < n; ++x) {
        const double d = static_cast<double>(p[x]) - mean;
        sum += d * d;
    }
    return sum;
}

} // namespace gpu::detail

#pragma once
// Internal: sums of one row of floats in double, in a fixed order that depends only on the
// row's length, so any split of the rows over threads gives the same bits.
#include <cstdint>

namespace gpu::detail {

constexpr int kSumLanes = 8;

inline double combineLanes(const double (&lanes)[kSumLanes]) {
    return ((lanes[0] + lanes[1]) + (lanes[2] + lanes[3])) + ((lanes[4] + lanes[5]) + (lanes[6] + lanes[7]));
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

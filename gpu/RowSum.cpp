#include "gpu/RowSum.h"

namespace gpu::detail {

namespace {

constexpr int kLanes = 8;  // independent adds that hide their latency without spilling

inline double combineLanes(const double (&lanes)[kLanes]) {
    return ((lanes[0] + lanes[4]) + (lanes[2] + lanes[6])) + ((lanes[1] + lanes[5]) + (lanes[3] + lanes[7]));
}

} // namespace

[[gnu::target_clones("avx2", "default")]] double sumRow(const float* __restrict p, uint64_t n) {
    double lanes[kLanes] = {};
    uint64_t x = 0;
    for (; x + kLanes <= n; x += kLanes)
        for (int l = 0; l < kLanes; ++l) lanes[l] += static_cast<double>(p[x + l]);
    double sum = combineLanes(lanes);
    for (; x < n; ++x) sum += static_cast<double>(p[x]);
    return sum;
}

[[gnu::target_clones("avx2", "default")]] double sumSquaredDeviationRow(const float* __restrict p, uint64_t n,
                                                                         double mean) {
    double lanes[kLanes] = {};
    uint64_t x = 0;
    for (; x + kLanes <= n; x += kLanes)
        for (int l = 0; l < kLanes; ++l) {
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

// Four rows per pass over the sums: a quarter of the traffic on them.
[[gnu::target_clones("avx2", "default")]] void sumColumns(const float* const* rows, uint64_t count, uint64_t width,
                                                          double* __restrict sums) {
    for (uint64_t x = 0; x < width; ++x) sums[x] = 0.0;
    uint64_t y = 0;
    for (; y + 4 <= count; y += 4) {
        const float* __restrict r0 = rows[y];
        const float* __restrict r1 = rows[y + 1];
        const float* __restrict r2 = rows[y + 2];
        const float* __restrict r3 = rows[y + 3];
        for (uint64_t x = 0; x < width; ++x)
            sums[x] += (static_cast<double>(r0[x]) + static_cast<double>(r1[x])) +
                       (static_cast<double>(r2[x]) + static_cast<double>(r3[x]));
    }
    for (; y < count; ++y) {
        const float* __restrict row = rows[y];
        for (uint64_t x = 0; x < width; ++x) sums[x] += static_cast<double>(row[x]);
    }
}

} // namespace gpu::detail

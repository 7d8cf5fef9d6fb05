/*
 * Sums floats in double, in an order of additions that depends only on the length of the row. Each
 * of the three entry points calls a plain or an AVX2 build of one inline body, choosing by
 * useAvx2, so the choice does not change the result. A row is added into eight lane accumulators,
 * which are combined in a fixed tree before the tail is added. Column sums add rows four at a time
 * into one double per column.
 */
#include "gpu/RowSum.h"

#include "gpu/KernelVariants.h"

namespace gpu::detail {

namespace {

constexpr int kLanes = 8;  // independent adds that hide their latency without spilling

// Each body is compiled twice, plain and for AVX2, and picked per call (gpu/KernelVariants.h).
[[gnu::always_inline]] inline double combineLanes(const double (&lanes)[kLanes]) {
    // The pairing is fixed, so the lanes are always combined in the same order.
    return ((lanes[0] + lanes[4]) + (lanes[2] + lanes[6])) + ((lanes[1] + lanes[5]) + (lanes[3] + lanes[7]));
}

[[gnu::always_inline]] inline double sumRowBody(const float* __restrict p, uint64_t n) {
    double lanes[kLanes] = {};
    uint64_t x = 0;
    // For n = 19, two passes cover x = 0..15, and lane l holds p[l] + p[8 + l]. The lanes are then
    // combined, and p[16], p[17] and p[18] are added in that order. When n < 8 the loop is skipped
    // and the result is a plain serial sum.
    for (; x + kLanes <= n; x += kLanes)
        for (int l = 0; l < kLanes; ++l) lanes[l] += static_cast<double>(p[x + l]);
    double sum = combineLanes(lanes);
    for (; x < n; ++x) sum += static_cast<double>(p[x]);
    return sum;
}

[[gnu::always_inline]] inline double sumSquaredDeviationRowBody(const float* __restrict p, uint64_t n, double mean) {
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
[[gnu::always_inline]] inline void sumColumnsBody(const float* const* rows, uint64_t count, uint64_t width, double* __restrict sums) {
    // Zeroing first means that a count of 0 leaves every column sum at 0.
    for (uint64_t x = 0; x < width; ++x) sums[x] = 0.0;
    uint64_t y = 0;
    // Within each group of four, rows are paired as (r0 + r1) + (r2 + r3) before the pair is added
    // to the sum. With a count of 6, rows 0 to 3 form one group, and rows 4 and 5 are then added
    // one at a time.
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

double sumRowPlain(const float* p, uint64_t n) { return sumRowBody(p, n); }
[[gnu::target("avx2")]] double sumRowAvx2(const float* p, uint64_t n) { return sumRowBody(p, n); }

double sumSquaredDeviationRowPlain(const float* p, uint64_t n, double mean) {
    return sumSquaredDeviationRowBody(p, n, mean);
}
[[gnu::target("avx2")]] double sumSquaredDeviationRowAvx2(const float* p, uint64_t n, double mean) {
    return sumSquaredDeviationRowBody(p, n, mean);
}

void sumColumnsPlain(const float* const* rows, uint64_t count, uint64_t width, double* sums) {
    sumColumnsBody(rows, count, width, sums);
}
[[gnu::target("avx2")]] void sumColumnsAvx2(const float* const* rows, uint64_t count, uint64_t width, double* sums) {
    sumColumnsBody(rows, count, width, sums);
}

} // namespace

// Takes the AVX2 build when useAvx2() returns true and the plain build otherwise.
double sumRow(const float* p, uint64_t n) { return useAvx2() ? sumRowAvx2(p, n) : sumRowPlain(p, n); }

double sumSquaredDeviationRow(const float* p, uint64_t n, double mean) {
    return useAvx2() ? sumSquaredDeviationRowAvx2(p, n, mean) : sumSquaredDeviationRowPlain(p, n, mean);
}

void sumColumns(const float* const* rows, uint64_t count, uint64_t width, double* sums) {
    if (useAvx2())
        sumColumnsAvx2(rows, count, width, sums);
    else
        sumColumnsPlain(rows, count, width, sums);
}

} // namespace gpu::detail

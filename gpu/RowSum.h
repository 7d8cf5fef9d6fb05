#pragma once
// Internal: sums of rows of floats in double, in a fixed order that depends only on the row's
// length, so any split of the rows over threads gives the same bits. Built for AVX2 as well as
// the baseline and picked per call (gpu/KernelVariants.h); both add the same numbers in the same order. No FMA
// target: fused multiply-adds would round differently and change the bits.
#include <cstdint>

namespace gpu::detail {

double sumRow(const float* p, uint64_t n);
double sumSquaredDeviationRow(const float* p, uint64_t n, double mean);
// sums[x] = sum of rows[0..count)[x] for x in [0, width), rows added from the first.
void sumColumns(const float* const* rows, uint64_t count, uint64_t width, double* sums);

} // namespace gpu::detail

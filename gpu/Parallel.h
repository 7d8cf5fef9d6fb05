#pragma once
// Internal: runs work over bands of rows on the OpenMP worker threads.
#include <omp.h>

#include <algorithm>
#include <cstdint>

namespace gpu::detail {

// Below this many elements a fork costs more than it saves.
constexpr uint64_t kSerialWork = 32 * 1024;

// Calls band(rowBegin, rowEnd) for bands covering [0, rows); bands run in parallel and each
// row belongs to exactly one band, so per-row results never depend on the thread count.
template <class Band>
void forEachBand(uint64_t rows, uint64_t elementsPerRow, Band&& band) {
    if (rows == 0) return;
    const int threads = omp_in_parallel() ? 1 : omp_get_max_threads();
    if (threads <= 1 || rows == 1 || rows * std::max<uint64_t>(elementsPerRow, 1) < kSerialWork) {
        band(uint64_t{0}, rows);
        return;
    }
    // A few bands per thread even out rows of unequal cost.
    const int64_t bands = static_cast<int64_t>(std::min<uint64_t>(rows, static_cast<uint64_t>(threads) * 4));
#pragma omp parallel for schedule(dynamic, 1) num_threads(threads)
    for (int64_t b = 0; b < bands; ++b) {
        const uint64_t begin = rows * static_cast<uint64_t>(b) / static_cast<uint64_t>(bands);
        const uint64_t end = rows * static_cast<uint64_t>(b + 1) / static_cast<uint64_t>(bands);
        band(begin, end);
    }
}

} // namespace gpu::detail

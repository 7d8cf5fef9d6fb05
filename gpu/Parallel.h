#pragma once
// Internal: runs work over bands of rows on the worker threads.
#include <omp.h>

#include <algorithm>
#include <cstdint>

#include "gpu/WorkerPool.h"

namespace gpu::detail {

// Below this many elements a fork costs more than it saves.
constexpr uint64_t kSerialWork = 32 * 1024;

// Calls band(rowBegin, rowEnd) for bands covering [0, rows); bands run in parallel and each
// row belongs to exactly one band, so per-row results never depend on the thread count.
template <class Band>
void forEachBand(uint64_t rows, uint64_t elementsPerRow, Band&& band) {
    if (rows == 0) return;
    // The thread count follows the OpenMP settings (OMP_NUM_THREADS, omp_set_num_threads).
    const int threads = omp_in_parallel() || WorkerPool::onWorker() ? 1 : omp_get_max_threads();
    if (threads <= 1 || rows == 1 || rows * std::max<uint64_t>(elementsPerRow, 1) < kSerialWork) {
        band(uint64_t{0}, rows);
        return;
    }
    // A few bands per thread even out rows of unequal cost.
    const uint64_t bands = std::min<uint64_t>(rows, static_cast<uint64_t>(threads) * 4);
    struct Job {
        Band& band;
        uint64_t rows, bands;
    } job{band, rows, bands};
    WorkerPool::instance().run(bands, threads, [](void* context, uint64_t b) {
        const Job& j = *static_cast<const Job*>(context);
        j.band(j.rows * b / j.bands, j.rows * (b + 1) / j.bands);
    }, &job);
}

} // namespace gpu::detail

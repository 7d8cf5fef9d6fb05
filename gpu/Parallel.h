#pragma once
// Internal: runs work over bands of rows on the worker threads.
#include <omp.h>

#include <algorithm>
#include <cstdint>

#include "gpu/WorkerPool.h"

namespace gpu::detail {

// Below this many elements a fork costs more than it saves.
constexpr uint64_t kSerialWork = 32 * 1024;

// Threads for a job started on this thread; the count follows the OpenMP settings
// (OMP_NUM_THREADS, omp_set_num_threads).
inline int jobThreads() { return omp_in_parallel() || WorkerPool::onWorker() ? 1 : omp_get_max_threads(); }

// Bands to split `rows` rows into on `threads` threads: one when a fork costs more than it
// saves, else a few per thread to even out rows of unequal cost.
inline uint64_t bandCount(uint64_t rows, uint64_t elementsPerRow, int threads) {
    if (threads <= 1 || rows <= 1 || rows * std::max<uint64_t>(elementsPerRow, 1) < kSerialWork) return 1;
    return std::min<uint64_t>(rows, static_cast<uint64_t>(threads) * 4);
}

// Calls band(rowBegin, rowEnd) for bands covering [0, rows); bands run in parallel and each
// row belongs to exactly one band, so per-row results never depend on the thread count.
template <class Band>
void forEachBand(uint64_t rows, uint64_t elementsPerRow, Band&& band) {
    if (rows == 0) return;
    const int threads = jobThreads();
    const uint64_t bands = bandCount(rows, elementsPerRow, threads);
    if (bands == 1) {
        band(uint64_t{0}, rows);
        return;
    }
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

#pragma once
// Internal: runs work over bands of rows on the worker threads (oneTBB).
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>

#include <algorithm>
#include <cstdint>

#include "gpu/WorkerThreads.h"

namespace gpu::detail {

// Below this many elements a fork costs more than it saves.
constexpr uint64_t kSerialWork = 32 * 1024;

// Bands to split `rows` rows into on `threads` threads: one when a fork costs more than it
// saves, else a few per thread to even out rows of unequal cost.
inline uint64_t bandCount(uint64_t rows, uint64_t elementsPerRow, int threads) {
    if (threads <= 1 || rows <= 1 || rows * std::max<uint64_t>(elementsPerRow, 1) < kSerialWork) return 1;
    return std::min<uint64_t>(rows, static_cast<uint64_t>(threads) * 4);
}

// Calls job(b) for every b in [0, bands) on the worker threads. The caller takes bands
// itself, so workers that wake late (a busy machine) never hold it up.
template <class Job>
void runBands(uint64_t bands, Job&& job) {
    const std::shared_ptr<tbb::task_arena> arena = workerArena();
    arena->execute([&] {
        tbb::parallel_for(
            tbb::blocked_range<uint64_t>(0, bands, 1),
            [&](const tbb::blocked_range<uint64_t>& range) {
                for (uint64_t b = range.begin(); b != range.end(); ++b) job(b);
            },
            tbb::simple_partitioner());
    });
}

// Calls band(rowBegin, rowEnd) for bands covering [0, rows); bands run in parallel and each
// row belongs to exactly one band, so per-row results never depend on the thread count.
template <class Band>
void forEachBand(uint64_t rows, uint64_t elementsPerRow, Band&& band) {
    if (rows == 0) return;
    const uint64_t bands = bandCount(rows, elementsPerRow, workerThreadCount());
    if (bands == 1) {
        band(uint64_t{0}, rows);
        return;
    }
    runBands(bands, [&](uint64_t b) { band(rows * b / bands, rows * (b + 1) / bands); });
}

} // namespace gpu::detail

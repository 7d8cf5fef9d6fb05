/*
 * Tests the shared WorkerPool, which runs the bands of a job through a function pointer and a
 * context pointer, and forEachBand, which is built on it. Each band is counted in its own atomic,
 * so a band that runs twice or not at all shows up, with thread counts both above and below the
 * band count. An exception from one band must reach the caller only after no band is still
 * running. Jobs from several threads and jobs started inside a band must all complete.
 */
#include "gpu/WorkerPool.h"

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "gpu/Parallel.h"

using gpu::detail::WorkerPool;

namespace {

struct Counts {
    std::vector<std::atomic<int>> calls;
    explicit Counts(uint64_t bands) : calls(bands) {}
};

// Bands may run at the same time, so each count is atomic.
void count(void* context, uint64_t band) { ++static_cast<Counts*>(context)->calls[band]; }

} // namespace

TEST(WorkerPool, RunsEveryBandOnceForAnyThreadCount) {
    for (int threads : {1, 2, 3, 8, 16})
        for (uint64_t bands : {1u, 2u, 7u, 64u, 1000u}) {
            SCOPED_TRACE(std::to_string(threads) + " threads, " + std::to_string(bands) + " bands");
            Counts counts(bands);
            // Twenty rounds reuse the pool, so each band's count must end at exactly 20.
            for (int round = 0; round < 20; ++round) WorkerPool::instance().run(bands, threads, count, &counts);
            for (uint64_t b = 0; b < bands; ++b) EXPECT_EQ(counts.calls[b].load(), 20) << "band " << b;
        }
}

TEST(WorkerPool, FailureInABandReachesTheCallerAfterTheOtherBandsStop) {
    struct Job {
        std::atomic<int> running{0}, maxAfterThrow{0};
    } job;
    auto call = [](void* context, uint64_t band) {
        auto& j = *static_cast<Job*>(context);
        // running counts the bands in flight; it must be back to 0 when run rethrows.
        ++j.running;
        std::this_thread::yield();
        --j.running;
        if (band == 3) throw std::runtime_error("band 3");
    };
    EXPECT_THROW(WorkerPool::instance().run(64, 8, call, &job), std::runtime_error);
    EXPECT_EQ(job.running.load(), 0);
    // The pool still works afterwards.
    Counts counts(32);
    // A job started right after the failure still runs each band once.
    WorkerPool::instance().run(32, 8, count, &counts);
    for (auto& c : counts.calls) EXPECT_EQ(c.load(), 1);
}

TEST(WorkerPool, JobsFromSeveralThreadsAndNestedJobsAllComplete) {
    std::vector<std::thread> callers;
    std::atomic<uint64_t> rows{0};
    for (int t = 0; t < 4; ++t)
        callers.emplace_back([&] {
            for (int round = 0; round < 50; ++round)
                gpu::detail::forEachBand(64, 1 << 20, [&](uint64_t begin, uint64_t end) {
                    // A band that dispatches again runs that dispatch on its own thread.
                    gpu::detail::forEachBand(end - begin, 1 << 20, [&](uint64_t b, uint64_t e) { rows += e - b; });
                });
        });
    for (std::thread& caller : callers) caller.join();
    // Inner bands add up to their outer band, and outer bands add up to 64. So each of the 4
    // threads × 50 rounds adds 64.
    EXPECT_EQ(rows.load(), 4u * 50u * 64u);
}

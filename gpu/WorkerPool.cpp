/*
 * Runs the bands of a job on the calling thread and on pool threads that are started as they are
 * first needed and then kept. Each thread claims band indices from the shared counter next_ until
 * the counter passes the band count. One atomic word, state_, holds both the open flag and the
 * number of workers inside the job. run writes the job fields, opens the job, wakes a tree of
 * workers, runs bands itself, then closes the job and waits until that number is zero. The
 * caller's own exception is rethrown in preference to the first exception from a worker.
 */
#include "gpu/WorkerPool.h"

#include <immintrin.h>
#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace gpu::detail {

namespace {

// Set on pool threads so that onWorker() can send a nested job to that thread alone.
thread_local bool tOnWorker = false;

// The spin count OpenMP's runtime would take from the same variables; 0 when unset.
uint64_t spinCountFromEnvironment() {
    const char* policy = std::getenv("OMP_WAIT_POLICY");
    // Passive wins even when GOMP_SPINCOUNT is set; a count strtoull cannot read gives 0, and
    // active with no count spins without limit.
    if (policy && strcasecmp(policy, "passive") == 0) return 0;
    if (const char* count = std::getenv("GOMP_SPINCOUNT")) {
        if (strcasecmp(count, "infinite") == 0 || strcasecmp(count, "infinity") == 0)
            return std::numeric_limits<uint64_t>::max();
        return std::strtoull(count, nullptr, 10);
    }
    if (policy && strcasecmp(policy, "active") == 0) return std::numeric_limits<uint64_t>::max();
    return 0;
}

} // namespace

WorkerPool::WorkerPool() : spinCount_(spinCountFromEnvironment()) {}

WorkerPool& WorkerPool::instance() {
    static WorkerPool pool;
    return pool;
}

bool WorkerPool::onWorker() { return tOnWorker; }

WorkerPool::~WorkerPool() {
    // stopping_ is set before any go is released, so each woken worker returns instead of looking
    // for a job.
    stopping_.store(true);
    for (int i = 0; i < started_; ++i) workers_[static_cast<size_t>(i)]->go.release();
    for (int i = 0; i < started_; ++i) workers_[static_cast<size_t>(i)]->thread.join();
}

void WorkerPool::wakeChildren(int node, int helpers) {
    // Node n wakes nodes 2n+1 and 2n+2, up to helpers; node k lives at workers_[k - 1]. With 5
    // helpers, node 0 wakes 1 and 2, node 1 wakes 3 and 4, and node 2 wakes only 5.
    for (int child = 2 * node + 1; child <= std::min(2 * node + 2, helpers); ++child)
        workers_[static_cast<size_t>(child - 1)]->go.release();
}

void WorkerPool::run(uint64_t bands, int threads, Call call, void* context) {
    std::unique_lock runLock(runMutex_, std::try_to_lock);
    // The lock is only tried: while another thread's job holds it, this job runs its bands here in
    // order.
    if (!runLock.owns_lock() || threads <= 1 || bands <= 1) {
        for (uint64_t b = 0; b < bands; ++b) call(context, b);
        return;
    }
    // For example, threads 8 and bands 3 give 2 helpers, so each of the three threads can take one
    // band.
    const int helpers = static_cast<int>(
        std::min<uint64_t>({static_cast<uint64_t>(threads - 1), bands - 1, uint64_t{kMaxThreads - 1}}));
    for (; started_ < helpers; ++started_) {
        Worker& worker = *(workers_[static_cast<size_t>(started_)] = std::make_unique<Worker>());
        const int node = started_ + 1;
        worker.thread = std::thread([this, node, &worker] { work(node, worker); });
    }
    call_ = call;
    context_ = context;
    bands_ = bands;
    helpers_ = helpers;
    next_.store(0, std::memory_order_relaxed);
    // This release store publishes the job fields to any worker whose joining compare-exchange
    // acquires state_.
    state_.store(kOpen, std::memory_order_release);
    wakeChildren(0, helpers);

    std::exception_ptr failure = runBands(call, context, bands);
    // Close the job, then wait for the workers inside it: they are running bands.
    uint32_t state = state_.fetch_and(~kOpen, std::memory_order_acq_rel) & ~kOpen;
    while (state != 0) {
        state_.wait(state, std::memory_order_acquire);
        state = state_.load(std::memory_order_acquire);
    }
    std::lock_guard lock(failureMutex_);
    // The caller's own failure is kept in preference to a worker's, and failure_ is cleared for
    // the next job.
    if (!failure) failure = failure_;
    failure_ = nullptr;
    if (failure) std::rethrow_exception(failure);
}

// A band that throws ends the job: no band starts after it, and the caller rethrows.
std::exception_ptr WorkerPool::runBands(Call call, void* context, uint64_t bands) {
    try {
        for (uint64_t b; (b = next_.fetch_add(1, std::memory_order_relaxed)) < bands;) call(context, b);
    } catch (...) {
        // Storing bands makes each other thread's next claim fail, though bands already started
        // run to their end.
        next_.store(bands, std::memory_order_relaxed);
        return std::current_exception();
    }
    return nullptr;
}

void WorkerPool::work(int node, Worker& self) {
    tOnWorker = true;
    for (;;) {
        bool woken = false;
        // Polls the semaphore up to spinCount_ times before blocking on it.
        for (uint64_t spin = 0; spin < spinCount_ && !(woken = self.go.try_acquire()); ++spin) _mm_pause();
        if (!woken) self.go.acquire();
        if (stopping_.load()) return;
        uint32_t state = state_.load(std::memory_order_relaxed);
        bool joined = false;
        // The count is raised only while the open bit is set, so no worker enters a job that run
        // has closed.
        while (state & kOpen)
            if (state_.compare_exchange_weak(state, state + 1, std::memory_order_acquire, std::memory_order_relaxed)) {
                joined = true;
                break;
            }
        if (!joined) continue;  // woke after the job closed
        // Only a worker that joined passes the wake-up on to its children.
        wakeChildren(node, helpers_);
        const uint64_t bands = bands_;
        std::exception_ptr failure = runBands(call_, context_, bands);
        if (failure) {
            std::lock_guard lock(failureMutex_);
            if (!failure_) failure_ = failure;
        }
        // fetch_sub returns 1 only when the open bit is clear and this was the last worker inside,
        // which is the moment run waits for.
        if (state_.fetch_sub(1, std::memory_order_release) == 1) state_.notify_one();
    }
}

} // namespace gpu::detail

#include "gpu/WorkerPool.h"

#include <exception>

namespace gpu::detail {

namespace {

thread_local bool tOnWorker = false;

} // namespace

WorkerPool& WorkerPool::instance() {
    static WorkerPool pool;
    return pool;
}

bool WorkerPool::onWorker() { return tOnWorker; }

WorkerPool::~WorkerPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& worker : workers_) worker.join();
}

void WorkerPool::grow(size_t workers) {
    while (workers_.size() < workers) workers_.emplace_back([this] { work(); });
}

void WorkerPool::run(uint64_t bands, int threads, Call call, void* context) {
    std::unique_lock runLock(runMutex_, std::try_to_lock);
    if (!runLock.owns_lock() || threads <= 1 || bands <= 1) {
        for (uint64_t b = 0; b < bands; ++b) call(context, b);
        return;
    }
    const int helpers = static_cast<int>(std::min<uint64_t>(static_cast<uint64_t>(threads - 1), bands - 1));
    {
        std::lock_guard lock(mutex_);
        grow(static_cast<size_t>(helpers));
        call_ = call;
        context_ = context;
        bands_ = bands;
        next_.store(0, std::memory_order_relaxed);
        joinable_ = helpers;
        ++generation_;
    }
    wake_.notify_all();

    std::exception_ptr failure = runBands(call, context, bands);
    {
        std::unique_lock lock(mutex_);
        joinable_ = 0;
        idle_.wait(lock, [this] { return active_ == 0; });
        if (!failure) failure = failure_;
        failure_ = nullptr;
    }
    if (failure) std::rethrow_exception(failure);
}

// A band that throws ends the job: no band starts after it, and the caller rethrows.
std::exception_ptr WorkerPool::runBands(Call call, void* context, uint64_t bands) {
    try {
        for (uint64_t b; (b = next_.fetch_add(1, std::memory_order_relaxed)) < bands;) call(context, b);
    } catch (...) {
        next_.store(bands, std::memory_order_relaxed);
        return std::current_exception();
    }
    return nullptr;
}

void WorkerPool::work() {
    tOnWorker = true;
    uint64_t seen = 0;
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return stopping_ || (generation_ != seen && joinable_ > 0); });
        if (stopping_) return;
        seen = generation_;
        --joinable_;
        ++active_;
        const Call call = call_;
        void* const context = context_;
        const uint64_t bands = bands_;
        lock.unlock();
        std::exception_ptr failure = runBands(call, context, bands);
        lock.lock();
        if (failure && !failure_) failure_ = failure;
        if (--active_ == 0) idle_.notify_one();
    }
}

} // namespace gpu::detail

#pragma once
// Internal: the threads that run bands of a dispatch beside the caller.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace gpu::detail {

// Idle workers sleep until a job comes. The caller starts on the job's bands at once and waits
// only for bands that a worker has taken: a worker that wakes after the bands ran out does not
// hold the caller up, which would cost more than a small dispatch when workers wake slowly.
class WorkerPool {
public:
    using Call = void (*)(void* context, uint64_t band);

    static WorkerPool& instance();

    ~WorkerPool();

    // Calls call(context, b) for every b in [0, bands), on at most `threads` threads with the
    // caller one of them. A job started while another thread's job runs runs on the caller alone.
    void run(uint64_t bands, int threads, Call call, void* context);

    // True on a pool thread, where a nested job runs on that thread alone.
    static bool onWorker();

private:
    void grow(size_t workers);
    void work();
    std::exception_ptr runBands(Call call, void* context, uint64_t bands);

    std::mutex runMutex_;  // one job at a time
    std::mutex mutex_;
    std::condition_variable wake_, idle_;
    std::vector<std::thread> workers_;
    uint64_t generation_ = 0;
    Call call_ = nullptr;
    void* context_ = nullptr;
    uint64_t bands_ = 0;
    std::atomic<uint64_t> next_{0};
    int joinable_ = 0;  // workers that may still join the current job
    int active_ = 0;    // workers inside the current job
    std::exception_ptr failure_;  // the first failure of a worker in the current job
    bool stopping_ = false;
};

} // namespace gpu::detail

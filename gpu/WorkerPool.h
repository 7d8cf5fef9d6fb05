#pragma once
// Internal: the threads that run bands of a dispatch beside the caller.
#include <array>
#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <semaphore>
#include <thread>

namespace gpu::detail {

// Idle workers sleep until a job comes. The caller starts on the job's bands at once and waits
// only for workers that joined while bands were left: a worker that wakes after the bands ran
// out does not hold the caller up, which would cost more than a small dispatch when workers
// wake slowly. Wake-ups spread as a tree (the caller wakes two workers, each of them two more),
// so the caller pays for two of them, not one per worker.
// Idle workers wait passively by default: on a machine busy with other work (an encoding
// server) spinning workers take time slices from the work that matters. OMP_WAIT_POLICY=active
// or GOMP_SPINCOUNT=N makes them spin first, as OpenMP's own workers would.
class WorkerPool {
public:
    using Call = void (*)(void* context, uint64_t band);
    static constexpr int kMaxThreads = 256;

    static WorkerPool& instance();

    ~WorkerPool();

    // Calls call(context, b) for every b in [0, bands), on at most `threads` threads with the
    // caller one of them. A job started while another thread's job runs runs on the caller alone.
    void run(uint64_t bands, int threads, Call call, void* context);

    // True on a pool thread, where a nested job runs on that thread alone.
    static bool onWorker();

private:
    struct Worker {
        std::counting_semaphore<> go{0};  // a stale wake-up only finds the job closed
        std::thread thread;
    };

    WorkerPool();
    void work(int node, Worker& self);
    void wakeChildren(int node, int helpers);
    std::exception_ptr runBands(Call call, void* context, uint64_t bands);

    // Open flag and the count of workers inside the job, in one word so that joining and
    // closing cannot cross.
    static constexpr uint32_t kOpen = 1u << 31;

    std::mutex runMutex_;  // one job at a time; guards growing the workers
    std::array<std::unique_ptr<Worker>, kMaxThreads> workers_{};  // worker node n at n - 1
    int started_ = 0;
    // The current job, written only while it is closed and no worker is inside.
    Call call_ = nullptr;
    void* context_ = nullptr;
    uint64_t bands_ = 0;
    int helpers_ = 0;
    std::atomic<uint64_t> next_{0};
    std::atomic<uint32_t> state_{0};
    std::mutex failureMutex_;
    std::exception_ptr failure_;  // the first failure of a worker in the current job
    std::atomic<bool> stopping_{false};
    uint64_t spinCount_ = 0;  // polls of an idle worker before it sleeps
};

} // namespace gpu::detail

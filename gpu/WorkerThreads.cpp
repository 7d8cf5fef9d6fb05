#include "gpu/WorkerThreads.h"

#include <cstdlib>
#include <memory>
#include <algorithm>
#include <mutex>
#include <thread>

namespace gpu {

namespace {

int defaultThreadCount() {
    if (const char* text = std::getenv("ZELM_THREADS")) {
        char* end = nullptr;
        long n = std::strtol(text, &end, 10);
        if (end != text && *end == '\0' && n >= 1 && n <= 1024) return static_cast<int>(n);
    }
    return std::max(1, tbb::this_task_arena::max_concurrency());
}

std::mutex arenaMutex;
int threadCount = 0;
std::shared_ptr<tbb::task_arena> arena;

} // namespace

int workerThreadCount() {
    std::lock_guard<std::mutex> lock(arenaMutex);
    if (threadCount == 0) threadCount = defaultThreadCount();
    return threadCount;
}

void setWorkerThreadCount(int n) {
    std::lock_guard<std::mutex> lock(arenaMutex);
    threadCount = std::max(1, n);
}

namespace detail {

std::shared_ptr<tbb::task_arena> workerArena() {
    std::lock_guard<std::mutex> lock(arenaMutex);
    if (threadCount == 0) threadCount = defaultThreadCount();
    if (!arena || arena->max_concurrency() != threadCount) arena = std::make_shared<tbb::task_arena>(threadCount);
    return arena;
}

} // namespace detail

} // namespace gpu

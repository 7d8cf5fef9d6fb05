#include "gpu/WorkerThreads.h"

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <algorithm>
#include <mutex>
#include <string>
#include <thread>

#include <tbb/global_control.h>

#include "base/Logger.h"

namespace gpu {

namespace {

constexpr int kMaxThreads = 1024;

// A value that is set but unusable is refused rather than quietly replaced by the default.
int defaultThreadCount() {
    if (const char* text = std::getenv("ZELM_THREADS")) {
        int n = 0;
        const char* end = text + std::strlen(text);
        const auto [stop, error] = std::from_chars(text, end, n);
        if (stop == text || stop != end || error != std::errc() || n < 1 || n > kMaxThreads) {
            logAndThrow("Invalid ZELM_THREADS, " + std::string(text) + ". It must be a whole number from 1 to " +
                        std::to_string(kMaxThreads) + ".");
        }
        // More than the threading library allows makes it print its own warning on stderr;
        // the extra threads would only share the cores anyway.
        const int allowed = std::max(1, static_cast<int>(tbb::global_control::active_value(
                                            tbb::global_control::max_allowed_parallelism)));
        if (n > allowed) {
            logger().info("ZELM_THREADS %d is more than the %d cores there are: using %d threads.", n, allowed,
                          allowed);
            return allowed;
        }
        return n;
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

#pragma once
// How many threads the compute layer runs a dispatch on: every core by default, or
// ZELM_THREADS when set (a whole number from 1 to 1024; any other value is refused with a
// VQError; more than the cores there are is capped, and logged); tests and benchmarks set it
// directly.
#include <tbb/task_arena.h>

#include <memory>

namespace gpu {

// Throws VQError when ZELM_THREADS is set to a value outside 1..1024 or not a number.
int workerThreadCount();
// n >= 1; takes effect for the next dispatch.
void setWorkerThreadCount(int n);

namespace detail {
// The arena of workerThreadCount() threads, the caller being one of them. Work holds it while
// it runs: a new thread count makes a new arena and never destroys one in use.
std::shared_ptr<tbb::task_arena> workerArena();
} // namespace detail

} // namespace gpu

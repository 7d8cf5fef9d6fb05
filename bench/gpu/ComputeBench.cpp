// Throughput of the compute layer's primitives and kernels next to memcpy of the same frame.
// bytes_per_second counts every byte read and written, so each row compares with memcpy's.
// Arguments: frame height (1080 or 2160), threads (0 = all). Run:
//   cmake -S . -B build -G Ninja -DZELM_BUILD_BENCH=ON && cmake --build build --target zelm_bench_gpu
//   build/bin/zelm_bench_gpu --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include "gpu/Parallel.h"
#include "gpu/WorkerThreads.h"

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "gpu/ImagePrimitives.h"
#include "gpu/Library.h"
#include "gpu/Utilities.h"

using namespace gpu;

namespace {

struct Frame {
    uint64_t width, height;
};

// 2160 selects 3840x2160; any other height argument gives 1920x1080.
Frame frameOf(const benchmark::State& state) {
    return state.range(0) == 2160 ? Frame{3840, 2160} : Frame{1920, 1080};
}

void useThreads(benchmark::State& state) {
    // Taken once, on the first call in the process, so a thread argument of 0 restores the full
    // default after an earlier run set 1. The counter records the count actually in effect.
    static const int all = gpu::workerThreadCount();
    gpu::setWorkerThreadCount(state.range(1) == 0 ? all : static_cast<int>(state.range(1)));
    state.counters["threads"] = gpu::workerThreadCount();
}

TexturePtr randomTexture(Frame f, unsigned seed) {
    auto t = Texture::make(PixelFormat::R32Float, f.width, f.height);
    // A fixed seed gives the same uniform [0, 1) content on every run.
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> value(0.0f, 1.0f);
    for (uint64_t y = 0; y < f.height; ++y)
        for (uint64_t x = 0; x < f.width; ++x) t->row<float>(y)[x] = value(random);
    return t;
}

struct Context {
    DevicePtr device = Device::createSystemDefault();
    CommandQueuePtr queue = device->newCommandQueue();
    LibraryPtr library = Library::load(ZELM_KERNEL_LIBRARY);
};

Context& context() {
    // A function-local static, so all benchmarks share one device, queue and library, built on
    // first use.
    static Context c;
    return c;
}

void setBytes(benchmark::State& state, Frame f, double framesTouched) {
    // Bytes per iteration are framesTouched frames of 32-bit floats. At 1920x1080 one frame is
    // 8,294,400 bytes, so memcpy's 2 (one read, one write) come to about 16.6 MB per iteration.
    state.SetBytesProcessed(static_cast<int64_t>(static_cast<double>(state.iterations()) * framesTouched *
                                                 static_cast<double>(f.width * f.height * sizeof(float))));
}

void BM_Memcpy(benchmark::State& state) {
    useThreads(state);
    const Frame f = frameOf(state);
    const size_t bytes = f.width * f.height * sizeof(float);
    // Both buffers are written while being constructed, so their pages are resident before the
    // timed loop begins.
    std::vector<char> from(bytes, 1), to(bytes, 0);
    // The same banded split over the same workers as the layer's own dispatches.
    for (auto _ : state) {
        // forEachBand hands out row ranges [rowBegin, rowEnd). Each band copies its rows as one
        // contiguous block, since the buffers have no row padding.
        gpu::detail::forEachBand(f.height, f.width, [&](uint64_t rowBegin, uint64_t rowEnd) {
            const size_t rowBytes = f.width * sizeof(float);
            std::memcpy(to.data() + rowBegin * rowBytes, from.data() + rowBegin * rowBytes,
                        (rowEnd - rowBegin) * rowBytes);
        });
        // Keeps the compiler from treating the copies as dead stores.
        benchmark::ClobberMemory();
    }
    setBytes(state, f, 2);
}

void BM_CopyTexture(benchmark::State& state) {
    useThreads(state);
    const Frame f = frameOf(state);
    auto source = randomTexture(f, 1);
    auto destination = Texture::make(PixelFormat::R32Float, f.width, f.height);
    for (auto _ : state) copyTexture(*context().queue, *source, *destination, Region::whole(f.width, f.height));
    setBytes(state, f, 2);
}

void BM_ApplyLinearEquation(benchmark::State& state) {
    useThreads(state);
    const Frame f = frameOf(state);
    std::vector<uint16_t> plane(f.width * f.height, 512);
    // Wraps the existing 16-bit plane (stride width × 2 bytes) instead of copying it, so the
    // kernel reads that vector directly.
    auto in = Texture::wrap(PixelFormat::R16Unorm, f.width, f.height, plane.data(), f.width * 2);
    auto out = Texture::make(PixelFormat::R32Float, f.width, f.height);
    auto pipeline = context().library->newComputePipelineState("applyLinearEquation");
    const float c[2] = {1.2f, -0.07f};
    const Threadgroups g = threadgroups(static_cast<int64_t>(f.width), static_cast<int64_t>(f.height), *pipeline);
    for (auto _ : state) {
        auto commandBuffer = context().queue->commandBuffer();
        auto encoder = commandBuffer->computeCommandEncoder();
        encoder->setComputePipelineState(*pipeline);
        encoder->setTexture(in, 0);
        encoder->setTexture(out, 1);
        encoder->setBytes(c, sizeof c, 0);
        encoder->dispatchThreadgroups(g.threadgroupsPerGrid, g.threadsPerThreadgroup);
        encoder->endEncoding();
        // Committing and waiting in every iteration makes each timed iteration include the
        // kernel's whole run.
        commandBuffer->commit();
        commandBuffer->waitUntilCompleted();
    }
    // 2 bytes read plus 4 written per sample, against a 4-byte frame: 6 / 4 = 1.5.
    setBytes(state, f, 1.5);  // 2-byte samples in, floats out
}

void BM_Diff(benchmark::State& state) {
    useThreads(state);
    const Frame f = frameOf(state);
    auto test = randomTexture(f, 1), reference = randomTexture(f, 2);
    auto squared = Texture::make(PixelFormat::R32Float, f.width, f.height);
    auto absolute = Texture::make(PixelFormat::R32Float, f.width, f.height);
    auto pipeline = context().library->newComputePipelineState("diff");
    const Threadgroups g = threadgroups(static_cast<int64_t>(f.width), static_cast<int64_t>(f.height), *pipeline);
    for (auto _ : state) {
        auto commandBuffer = context().queue->commandBuffer();
        auto encoder = commandBuffer->computeCommandEncoder();
        encoder->setComputePipelineState(*pipeline);
        encoder->setTexture(test, 0);
        encoder->setTexture(reference, 1);
        encoder->setTexture(squared, 2);
        encoder->setTexture(absolute, 3);
        encoder->dispatchThreadgroups(g.threadgroupsPerGrid, g.threadsPerThreadgroup);
        encoder->endEncoding();
        commandBuffer->commit();
        commandBuffer->waitUntilCompleted();
    }
    // Two frames are read and two written.
    setBytes(state, f, 4);
}

template <class Primitive>
void runPrimitive(benchmark::State& state, uint64_t destinationWidth, uint64_t destinationHeight, double framesTouched) {
    useThreads(state);
    const Frame f = frameOf(state);
    auto source = randomTexture(f, 3);
    if (destinationWidth == 0) destinationWidth = f.width;
    if (destinationHeight == 0) destinationHeight = f.height;
    auto destination = Texture::make(PixelFormat::R32Float, destinationWidth, destinationHeight);
    Primitive primitive(*context().device);
    for (auto _ : state) {
        auto commandBuffer = context().queue->commandBuffer();
        primitive.encode(*commandBuffer, *source, *destination);
        commandBuffer->commit();
        commandBuffer->waitUntilCompleted();
    }
    setBytes(state, f, framesTouched);
}

void BM_StatisticsMean(benchmark::State& state) { runPrimitive<StatisticsMean>(state, 1, 1, 1); }
void BM_StatisticsMeanAndVariance(benchmark::State& state) { runPrimitive<StatisticsMeanAndVariance>(state, 2, 1, 2); }
// The row sum writes a 1xH column, while the column sum below writes a Wx1 row.
void BM_ReduceRowSum(benchmark::State& state) { runPrimitive<ReduceRowSum>(state, 1, 0, 1); }
void BM_ReduceColumnSum(benchmark::State& state) { runPrimitive<ReduceColumnSum>(state, 0, 1, 1); }
void BM_Median3x3(benchmark::State& state) { runPrimitive<Median3x3>(state, 0, 0, 2); }
// Half size in each direction: 3840x2160 -> 1920x1080 and 1920x1080 -> 960x540.
void BM_LanczosHalf(benchmark::State& state) {
    const Frame f = frameOf(state);
    // One frame read plus a quarter-size frame written: 1 + 0.25 = 1.25.
    runPrimitive<LanczosScale>(state, f.width / 2, f.height / 2, 1.25);
}
// Six fifths in each direction, as one view of a side-by-side 3840x1080 frame goes to its
// analysis size at 2.5H: 1920x1080 -> 2304x1296 (and 3840x2160 -> 4608x2592).
void BM_LanczosSixFifths(benchmark::State& state) {
    const Frame f = frameOf(state);
    // One frame read plus a frame 36/25 as large written: 1 + 1.44 = 2.44. At 1920x1080, 1920 · 6
    // / 5 = 2304 and 1080 · 6 / 5 = 1296.
    runPrimitive<LanczosScale>(state, f.width * 6 / 5, f.height * 6 / 5, 2.44);
}

// The same four runs for every benchmark: each height with one thread and with all threads, in
// microseconds of wall time.
void frames(benchmark::internal::Benchmark* b) {
    for (int64_t height : {1080, 2160})
        for (int64_t threads : {1, 0}) b->Args({height, threads});
    // On a shared machine the fastest repetition is the one that says most about the code.
    b->ArgNames({"height", "threads"})->Unit(benchmark::kMicrosecond)->UseRealTime()->ComputeStatistics(
        "min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
}

} // namespace

BENCHMARK(BM_Memcpy)->Apply(frames);
BENCHMARK(BM_CopyTexture)->Apply(frames);
BENCHMARK(BM_ApplyLinearEquation)->Apply(frames);
BENCHMARK(BM_Diff)->Apply(frames);
BENCHMARK(BM_StatisticsMean)->Apply(frames);
BENCHMARK(BM_StatisticsMeanAndVariance)->Apply(frames);
BENCHMARK(BM_ReduceRowSum)->Apply(frames);
BENCHMARK(BM_ReduceColumnSum)->Apply(frames);
BENCHMARK(BM_Median3x3)->Apply(frames);
BENCHMARK(BM_LanczosHalf)->Apply(frames);
BENCHMARK(BM_LanczosSixFifths)->Apply(frames);

BENCHMARK_MAIN();

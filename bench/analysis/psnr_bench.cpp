// PSNR and MSE of one frame pair at the analysis size, as the frame loop calls it, and its
// two passes on their own ("diff" into the two maps; the two means). Arguments: frame height
// (1080 or 2160), threads (0 = all). Run with --benchmark_repetitions=N for the median and
// p95 of the per-frame time; run one filter per process for a meaningful peak_MiB.
#include "gpu/WorkerThreads.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "analysis/PSNR.h"
#include "gpu/Library.h"

namespace {

// Fixed seeds give the same frames on every run, with values uniform in [0, 1).
gpu::TexturePtr randomFrame(const gpu::DevicePtr& device, uint64_t width, uint64_t height, unsigned seed) {
    auto t = device->newTexture(gpu::PixelFormat::R32Float, width, height);
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> value(0.0f, 1.0f);
    for (uint64_t y = 0; y < height; ++y)
        for (uint64_t x = 0; x < width; ++x) t->row<float>(y)[x] = value(random);
    return t;
}

// Peak resident memory of the process so far, in MiB.
double peakMemoryMiB() {
    // Without /proc/self/status the peak reads as 0.
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (!status) return 0.0;
    char line[256];
    double kib = 0.0;
    while (std::fgets(line, sizeof line, status)) {
        // VmHWM is the peak resident size in kB; atof skips the spaces and stops at the unit.
        if (std::strncmp(line, "VmHWM:", 6) == 0) kib = std::atof(line + 6);
    }
    std::fclose(status);
    return kib / 1024.0;
}

// Default member initialisers run in declaration order. So device exists before library asks it
// for the kernels, and both exist before the constructor body makes the frames.
struct Setup {
    uint64_t width, height;
    gpu::DevicePtr device = gpu::Device::createSystemDefault();
    gpu::LibraryPtr library = device->newLibrary(ZELM_KERNEL_LIBRARY);
    gpu::TexturePtr test, reference;

    explicit Setup(benchmark::State& state)
        : width(state.range(0) == 2160 ? 3840 : 1920), height(static_cast<uint64_t>(state.range(0))) {
        // Read once, at the first Setup and before any benchmark changes the count, so threads = 0
        // restores the full count rather than the last setting.
        static const int all = gpu::workerThreadCount();
        gpu::setWorkerThreadCount(state.range(1) == 0 ? all : static_cast<int>(state.range(1)));
        test = randomFrame(device, width, height, 1);
        reference = randomFrame(device, width, height, 2);
    }
};

void finish(benchmark::State& state) {
    // Reports the count in effect, which for threads = 0 is the full count.
    state.counters["threads"] = gpu::workerThreadCount();
    state.counters["peak_MiB"] = peakMemoryMiB();
    // One item per iteration, each one frame pair, so items per second is frames per second.
    state.SetItemsProcessed(state.iterations());
}

void PSNRPerFrame(benchmark::State& state) {
    Setup s(state);
    PSNR psnr(s.device, s.library, static_cast<int64_t>(s.width), static_cast<int64_t>(s.height));
    // DoNotOptimize keeps the result, so the computation can't be dropped as unused.
    for (auto _ : state) benchmark::DoNotOptimize(psnr.computePSNR(*s.test, *s.reference));
    finish(state);
}

void PSNRDiffPass(benchmark::State& state) {
    Setup s(state);
    auto pipeline = s.library->newComputePipelineState("diff");
    const gpu::Threadgroups threads =
        gpu::threadgroups(static_cast<int64_t>(s.width), static_cast<int64_t>(s.height), *pipeline);
    auto squared = s.device->newTexture(gpu::PixelFormat::R32Float, s.width, s.height);
    auto absolute = s.device->newTexture(gpu::PixelFormat::R32Float, s.width, s.height);
    auto queue = s.device->newCommandQueue();
    for (auto _ : state) {
        auto commandBuffer = queue->commandBuffer();
        auto encoder = commandBuffer->computeCommandEncoder();
        encoder->setComputePipelineState(*pipeline);
        // Binding slots: test 0, reference 1, squared map 2, absolute map 3.
        encoder->setTexture(s.test, 0);
        encoder->setTexture(s.reference, 1);
        encoder->setTexture(squared, 2);
        encoder->setTexture(absolute, 3);
        encoder->dispatchThreadgroups(threads.threadgroupsPerGrid, threads.threadsPerThreadgroup);
        encoder->endEncoding();
        commandBuffer->commit();
        // Waiting inside the loop puts the whole GPU pass into each iteration's time.
        commandBuffer->waitUntilCompleted();
    }
    finish(state);
}

void PSNRMeanPass(benchmark::State& state) {
    Setup s(state);
    gpu::StatisticsMean mean(*s.device);
    auto result = s.device->newTexture(gpu::PixelFormat::R32Float, 1, 1);
    auto queue = s.device->newCommandQueue();
    for (auto _ : state) {
        auto commandBuffer = queue->commandBuffer();
        // Both means write the same 1 × 1 texture; only the time of the two passes is measured.
        mean.encode(*commandBuffer, *s.test, *result);
        mean.encode(*commandBuffer, *s.reference, *result);
        commandBuffer->commit();
        commandBuffer->waitUntilCompleted();
    }
    finish(state);
}

double percentile95(const std::vector<double>& values) {
    std::vector<double> sorted(values);
    std::sort(sorted.begin(), sorted.end());
    // Nearest rank on the sorted times: 20 values give index 0.95 × 19 + 0.5 = 18.55, truncated to
    // 18.
    const size_t index = static_cast<size_t>(0.95 * static_cast<double>(sorted.size() - 1) + 0.5);
    return sorted[std::min(index, sorted.size() - 1)];
}

}  // namespace

void frameArguments(benchmark::internal::Benchmark* b) {
    // Four runs: each height with one thread and with all. Times are real time, since the work
    // runs on worker threads.
    b->ArgsProduct({{1080, 2160}, {1, 0}})
        ->ArgNames({"height", "threads"})
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->ComputeStatistics("p95", percentile95);
}

BENCHMARK(PSNRPerFrame)->Apply(frameArguments);
BENCHMARK(PSNRDiffPass)->Apply(frameArguments);
BENCHMARK(PSNRMeanPass)->Apply(frameArguments);

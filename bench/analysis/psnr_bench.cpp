// PSNR and MSE of one frame pair at the analysis size, as the frame loop calls it.
// Arguments: frame height (1080 or 2160), threads (0 = all). Run with
// --benchmark_repetitions=N for the median and p95 of the per-frame time.
#include <omp.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "analysis/PSNR.h"

namespace {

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
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (!status) return 0.0;
    char line[256];
    double kib = 0.0;
    while (std::fgets(line, sizeof line, status)) {
        if (std::strncmp(line, "VmHWM:", 6) == 0) kib = std::atof(line + 6);
    }
    std::fclose(status);
    return kib / 1024.0;
}

void PSNRPerFrame(benchmark::State& state) {
    const uint64_t height = static_cast<uint64_t>(state.range(0));
    const uint64_t width = height == 2160 ? 3840 : 1920;
    static const int all = omp_get_max_threads();
    omp_set_num_threads(state.range(1) == 0 ? all : static_cast<int>(state.range(1)));

    auto device = gpu::Device::createSystemDefault();
    auto library = device->newLibrary(ZELM_KERNEL_LIBRARY);
    auto test = randomFrame(device, width, height, 1);
    auto reference = randomFrame(device, width, height, 2);
    PSNR psnr(device, library, static_cast<int64_t>(width), static_cast<int64_t>(height));
    for (auto _ : state) benchmark::DoNotOptimize(psnr.computePSNR(*test, *reference));

    state.counters["threads"] = omp_get_max_threads();
    state.counters["peak_MiB"] = peakMemoryMiB();
    state.SetItemsProcessed(state.iterations());
}

double percentile95(const std::vector<double>& values) {
    std::vector<double> sorted(values);
    std::sort(sorted.begin(), sorted.end());
    const size_t index = static_cast<size_t>(0.95 * static_cast<double>(sorted.size() - 1) + 0.5);
    return sorted[std::min(index, sorted.size() - 1)];
}

}  // namespace

BENCHMARK(PSNRPerFrame)
    ->ArgsProduct({{1080, 2160}, {1, 0}})
    ->ArgNames({"height", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->ComputeStatistics("p95", percentile95);

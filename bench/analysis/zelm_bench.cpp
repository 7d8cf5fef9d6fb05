// The ZELM score of one frame pair at the analysis size as the frame loop calls it, alone and
// after PSNR (the frame loop's order), and each of its passes on its own with the bindings it
// has in the metric. Arguments: frame height (1080 or 2160), threads (0 = all) and, for the
// passes, the pass index (its name is the label). Run with --benchmark_repetitions=N for the
// median and p95 per frame; run one filter per process for a meaningful peak_MiB.
#include "gpu/WorkerThreads.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <sys/resource.h>

#include <benchmark/benchmark.h>

#include "analysis/PSNR.h"
#include "analysis/ZELMBlockiness.h"
#include "gpu/Library.h"
#include "gpu/TextureTraffic.h"

namespace {

// Textured content moving with t, with fine grain, and a coarser copy standing in for a test.
gpu::TexturePtr contentFrame(const gpu::DevicePtr& device, uint64_t width, uint64_t height, int t, bool coarse) {
    // Allocates one R32Float texture and fills every sample from two moving sinusoids plus a small
    // hash grain. The value stays between 0.14 and 0.76: 0.45 ± 0.2 ± 0.1 ± 0.01, where the grain
    // term (hash % 1000 / 1000 − 0.5) · 0.02 is at most ±0.01.
    auto frame = device->newTexture(gpu::PixelFormat::R32Float, width, height);
    for (uint64_t y = 0; y < height; ++y)
        for (uint64_t x = 0; x < width; ++x) {
            // For the coarse copy, clearing the low three bits snaps each coordinate to its
            // 8-pixel block (x = 13 becomes 8), so every 8x8 block repeats the value of its
            // top-left sample.
            const uint64_t sx = coarse ? x & ~uint64_t{7} : x, sy = coarse ? y & ~uint64_t{7} : y;
            const double u = static_cast<double>(sx) + 3.0 * t, v = static_cast<double>(sy) + t;
            const uint32_t hash = static_cast<uint32_t>(sx * 73856093u) ^ static_cast<uint32_t>(sy * 19349663u);
            frame->row<float>(y)[x] = static_cast<float>(0.45 + 0.2 * std::sin(u * 0.011) * std::cos(v * 0.017) +
                                                         0.1 * std::sin(u * 0.21 + v * 0.13) +
                                                         0.02 * (static_cast<double>(hash % 1000) / 1000.0 - 0.5));
        }
    return frame;
}

// CPU seconds of every thread of the process so far.
double processCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Turns a timeval into seconds; user and system time are added because both count as work of
    // the process's threads.
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Reads the process's high-water resident size (VmHWM, in kB) and returns it in MiB; it returns 0
// where /proc/self/status cannot be opened. atof stops at the " kB" suffix.
double peakMiB() {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (!status) return 0.0;
    char line[256];
    double kib = 0.0;
    while (std::fgets(line, sizeof line, status))
        if (std::strncmp(line, "VmHWM:", 6) == 0) kib = std::atof(line + 6);
    std::fclose(status);
    return kib / 1024.0;
}

// Owns the device, the kernel library and the frames one benchmark run uses. A height argument of
// 2160 gives 3840x2160; any other value gives a width of 1920 at that height.
struct Session {
    uint64_t width, height;
    gpu::DevicePtr device = gpu::Device::createSystemDefault();
    gpu::LibraryPtr library = device->newLibrary(ZELM_KERNEL_LIBRARY);
    std::vector<gpu::TexturePtr> pristineTest, pristineReference;  // a few frames of a moving sequence
    gpu::TexturePtr test, reference;                               // what the metrics are handed

    explicit Session(benchmark::State& state)
        : width(state.range(0) == 2160 ? 3840 : 1920), height(static_cast<uint64_t>(state.range(0))) {
        // A function-local static, so the default worker count is taken once, on the first Session
        // of the process, before any run lowers it; later runs with a thread argument of 0 then
        // restore that full count.
        static const int all = gpu::workerThreadCount();
        gpu::setWorkerThreadCount(state.range(1) == 0 ? all : static_cast<int>(state.range(1)));
        // Four pristine pairs at t = 0..3 give load a short moving sequence to cycle through.
        for (int t = 0; t < 4; ++t) {
            pristineReference.push_back(contentFrame(device, width, height, t, false));
            pristineTest.push_back(contentFrame(device, width, height, t, true));
        }
        test = device->newTexture(gpu::PixelFormat::R32Float, width, height);
        reference = device->newTexture(gpu::PixelFormat::R32Float, width, height);
    }

    // The metric converts its inputs in place, so each frame starts from fresh copies.
    void load(size_t i) {
        // Copies each row through row<float>, width floats at a time, from pristine frame i % 4 (i
        // = 5 takes frame 1) into the two textures the metric is handed.
        const size_t bytes = width * sizeof(float);
        for (uint64_t y = 0; y < height; ++y) {
            std::memcpy(test->row<float>(y), pristineTest[i % 4]->row<float>(y), bytes);
            std::memcpy(reference->row<float>(y), pristineReference[i % 4]->row<float>(y), bytes);
        }
    }
};

// Items processed equal the iterations, so the report's items per second is frames per second.
void finish(benchmark::State& state) {
    state.counters["threads"] = gpu::workerThreadCount();
    state.counters["peak_MiB"] = peakMiB();
    state.SetItemsProcessed(state.iterations());
}

// Texture storage the metric holds besides its previous frame (a texture of the frame's size).
double mapsMiB(const Session& s, uint64_t instanceBytes) {
    // The size of one frame-sized texture is measured, not computed: one is created inside the
    // lambda, the growth of live texture bytes is taken, and the texture is released when the
    // lambda returns.
    const uint64_t before = gpu::liveTextureBytes();
    const uint64_t frameBytes = [&] {
        auto frame = s.device->newTexture(gpu::PixelFormat::R32Float, s.width, s.height);
        return gpu::liveTextureBytes() - before;
    }();
    return static_cast<double>(instanceBytes - frameBytes) / (1024.0 * 1024.0);
}

// Besides time: the bytes of stored textures one frame reads and writes (counted by the
// compute layer) and the texture storage of one instance.
void ZELMPerFrame(benchmark::State& state) {
    Session s(state);
    // Live texture bytes are sampled around the constructor alone, so instanceBytes is every
    // texture the metric allocates when it is built.
    const uint64_t before = gpu::liveTextureBytes();
    ZELMBlockiness zelm(s.device, s.library, static_cast<int64_t>(s.width), static_cast<int64_t>(s.height),
                        TransferCharacteristics::BT709, 30.0);
    const uint64_t instanceBytes = gpu::liveTextureBytes() - before;
    size_t i = 0;
    uint64_t read = 0, written = 0;
    double cpu = 0.0;
    for (auto _ : state) {
        // Loading the frames and sampling the traffic and CPU counters happen while timing is
        // paused, so only computeFrameScore is timed.
        state.PauseTiming();
        s.load(i++);
        const gpu::TextureTraffic start = gpu::textureTraffic();
        const double cpuStart = processCpuSeconds();
        state.ResumeTiming();
        benchmark::DoNotOptimize(zelm.computeFrameScore(*s.test, *s.reference));
        state.PauseTiming();
        cpu += processCpuSeconds() - cpuStart;
        const gpu::TextureTraffic end = gpu::textureTraffic();
        read += end.bytesRead - start.bytesRead;
        written += end.bytesWritten - start.bytesWritten;
        state.ResumeTiming();
    }
    finish(state);
    // Guards the per-frame averages against a division by zero when no iteration ran.
    const double frames = static_cast<double>(std::max<size_t>(i, 1));
    // Traffic is reported in decimal MB (1e6 bytes), while maps_MiB uses 2^20.
    state.counters["read_MB"] = static_cast<double>(read) / frames / 1e6;
    state.counters["written_MB"] = static_cast<double>(written) / frames / 1e6;
    // Work of all threads per frame, waiting included: the time one frame would take on one core.
    state.counters["cpu_ms"] = cpu / frames * 1e3;
    state.counters["maps_MiB"] = mapsMiB(s, instanceBytes);
}

// PSNR runs first on the freshly loaded frames and ZELM second on the same textures, matching the
// frame loop's order; only the load is excluded from timing.
void ZELMAndPSNRPerFrame(benchmark::State& state) {
    Session s(state);
    const auto w = static_cast<int64_t>(s.width), h = static_cast<int64_t>(s.height);
    PSNR psnr(s.device, s.library, w, h);
    ZELMBlockiness zelm(s.device, s.library, w, h, TransferCharacteristics::BT709, 30.0);
    size_t i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        s.load(i++);
        state.ResumeTiming();
        benchmark::DoNotOptimize(psnr.computePSNR(*s.test, *s.reference));
        benchmark::DoNotOptimize(zelm.computeFrameScore(*s.test, *s.reference));
    }
    finish(state);
}

// One pass of the metric with its own bindings, on maps of a real frame.
struct PassBench {
    Session& s;
    // hw and hh are declared before crop, which the constructor builds from them; they must stay
    // above it, since members are initialised in declaration order.
    uint64_t hw, hh;
    std::vector<gpu::TexturePtr> half;  // scratch maps of half size, bound by index
    gpu::TexturePtr full1, full2;
    gpu::CommandQueuePtr queue;
    gpu::Median3x3 median;
    gpu::StatisticsMean mean;
    gpu::StatisticsMeanAndVariance meanAndVariance;
    gpu::TexturePtr small;
    const float crop[6];
    const float tcp[3] = {0.0f, 203.0f, 2.4f};

    explicit PassBench(Session& session)
        : s(session), hw(s.width / 2), hh(s.height / 2), queue(s.device->newCommandQueue()), median(*s.device),
          mean(*s.device), meanAndVariance(*s.device), crop{static_cast<float>(hw), static_cast<float>(hh), 3, 3, 3, 3} {
        // Loads frame 0, then fills all twelve half-size maps with the same decimated reference,
        // taking every other sample in both directions (1920x1080 gives 960x540 maps).
        s.load(0);
        for (int i = 0; i < 12; ++i) half.push_back(s.device->newTexture(gpu::PixelFormat::R32Float, hw, hh));
        // Give the half-size maps the content of a halved frame.
        for (auto& t : half)
            for (uint64_t y = 0; y < hh; ++y)
                for (uint64_t x = 0; x < hw; ++x) t->row<float>(y)[x] = s.reference->row<float>(2 * y)[2 * x];
        full1 = s.device->newTexture(gpu::PixelFormat::R32Float, s.width, s.height);
        full2 = s.device->newTexture(gpu::PixelFormat::R32Float, s.width, s.height);
        // A 2x1 target that takes the results of every statistics primitive in the last step.
        small = s.device->newTexture(gpu::PixelFormat::R32Float, 2, 1);
    }

    // Creates the pipeline on every call, so its creation is timed with the pass. The grid is the
    // full frame or the half size. Textures are bound at indices 0, 1, … in the order given, and
    // bytes, when present, at index 0.
    void kernel(const char* name, std::vector<const gpu::Texture*> textures, bool fullGrid, const void* bytes = nullptr,
                size_t length = 0) {
        auto pipeline = s.library->newComputePipelineState(name);
        const auto g = gpu::threadgroups(static_cast<int64_t>(fullGrid ? s.width : hw),
                                         static_cast<int64_t>(fullGrid ? s.height : hh), *pipeline);
        auto commandBuffer = queue->commandBuffer();
        auto encoder = commandBuffer->computeCommandEncoder();
        encoder->setComputePipelineState(*pipeline);
        for (size_t i = 0; i < textures.size(); ++i) encoder->setTexture(textures[i], static_cast<int>(i));
        if (bytes) encoder->setBytes(bytes, length, 0);
        encoder->dispatchThreadgroups(g.threadgroupsPerGrid, g.threadsPerThreadgroup);
        encoder->endEncoding();
    }

    // Raw access to a half-size map by its index, 0 to 11; there is no bounds check.
    const gpu::Texture* h(int i) const { return half[static_cast<size_t>(i)].get(); }

    // Each step as the metric runs it per frame (both frames, or both orientations).
    std::vector<std::pair<const char*, std::function<void()>>> steps() {
        return {
            {"transfer bt1886ToHLG x2",
             [this] {
                 // Each conversion binds a single texture and rewrites it in place, which is why
                 // ZELMPass reloads the frames before every run of pass 0.
                 kernel("bt1886ToHLG", {s.reference.get()}, true, tcp, sizeof tcp);
                 kernel("bt1886ToHLG", {s.test.get()}, true, tcp, sizeof tcp);
             }},
            {"conv2x2AndDS2x", [this] { kernel("conv2x2AndDS2x", {s.reference.get(), s.test.get(), h(0), h(1)}, false); }},
            {"median x2",
             [this] {
                 auto cb = queue->commandBuffer();
                 median.encode(*cb, *half[0], *half[2]);
                 median.encode(*cb, *half[1], *half[3]);
             }},
            {"f1MapsForBlockiness",
             [this] { kernel("f1MapsForBlockiness", {h(2), h(3), h(4), h(5), h(6), h(7), h(8), h(9)}, false, crop, sizeof crop); }},
            {"convUpDownFilter x2",
             [this] {
                 kernel("convUpDownFilter", {h(2), h(6), h(4), h(5), h(10), h(11)}, false);
                 kernel("convUpDownFilter", {h(3), h(7), h(4), h(5), h(10), h(11)}, false);
             }},
            {"convLeftRightFilter x2",
             [this] {
                 kernel("convLeftRightFilter", {h(2), h(8), h(4), h(5), h(10), h(11)}, false);
                 kernel("convLeftRightFilter", {h(3), h(9), h(4), h(5), h(10), h(11)}, false);
             }},
            {"convCenterFilter x2",
             [this] {
                 kernel("convCenterFilter", {h(6), h(8), h(4), h(5)}, false);
                 kernel("convCenterFilter", {h(7), h(9), h(10), h(11)}, false);
             }},
            {"gradientMapFiltering x4",
             [this] {
                 // Four dispatches with the same three inputs; only the last binding changes,
                 // going through maps 4 to 7.
                 for (int i = 0; i < 4; ++i) kernel("gradientMapFiltering", {h(6), h(7), h(8), h(4 + i)}, false);
             }},
            {"BlockinessEdgeMap x2",
             [this] {
                 kernel("BlockinessEdgeMap", {h(6), h(4)}, false);
                 kernel("BlockinessEdgeMap", {h(7), h(5)}, false);
             }},
            {"PostProcessing",
             [this] { kernel("PostProcessing", {h(0), h(1), h(2), h(3), h(4), h(5), h(6), h(7), h(8)}, false, crop, sizeof crop); }},
            {"BlockinessStrength x2",
             [this] {
                 kernel("BlockinessStrength", {h(0), h(1), h(2), h(3), h(4), h(10)}, false, crop, sizeof crop);
                 kernel("BlockinessStrength", {h(0), h(1), h(2), h(3), h(5), h(11)}, false, crop, sizeof crop);
             }},
            {"f2Map", [this] { kernel("f2Map", {s.reference.get(), full1.get(), full2.get()}, true); }},
            {"statistics x8",
             [this] {
                 auto cb = queue->commandBuffer();
                 meanAndVariance.encode(*cb, *half[0], *small);
                 // Eight reductions into the same small target: mean and variance of map 0, means
                 // of maps 1 to 6, and the mean of the full-size f2 output.
                 for (int i = 1; i < 7; ++i) mean.encode(*cb, *half[static_cast<size_t>(i)], *small);
                 mean.encode(*cb, *full2, *small);
             }},
        };
    }
};

// The step is picked by the third argument; steps.at throws if that index is outside 0 to 12.
void ZELMPass(benchmark::State& state) {
    Session s(state);
    PassBench bench(s);
    auto steps = bench.steps();
    const auto& step = steps.at(static_cast<size_t>(state.range(2)));
    state.SetLabel(step.first);
    // Only pass 0 changes its inputs in place, so only its frames are reloaded, outside the
    // timing.
    const bool inPlace = state.range(2) == 0;  // the transfer pass needs fresh frames each time
    for (auto _ : state) {
        if (inPlace) {
            state.PauseTiming();
            s.load(0);
            state.ResumeTiming();
        }
        step.second();
    }
    finish(state);
}

double p95(const std::vector<double>& values) {
    std::vector<double> sorted(values);
    std::sort(sorted.begin(), sorted.end());
    // Nearest rank with rounding: index = round(0.95 · (n − 1)). For 10 repetitions, 8.55 + 0.5
    // gives index 9, the largest; for 5 repetitions, 3.8 + 0.5 gives index 4.
    const size_t index = static_cast<size_t>(0.95 * static_cast<double>(sorted.size() - 1) + 0.5);
    return sorted[std::min(index, sorted.size() - 1)];
}

// Four runs, heights 1080 and 2160 with one thread and all threads. Wall time is reported because
// the work runs on worker threads, not only on the calling one.
void zelmFrameArguments(benchmark::internal::Benchmark* b) {
    b->ArgsProduct({{1080, 2160}, {1, 0}})
        ->ArgNames({"height", "threads"})
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->ComputeStatistics("p95", p95);
}

void zelmPassArguments(benchmark::internal::Benchmark* b) {
    // One pass index per entry of PassBench::steps, so 2 heights × 2 thread settings × 13 passes
    // give 52 runs.
    std::vector<int64_t> passes(13);
    for (int64_t i = 0; i < 13; ++i) passes[static_cast<size_t>(i)] = i;
    b->ArgsProduct({{1080, 2160}, {1, 0}, passes})
        ->ArgNames({"height", "threads", "pass"})
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->ComputeStatistics("p95", p95);
}

} // namespace

BENCHMARK(ZELMPerFrame)->Apply(zelmFrameArguments);
BENCHMARK(ZELMAndPSNRPerFrame)->Apply(zelmFrameArguments);
BENCHMARK(ZELMPass)->Apply(zelmPassArguments);

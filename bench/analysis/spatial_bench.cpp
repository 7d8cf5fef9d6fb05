// The spatial analysis per frame step, readers to scores, as `analyze` runs it:
//  - configuration 0: equirectangular stereo from four 7680x3840 views (mov_x4), the default
//    viewports (six locations of 2160x2160 per eye);
//  - configuration 1: side-by-side 3840x1080 rectilinear stereo (sbs_sbs) at the default
//    viewing distance, analysed at 2304x1296 per eye.
// Arguments: configuration, threads (0 = all) and frames. Counters: ms_first_frame (which also
// touches all of the analysis' memory for the first time), ms_per_frame of the later steps, the resident
// memory before the analyzer is built (the readers' planes and textures), after its
// construction and at the end, and the peak; run one case per process for a meaningful peak.
// The same peak for a few and for many frames shows that memory stays flat.
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "analysis/SpatialVideoQualityAnalyzer.h"
#include "gpu/WorkerThreads.h"

namespace {

double statusMiB(const char* key) {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (!status) return 0.0;
    char line[256];
    double kib = 0.0;
    const size_t length = std::strlen(key);
    while (std::fgets(line, sizeof line, status))
        if (std::strncmp(line, key, length) == 0) kib = std::atof(line + length);
    std::fclose(status);
    return kib / 1024.0;
}

struct Plane {
    int64_t width, height;
    std::vector<uint8_t> samples;
};

// Textured 8-bit luma moving with t; `coarse` flattens 8x8 blocks, standing in for a test.
Plane contentPlane(int64_t width, int64_t height, int t, bool coarse) {
    Plane plane{width, height, std::vector<uint8_t>(static_cast<size_t>(width * height))};
    for (int64_t y = 0; y < height; ++y)
        for (int64_t x = 0; x < width; ++x) {
            const int64_t sx = coarse ? x & ~int64_t{7} : x, sy = coarse ? y & ~int64_t{7} : y;
            const double u = static_cast<double>(sx) + 3.0 * t, v = static_cast<double>(sy) + t;
            const auto hash = static_cast<uint32_t>(sx * 73856093) ^ static_cast<uint32_t>(sy * 19349663);
            plane.samples[static_cast<size_t>(y * width + x)] = static_cast<uint8_t>(
                120.0 + 45.0 * std::sin(u * 0.011) * std::cos(v * 0.017) + 20.0 * std::sin(u * 0.21 + v * 0.13) +
                static_cast<double>(hash % 9));
        }
    return plane;
}

// Hands out `count` frames, cycling over two given planes, like a decoder's reused buffers.
class PlaneReader : public VideoReader {
public:
    PlaneReader(gpu::DevicePtr gpuDevice, gpu::LibraryPtr kernelLibrary, std::string name, const Plane* first,
                const Plane* second, uint64_t count, std::optional<FramePacking> packing)
        : VideoReader(std::move(gpuDevice), std::move(kernelLibrary), std::move(name), 0, kNoEndFrame),
          planes_{first, second}, count_(count) {
        videoAttributes->width = first->width;
        videoAttributes->height = first->height;
        videoAttributes->framerate = 30.0;
        videoAttributes->duration = MediaTime{static_cast<int64_t>(count), 30};
        videoAttributes->numOfFrames = count;
        videoAttributes->transferCharacteristics = TransferCharacteristics::BT709;
        videoAttributes->framepacking = packing;
        inputFormat = gpu::PixelFormat::R8Unorm;
        pixelRangeCoeffs = LinearEquationCoefficients::forLowBitSamples(8);
        setupPipeline();
    }

protected:
    std::optional<PlaneView> nextPixelBuffer() override {
        if (frameIndex >= count_) return std::nullopt;
        const Plane* plane = planes_[frameIndex++ % 2];
        return PlaneView{const_cast<uint8_t*>(plane->samples.data()), static_cast<size_t>(plane->width),
                         static_cast<uint64_t>(plane->width), static_cast<uint64_t>(plane->height)};
    }

private:
    const Plane* planes_[2];
    uint64_t count_;
};

void SpatialAnalysis(benchmark::State& state) {
    const bool equirectangular = state.range(0) == 0;
    static const int all = gpu::workerThreadCount();
    gpu::setWorkerThreadCount(state.range(1) == 0 ? all : static_cast<int>(state.range(1)));
    const int64_t width = equirectangular ? 7680 : 3840;
    const int64_t height = equirectangular ? 3840 : 1080;
    const auto frames = static_cast<uint64_t>(state.range(2));

    auto device = gpu::Device::createSystemDefault();
    auto library = device->newLibrary(ZELM_KERNEL_LIBRARY);
    const Plane ref0 = contentPlane(width, height, 0, false), ref1 = contentPlane(width, height, 1, false);
    const Plane tst0 = contentPlane(width, height, 0, true), tst1 = contentPlane(width, height, 1, true);

    SpatialAnalysisSettings settings;
    settings.viewingDistance = 2.5;
    std::vector<std::string> locations;
    std::optional<FramePacking> packing;
    if (equirectangular) {
        settings.analysisMode = AnalysisMode::mov_x4;
        settings.projection = Projection::equirectangular;
        locations = equirectangularViewportLocations();
    } else {
        settings.analysisMode = AnalysisMode::sbs_sbs;
        packing = FramePacking::sideBySide;
    }

    double msFirst = 0.0, msPerFrame = 0.0, beforeMiB = 0.0, builtMiB = 0.0, endMiB = 0.0;
    for (auto _ : state) {
        auto reader = [&](const char* name, const Plane& a, const Plane& b) {
            auto r = std::make_unique<PlaneReader>(device, library, name, &a, &b, frames, packing);
            if (equirectangular) r->videoAttributes->projection = Projection::equirectangular;
            return r;
        };
        auto lt = reader("lt", tst0, tst1), lr = reader("lr", ref0, ref1);
        auto rt = equirectangular ? reader("rt", tst1, tst0) : nullptr;
        auto rr = equirectangular ? reader("rr", ref1, ref0) : nullptr;
        VideoReader& rightTst = rt ? *rt : *lt;
        VideoReader& rightRef = rr ? *rr : *lr;
        // One frame through the readers first, so their own textures count as theirs.
        for (VideoReader* r : {static_cast<VideoReader*>(lt.get()), static_cast<VideoReader*>(lr.get()), &rightTst, &rightRef})
            r->nextFrameTexture();
        for (VideoReader* r : {static_cast<VideoReader*>(lt.get()), static_cast<VideoReader*>(lr.get()), &rightTst, &rightRef})
            r->frameIndex = 0;
        beforeMiB = statusMiB("VmRSS:");

        SpatialVideoQualityAnalyzer analyzer(device, library, *lt, *lr, rightTst, rightRef, settings, locations, false,
                                             "CLI", "2.0.0");
        builtMiB = statusMiB("VmRSS:");
        // The first step also touches every page of the analysis for the first time; the
        // progress record tells when it is done, so the later steps are timed apart.
        std::atomic<bool> running{true};
        std::chrono::steady_clock::time_point firstDone{};
        std::thread watcher([&] {
            while (running && analyzer.analysisProgress().numOfProcessedFrames() < 1.0)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            firstDone = std::chrono::steady_clock::now();
        });
        const auto start = std::chrono::steady_clock::now();
        AnalysisOutcome outcome = analyzer.analyze(*lt, *lr, rightTst, rightRef, false);
        const auto end = std::chrono::steady_clock::now();
        running = false;
        watcher.join();
        if (!outcome.ok) state.SkipWithError(outcome.message.c_str());
        msFirst = std::chrono::duration<double, std::milli>(firstDone - start).count();
        msPerFrame = std::chrono::duration<double, std::milli>(end - firstDone).count() / static_cast<double>(frames - 1);
        endMiB = statusMiB("VmRSS:");
    }
    state.counters["threads"] = gpu::workerThreadCount();
    state.counters["ms_first_frame"] = msFirst;
    state.counters["ms_per_frame"] = msPerFrame;
    state.counters["rss_readers_MiB"] = beforeMiB;
    state.counters["rss_built_MiB"] = builtMiB;
    state.counters["rss_end_MiB"] = endMiB;
    state.counters["peak_MiB"] = statusMiB("VmHWM:");
}

} // namespace

BENCHMARK(SpatialAnalysis)
    ->ArgsProduct({{0}, {1, 0}, {3, 9}})
    ->ArgsProduct({{1}, {1, 0}, {10, 60}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// Viewport rendering: 2160x2160 viewports (fov 90) of one 7680x3840 equirectangular frame
// through ViewportRender::renderViewports, as the spatial analyzer draws every frame.
// Arguments: threads (0 = all cores); location (0..5 = Front .. Back alone, 6 = all six).
#include <cmath>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "gpu/Library.h"
#include "gpu/WorkerThreads.h"
#include "input/ViewportRender.h"

namespace {

void ViewportRender2160(benchmark::State& state) {
    const int threads = static_cast<int>(state.range(0));
    const auto location = static_cast<size_t>(state.range(1));
    const int previous = gpu::workerThreadCount();
    if (threads > 0) gpu::setWorkerThreadCount(threads);
    const std::vector<std::string>& all = equirectangularViewportLocations();
    const std::vector<std::string> locations = location < all.size() ? std::vector{all[location]} : all;
    state.SetLabel(location < all.size() ? all[location] : "all six");
    auto device = gpu::Device::createSystemDefault();
    auto library = gpu::Library::load(ZELM_KERNEL_LIBRARY);
    ViewportRender render(device, library, Projection::equirectangular, {2160, 2160, 90.0, locations});
    // A smooth picture with detail everywhere.
    auto frame = device->newTexture(gpu::PixelFormat::R32Float, 7680, 3840);
    for (uint64_t y = 0; y < frame->height(); ++y) {
        float* row = frame->row<float>(y);
        for (uint64_t x = 0; x < frame->width(); ++x)
            row[x] = 0.5f + 0.25f * std::sin(0.013f * static_cast<float>(x)) * std::cos(0.021f * static_cast<float>(y));
    }
    render.renderViewports(*frame);  // first touch of the targets
    for (auto _ : state) benchmark::DoNotOptimize(render.renderViewports(*frame).size());
    state.counters["threads"] = gpu::workerThreadCount();
    gpu::setWorkerThreadCount(previous);
}

} // namespace

BENCHMARK(ViewportRender2160)
    ->ArgsProduct({{1, 2, 4, 0}, {0, 1, 2, 3, 4, 5, 6}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

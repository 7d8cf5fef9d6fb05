// Container decoding through FormattedVideoReader: every frame of the file named by
// ZELM_BENCH_VIDEO read with nextFrameTexture, as the frame loop reads it (decode, luma to
// 10-bit words, normalisation). Opening is not timed, as ffmpeg's -benchmark rtime leaves out
// opening its input. The "fps" counter is the rate to compare with
// `ffmpeg -threads 0 -i FILE -f null -`; bench/input/reader_bench.sh does both.
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "gpu/Library.h"
#include "input/FormattedVideoReader.h"

namespace {

void FormattedVideoReaderWholeFile(benchmark::State& state) {
    const char* path = std::getenv("ZELM_BENCH_VIDEO");
    if (!path) {
        state.SkipWithError("set ZELM_BENCH_VIDEO to a video file");
        return;
    }
    auto device = gpu::Device::createSystemDefault();
    auto library = gpu::Library::load(ZELM_KERNEL_LIBRARY);
    int64_t frames = 0;
    double seconds = 0;
    for (auto _ : state) {
        FormattedVideoReader reader(device, library, path, 0, kNoEndFrame, SeekMode::Fast);
        const auto start = std::chrono::steady_clock::now();
        while (gpu::TexturePtr texture = reader.nextFrameTexture()) {
            benchmark::DoNotOptimize(texture.get());
            ++frames;
        }
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(elapsed);
        seconds += elapsed;
        if (reader.failure()) state.SkipWithError(reader.failure()->c_str());
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(frames) / seconds);
}

} // namespace

BENCHMARK(FormattedVideoReaderWholeFile)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

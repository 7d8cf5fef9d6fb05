// Container decoding through FormattedVideoReader: every frame of the file named by
// ZELM_BENCH_VIDEO, opened and read to the end with nextFrameTexture, as the frame loop reads
// it (decode, luma to 10-bit words, normalisation). The "fps" counter is the rate to compare
// with `ffmpeg -threads 0 -i FILE -f null -`; bench/input/reader_bench.sh does both.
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
    for (auto _ : state) {
        FormattedVideoReader reader(device, library, path, 0, kNoEndFrame, SeekMode::Fast);
        while (gpu::TexturePtr texture = reader.nextFrameTexture()) {
            benchmark::DoNotOptimize(texture.get());
            ++frames;
        }
        if (reader.failure()) state.SkipWithError(reader.failure()->c_str());
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(FormattedVideoReaderWholeFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// One frame of a raw YUV file through RawVideoReader: the luma read from the page cache and
// the normalisation into the frame texture, as the frame loop calls it. Arguments: frame
// height (1080 or 2160), bits per sample (8 or 10).
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "input/RawVideoReader.h"

namespace {

// The file holds this many frames; after the last one the reader returns no texture and the
// benchmark reopens it.
constexpr int kFrames = 8;

std::string writeFile(int64_t width, int64_t height, int bits) {
    // The process id, height and bit depth in the name keep concurrent runs and different argument
    // sets from sharing one file.
    const std::string path = "/tmp/zelm-bench-raw-" + std::to_string(getpid()) + "-" + std::to_string(height) + "-" +
                             std::to_string(bits) + ".yuv";
    // One 4:2:0 frame is the luma plane plus half as much chroma, at two bytes per sample above 8
    // bits. For 1920x1080 at 8 bits that is 1920*1080*3/2 = 3,110,400 bytes; at 10 bits twice
    // that.
    const size_t frameBytes = static_cast<size_t>(width * height * 3 / 2) * (bits == 8 ? 1 : 2);
    std::vector<char> frame(frameBytes);
    // Above 8 bits each byte is masked to 0 or 1, so any two-byte sample is at most 257 and stays
    // within 10 bits.
    for (size_t i = 0; i < frameBytes; ++i) frame[i] = static_cast<char>((i * 7) & (bits == 8 ? 0xFF : 0x01));
    std::ofstream out(path, std::ios::binary);
    for (int k = 0; k < kFrames; ++k) out.write(frame.data(), static_cast<std::streamsize>(frame.size()));
    return path;
}

void RawVideoReaderNextFrame(benchmark::State& state) {
    const int64_t height = state.range(0);
    // 16:9 width: 1080 gives 1920, 2160 gives 3840.
    const int64_t width = height * 16 / 9;
    const int bits = static_cast<int>(state.range(1));
    const Bitdepth bitdepth = bits == 8 ? Bitdepth::BD8 : Bitdepth::BD10;
    const std::string path = writeFile(width, height, bits);
    auto device = gpu::Device::createSystemDefault();
    auto library = gpu::Library::load(ZELM_KERNEL_LIBRARY);
    auto open = [&] {
        return std::make_unique<RawVideoReader>(device, library, path, width, height, bitdepth,
                                                ChromaSubsampling::YUV420, 25.0, TransferCharacteristics::BT709, 0,
                                                kNoEndFrame);
    };
    auto reader = open();
    for (auto _ : state) {
        gpu::TexturePtr frame = reader->nextFrameTexture();
        // At the end of the file the reopen is untimed, but reading the first frame of the new
        // reader is timed like any other frame.
        if (!frame) {
            state.PauseTiming();
            reader = open();
            state.ResumeTiming();
            frame = reader->nextFrameTexture();
        }
        benchmark::DoNotOptimize(frame.get());
    }
    // One frame per iteration.
    state.SetItemsProcessed(state.iterations());
    std::remove(path.c_str());
}

BENCHMARK(RawVideoReaderNextFrame)->Args({1080, 8})->Args({1080, 10})->Args({2160, 10})->Unit(benchmark::kMillisecond);

} // namespace

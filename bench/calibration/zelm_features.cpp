// The five ZELM features and the score of one raw 8-bit 4:2:0 pair, averaged over its frames,
// so a kernel change can be judged by what it moves, not only by the final score.
//   zelm_calibration_features TEST.yuv REFERENCE.yuv WIDTH HEIGHT FRAMES
// Prints: score f1 f2 finBlockiness horStrength verStrength f1MaskedMean (f2 over the frames after
// the first).
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>

#include "analysis/ZELMBlockiness.h"
#include "gpu/Library.h"
#include "input/RawVideoReader.h"

int main(int argc, char** argv) try {
    if (argc != 6) {
        std::fprintf(stderr, "usage: %s TEST.yuv REFERENCE.yuv WIDTH HEIGHT FRAMES\n", argv[0]);
        return 64;
    }
    const int64_t width = std::atoll(argv[3]), height = std::atoll(argv[4]);
    const int frames = std::atoi(argv[5]);
    auto device = gpu::Device::createSystemDefault();
    auto library = gpu::Library::load(ZELM_KERNEL_LIBRARY);
    auto open = [&](const char* path) {
        return std::make_unique<RawVideoReader>(device, library, path, width, height, Bitdepth::BD8,
                                                ChromaSubsampling::YUV420, 30.0, TransferCharacteristics::BT709, 0,
                                                kNoEndFrame);
    };
    auto test = open(argv[1]), reference = open(argv[2]);
    ZELMBlockiness metric(device, library, width, height, TransferCharacteristics::BT709, 30.0);
    double sum[7] = {};
    int n = 0;
    for (; n < frames; ++n) {
        gpu::TexturePtr t = test->nextFrameTexture(), r = reference->nextFrameTexture();
        if (!t || !r) break;
        const ZELMFrameResult result = metric.computeFrameScore(*t, *r);
        const double values[7] = {result.score, result.f1, result.f2, result.finBlockiness,
                                  result.horBlockinessStrength, result.verBlockinessStrength, result.f1MaskedMean};
        for (int i = 0; i < 7; ++i) sum[i] += values[i];
    }
    if (n == 0) return 1;
    std::printf("%.4f %.5f %.3f %.5f %.5f %.5f %.5f\n", sum[0] / n, sum[1] / n, n > 1 ? sum[2] / (n - 1) : 0.0, sum[3] / n,
                sum[4] / n, sum[5] / n, sum[6] / n);
    return 0;
} catch (const std::exception& error) {
    std::fprintf(stderr, "Error: %s\n", error.what());
    return 1;
}

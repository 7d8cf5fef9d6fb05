// Our viewports against the ffmpeg CLI's v360 filter at full size, driven by
// bench/input/viewport_v360.sh, which makes the frames and v360's views in ZELM_BENCH_V360_DIR:
// frame-e.raw and frame-hequirect.raw (gray16le, sizes in frame-*.size as WxH) and
// <input>-<location>.raw (gray16le, ZELM_BENCH_V360_SIZE square). Counters: PSNR in dB per
// location over the pixels we draw (a half-equirectangular frame fills half of the side views).
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "gpu/Library.h"
#include "input/ViewportRender.h"

namespace {

// Reads two-byte samples, low byte first, and scales them to 0..1 by 65535. Returns empty when the
// byte count is not exactly two per pixel, which also covers a missing or unreadable file.
std::vector<float> readGray16(const std::string& path, uint64_t pixels) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (bytes.size() != pixels * 2) return {};
    std::vector<float> values(pixels);
    for (uint64_t i = 0; i < pixels; ++i) {
        const unsigned low = static_cast<unsigned char>(bytes[2 * i]), high = static_cast<unsigned char>(bytes[2 * i + 1]);
        values[i] = static_cast<float>(low | high << 8) / 65535.0f;
    }
    return values;
}

// Rows are packed tightly, width floats each, as readGray16 lays them out.
gpu::TexturePtr textureOf(const std::vector<float>& values, uint64_t width, uint64_t height) {
    auto texture = gpu::Texture::make(gpu::PixelFormat::R32Float, width, height);
    texture->replaceRegion(gpu::Region::whole(width, height), values.data(), width * sizeof(float));
    return texture;
}

// Copies the texture back into a packed row-major vector of width*height floats.
std::vector<float> pixelsOf(const gpu::Texture& texture) {
    std::vector<float> values(texture.width() * texture.height());
    texture.getBytes(values.data(), texture.width() * sizeof(float), gpu::Region::whole(texture.width(), texture.height()));
    return values;
}

void ViewportAgainstV360(benchmark::State& state, Projection projection, const char* input) {
    const char* dir = std::getenv("ZELM_BENCH_V360_DIR");
    const char* sizeText = std::getenv("ZELM_BENCH_V360_SIZE");
    if (!dir || !sizeText) {
        state.SkipWithError("set ZELM_BENCH_V360_DIR and ZELM_BENCH_V360_SIZE (bench/input/viewport_v360.sh)");
        return;
    }
    const std::string base = std::string(dir) + "/";
    // strtoull gives 0 for text that is not a number, which the check below turns into a skip.
    const uint64_t size = std::strtoull(sizeText, nullptr, 10);
    uint64_t width = 0, height = 0;
    {
        std::ifstream sizes(base + "frame-" + input + ".size");
        char x = 0;
        // The size file reads as width, one separator character, then height, e.g. "7680x3840". A
        // missing file leaves both at 0, so the frame read below expects 0 pixels, returns an
        // empty vector and the benchmark is skipped.
        sizes >> width >> x >> height;
    }
    const std::vector<float> frameValues = readGray16(base + "frame-" + input + ".raw", width * height);
    if (frameValues.empty() || size == 0) {
        state.SkipWithError("missing or short frame file");
        return;
    }
    auto device = gpu::Device::createSystemDefault();
    auto library = gpu::Library::load(ZELM_KERNEL_LIBRARY);
    // Each projection has its own list of location names, and those names also pick the reference
    // files.
    const std::vector<std::string>& locations = projection == Projection::equirectangular
                                                    ? equirectangularViewportLocations()
                                                    : halfEquirectangularViewportLocations();
    const auto side = static_cast<int64_t>(size);
    ViewportRender render(device, library, projection, {side, side, 90.0, locations});
    // Where the sphere is drawn: a frame of ones shows there, the clear colour (0) elsewhere.
    std::map<std::string, std::vector<float>> drawn;
    const auto ones = textureOf(std::vector<float>(width * height, 1.0f), width, height);
    // Rendering an all-ones frame marks every drawn pixel with 1; pixels left at 0 lie outside the
    // projected sphere and are left out of the comparison.
    for (const auto& [name, texture] : render.renderViewports(*ones)) drawn[name] = pixelsOf(*texture);
    const auto frame = textureOf(frameValues, width, height);
    for (const auto& [name, texture] : render.renderViewports(*frame)) {
        // Each reference is a size-by-size square, the same side as our viewports, so indices into
        // ours and reference line up.
        const std::vector<float> reference = readGray16(base + input + "-" + name + ".raw", size * size);
        if (reference.empty()) {
            state.SkipWithError(("missing or short reference for " + name).c_str());
            return;
        }
        const std::vector<float> ours = pixelsOf(*texture);
        double sum = 0.0;
        uint64_t count = 0;
        for (size_t i = 0; i < ours.size(); ++i) {
            if (drawn.at(name)[i] == 0.0f) continue;
            const double d = ours[i] - reference[i];
            sum += d * d;
            ++count;
        }
        // The peak value is 1, so this is 10*log10(1/MSE) over the drawn pixels: a mean squared
        // error of 1e-4 gives 40 dB.
        state.counters[name + "_dB"] = 10.0 * std::log10(static_cast<double>(count) / sum);
        // Share of the viewport that was drawn; below 100 for the side views of a
        // half-equirectangular frame.
        state.counters[name + "_drawn%"] = 100.0 * static_cast<double>(count) / static_cast<double>(ours.size());
    }
    // Only this render is timed; loading and comparing run once, before the loop.
    for (auto _ : state) benchmark::DoNotOptimize(render.renderViewports(*frame).size());
}

} // namespace

// The last argument picks the files frame-e.* and e-<location>.raw.
BENCHMARK_CAPTURE(ViewportAgainstV360, equirectangular, Projection::equirectangular, "e")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(ViewportAgainstV360, half_equirectangular, Projection::half_equirectangular, "hequirect")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

#pragma once
// Frames and readers for the spatial analysis tests: textured 8-bit luma planes, a degraded
// copy of any area of them, and a reader that hands out given planes (one view or two).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "input/VideoReader.h"

namespace spatialfixtures {

struct Plane {
    int64_t width = 0;
    int64_t height = 0;
    std::vector<uint8_t> samples;
    uint8_t& at(int64_t x, int64_t y) { return samples[static_cast<size_t>(y * width + x)]; }
    uint8_t at(int64_t x, int64_t y) const { return samples[static_cast<size_t>(y * width + x)]; }
};

// Video-range texture with edges and fine detail; `seed` moves it from frame to frame.
inline Plane texturedPlane(int64_t width, int64_t height, int seed = 0) {
    Plane plane{width, height, std::vector<uint8_t>(static_cast<size_t>(width * height))};
    for (int64_t y = 0; y < height; ++y)
        for (int64_t x = 0; x < width; ++x) {
            const double wave = 50.0 * std::sin((x + 3 * seed) * 0.21) * std::cos((y + seed) * 0.17);
            const uint32_t hash = static_cast<uint32_t>((x * 73856093) ^ (y * 19349663) ^ (seed * 83492791));
            const double noise = static_cast<double>(hash % 41) - 20.0;
            const double bars = ((x / 23 + y / 31) % 2) ? 30.0 : -30.0;
            plane.at(x, y) = static_cast<uint8_t>(std::clamp(126.0 + wave + noise + bars, 16.0, 235.0));
        }
    return plane;
}

// 8 x 8 blocks flattened to their mean wherever `inside` holds for the block's top-left corner.
inline Plane blocky(Plane plane, const std::function<bool(int64_t x, int64_t y)>& inside) {
    for (int64_t by = 0; by + 8 <= plane.height; by += 8)
        for (int64_t bx = 0; bx + 8 <= plane.width; bx += 8) {
            if (!inside(bx, by)) continue;
            int sum = 0;
            for (int64_t y = by; y < by + 8; ++y)
                for (int64_t x = bx; x < bx + 8; ++x) sum += plane.at(x, y);
            for (int64_t y = by; y < by + 8; ++y)
                for (int64_t x = bx; x < bx + 8; ++x) plane.at(x, y) = static_cast<uint8_t>(sum / 64);
        }
    return plane;
}

inline Plane blocky(Plane plane) {
    return blocky(std::move(plane), [](int64_t, int64_t) { return true; });
}

// Two views packed into one frame, side by side or over-under, with `spare` extra columns or
// rows (filled with `fill`) at the far edge.
inline Plane packed(const Plane& left, const Plane& right, bool sideBySide, int64_t spare = 0, uint8_t fill = 0) {
    Plane frame;
    frame.width = sideBySide ? left.width * 2 + spare : left.width;
    frame.height = sideBySide ? left.height : left.height * 2 + spare;
    frame.samples.assign(static_cast<size_t>(frame.width * frame.height), fill);
    for (int64_t y = 0; y < left.height; ++y)
        for (int64_t x = 0; x < left.width; ++x) {
            frame.at(x, y) = left.at(x, y);
            if (sideBySide) frame.at(x + left.width, y) = right.at(x, y);
            else frame.at(x, y + left.height) = right.at(x, y);
        }
    return frame;
}

// Hands out the given planes in order (and, for two-view input, the right planes with them);
// optionally ends in failure after them. Counts the frames it was asked for.
class PlaneReader : public VideoReader {
public:
    PlaneReader(gpu::DevicePtr gpuDevice, gpu::LibraryPtr kernelLibrary, std::string name, std::vector<Plane> frames,
                std::vector<Plane> rightFrames = {}, bool failAtEnd = false)
        : VideoReader(std::move(gpuDevice), std::move(kernelLibrary), std::move(name), 0, kNoEndFrame),
          frames_(std::move(frames)), rightFrames_(std::move(rightFrames)), failAtEnd_(failAtEnd) {
        videoAttributes->width = frames_.front().width;
        videoAttributes->height = frames_.front().height;
        videoAttributes->framerate = 30.0;
        videoAttributes->duration = MediaTime{static_cast<int64_t>(frames_.size()), 30};
        videoAttributes->numOfFrames = frames_.size();
        videoAttributes->transferCharacteristics = TransferCharacteristics::BT709;
        videoAttributes->stereo = !rightFrames_.empty();
        inputFormat = gpu::PixelFormat::R8Unorm;
        pixelRangeCoeffs = LinearEquationCoefficients::forLowBitSamples(8);
        setupPipeline();
    }

    int reads = 0;

protected:
    std::optional<PlaneView> nextPixelBuffer() override {
        ++reads;
        if (frameIndex >= frames_.size()) {
            if (failAtEnd_) setFailure("Read failed in " + filename);
            return std::nullopt;
        }
        return view(frames_[frameIndex++]);
    }
    std::pair<std::optional<PlaneView>, std::optional<PlaneView>> nextStereoPixelBuffers() override {
        ++reads;
        if (frameIndex >= frames_.size()) return {std::nullopt, std::nullopt};
        const size_t index = frameIndex++;
        return {view(frames_[index]), view(rightFrames_[index])};
    }

private:
    static PlaneView view(Plane& plane) {
        return PlaneView{plane.samples.data(), static_cast<size_t>(plane.width), static_cast<uint64_t>(plane.width),
                         static_cast<uint64_t>(plane.height)};
    }

    std::vector<Plane> frames_;
    std::vector<Plane> rightFrames_;
    bool failAtEnd_;
};

} // namespace spatialfixtures

#pragma once
// Black-border detection: the black rows at the top and bottom and the black columns at the
// left and right of a frame texture, from per-row and per-column sums.
#include <cstdint>
#include <memory>
#include <span>

#include "gpu/Device.h"
#include "gpu/ImagePrimitives.h"

// The detector's frame size and the four edge counts; the counts are whole numbers.
struct BlackBorders {
    float width = 0.0f;
    float height = 0.0f;
    float top = 0.0f;
    float bottom = 0.0f;
    float left = 0.0f;
    float right = 0.0f;
    bool operator==(const BlackBorders&) const = default;
};

// Scans the sums from each edge inwards: a line is black when its sum is at most 0.004 times
// the line length, or NaN; a side stops at its first non-black line or once it has counted
// 20 % of the other dimension. The frame is rowSums.size() rows by columnSums.size() columns.
BlackBorders scanBlackBorders(std::span<const float> rowSums, std::span<const float> columnSums);

class BDetector {
public:
    // Throws gpu::GpuError for a size that is not positive.
    BDetector(gpu::DevicePtr device, int64_t width, int64_t height);

    // The frame must have the detector's size; any other size throws gpu::GpuError.
    BlackBorders detectBorders(const gpu::Texture& frame);

    // The frame's row and column sums as part of a command buffer (in a fused pass they are
    // taken as its sweep reads the frame); borders() scans them once that buffer has run.
    void encode(gpu::CommandBuffer& commandBuffer, const gpu::Texture& frame);
    BlackBorders borders();

    int64_t width() const { return width_; }
    int64_t height() const { return height_; }

private:
    gpu::DevicePtr device_;
    int64_t width_;
    int64_t height_;
    gpu::CommandQueuePtr commandQueue_;
    gpu::ReduceRowSum rSum_;
    gpu::ReduceColumnSum cSum_;
    gpu::TexturePtr rSumTexture_;
    gpu::TexturePtr cSumTexture_;
    std::unique_ptr<float[]> rSumBytes_;
    std::unique_ptr<float[]> cSumBytes_;
};

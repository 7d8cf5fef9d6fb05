/*
 * Holds a Lanczos resampler with a fixed scale from input to output size, and a small pool of
 * output textures handed out again only once no caller holds them.
 */
#include "input/VideoScaler.h"

#include <string>
#include <utility>

namespace {

// Enough for a caller that keeps one or two earlier results while the next is made; outputs
// beyond it are not pooled and go when their holder drops them.
constexpr size_t kPoolCapacity = 3;

}  // namespace

VideoScaler::VideoScaler(gpu::DevicePtr device, const gpu::LibraryPtr&, int64_t inputWidth, int64_t inputHeight,
                         int64_t outputWidth, int64_t outputHeight)
    : device_(std::move(device)),
      inputWidth_(inputWidth),
      inputHeight_(inputHeight),
      outputWidth_(outputWidth),
      outputHeight_(outputHeight),
      lanczos_(*device_) {
    if (inputWidth <= 0 || inputHeight <= 0 || outputWidth <= 0 || outputHeight <= 0) {
        throw gpu::GpuError("Cannot resample " + std::to_string(inputWidth) + "x" + std::to_string(inputHeight) +
                            " to " + std::to_string(outputWidth) + "x" + std::to_string(outputHeight) + ".");
    }
    commandQueue_ = device_->newCommandQueue();
    // Per-axis ratios, e.g. 1920 to 960 wide gives scaleX 0.5.
    scaleTransform_.scaleX = static_cast<double>(outputWidth) / static_cast<double>(inputWidth);
    scaleTransform_.scaleY = static_cast<double>(outputHeight) / static_cast<double>(inputHeight);
}

gpu::TexturePtr VideoScaler::takeOutputTexture() {
    // Dropping the stage's own hold first lets the last output count as free: use_count 1 then
    // means only the pool refers to it.
    textureOut_.reset();
    for (const auto& texture : pool_) {
        if (texture.use_count() == 1) return texture;
    }
    auto texture = device_->newTexture(gpu::PixelFormat::R32Float, static_cast<uint64_t>(outputWidth_),
                                       static_cast<uint64_t>(outputHeight_));
    if (pool_.size() < kPoolCapacity) pool_.push_back(texture);
    return texture;
}

gpu::TexturePtr VideoScaler::scale(const gpu::Texture& source) {
    auto commandBuffer = commandQueue_->commandBuffer();
    textureOut_ = takeOutputTexture();
    // Set on each call, so a setScaleTransform takes effect on the next scale.
    lanczos_.setScaleTransform(scaleTransform_);
    lanczos_.encode(*commandBuffer, source, *textureOut_);
    commandBuffer->commit();
    // Waits, so the returned texture is complete when the caller reads it.
    commandBuffer->waitUntilCompleted();
    return textureOut_;
}

/*
 * Counts the black edge lines of a frame. GPU reductions turn the frame into a one-column texture
 * of row sums and a one-row texture of column sums, and these are read back into host buffers and
 * scanned inwards from each edge. detectBorders does all of this on the detector's own queue.
 * encode and borders split the same steps so the sums can go into another command buffer; borders
 * must then be called only after that buffer has completed.
 */
#include "input/BDetector.h"

#include <cmath>
#include <string>
#include <utility>

#include "gpu/Utilities.h"

namespace {

// All arithmetic in float: the threshold and the limit are float products, and a side never
// counts past the smallest whole number that is not below its limit.
float scanEdge(std::span<const float> sums, bool fromEnd, float threshold, float limit) {
    // With 1080 rows the limit is 216, and counting stops at 216 lines. With 1082 rows the limit
    // is 216.4, so a 217th line is still counted, because 216 < 216.4.
    float count = 0.0f;
    const size_t n = sums.size();
    for (size_t i = 0; i < n; ++i) {
        const float sum = sums[fromEnd ? n - 1 - i : i];
        // The NaN test is needed because a comparison with NaN is false.
        const bool black = sum <= threshold || std::isnan(sum);
        if (!black || !(count < limit)) break;
        count += 1.0f;
    }
    return count;
}

}  // namespace

BlackBorders scanBlackBorders(std::span<const float> rowSums, std::span<const float> columnSums) {
    BlackBorders b;
    b.width = static_cast<float>(columnSums.size());
    b.height = static_cast<float>(rowSums.size());
    // A row holds width pixels, so the row threshold scales with the width: 1920 × 0.004 = 7.68.
    const float rowThreshold = b.width * 0.004f;
    const float columnThreshold = b.height * 0.004f;
    const float rowLimit = b.height * 0.2f;
    const float columnLimit = b.width * 0.2f;
    // Each side is scanned on its own, so an all-black frame of 1080 rows gives both top and
    // bottom a count of 216.
    b.top = scanEdge(rowSums, false, rowThreshold, rowLimit);
    b.bottom = scanEdge(rowSums, true, rowThreshold, rowLimit);
    b.left = scanEdge(columnSums, false, columnThreshold, columnLimit);
    b.right = scanEdge(columnSums, true, columnThreshold, columnLimit);
    return b;
}

BDetector::BDetector(gpu::DevicePtr device, int64_t width, int64_t height)
    : device_(std::move(device)), width_(width), height_(height), rSum_(*device_), cSum_(*device_) {
    // The check runs only after every member, including both reductions, has been built on the
    // device.
    if (width_ <= 0 || height_ <= 0) {
        throw gpu::GpuError("A border detector cannot work at a frame size of " + std::to_string(width_) + "x" +
                            std::to_string(height_) + ".");
    }
    commandQueue_ = device_->newCommandQueue();
    // The row sums take one float per row in a 1 × height texture, and the column sums one per
    // column in a width × 1 texture. Each host buffer holds its whole texture at one component.
    rSumTexture_ = device_->newTexture(gpu::PixelFormat::R32Float, 1, static_cast<uint64_t>(height_));
    rSumBytes_ = gpu::allocateTextureBuffer(*rSumTexture_, std::nullopt, 1);
    cSumTexture_ = device_->newTexture(gpu::PixelFormat::R32Float, static_cast<uint64_t>(width_), 1);
    cSumBytes_ = gpu::allocateTextureBuffer(*cSumTexture_, std::nullopt, 1);
}

BlackBorders BDetector::detectBorders(const gpu::Texture& frame) {
    auto commandBuffer = commandQueue_->commandBuffer();
    encode(*commandBuffer, frame);
    commandBuffer->commit();
    // Waiting for completion is what lets borders() read finished sums.
    commandBuffer->waitUntilCompleted();
    return borders();
}

void BDetector::encode(gpu::CommandBuffer& commandBuffer, const gpu::Texture& frame) {
    // Scanning sums of a frame of another size would read past them or count the wrong lines.
    if (frame.width() != static_cast<uint64_t>(width_) || frame.height() != static_cast<uint64_t>(height_)) {
        throw gpu::GpuError("Border detector built for " + std::to_string(width_) + "x" + std::to_string(height_) +
                            " was given a " + std::to_string(frame.width()) + "x" + std::to_string(frame.height()) +
                            " frame.");
    }
    rSum_.encode(commandBuffer, frame, *rSumTexture_);
    cSum_.encode(commandBuffer, frame, *cSumTexture_);
    // The sums are synchronized for the host read only when the buffer provides a blit encoder.
    if (auto blit = commandBuffer.blitCommandEncoder()) {
        blit->synchronizeResource(*rSumTexture_);
        blit->synchronizeResource(*cSumTexture_);
        blit->endEncoding();
    }
}

BlackBorders BDetector::borders() {
    gpu::readTexture(rSumBytes_.get(), std::nullopt, 0, 1, *rSumTexture_);
    gpu::readTexture(cSumBytes_.get(), std::nullopt, 0, 1, *cSumTexture_);
    // Each span covers exactly the height or width floats that its buffer was made for.
    return scanBlackBorders(std::span<const float>(rSumBytes_.get(), static_cast<size_t>(height_)),
                            std::span<const float>(cSumBytes_.get(), static_cast<size_t>(width_)));
}

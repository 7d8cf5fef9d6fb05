/*
 * The readers' shared frame path: a subclass's plane is wrapped through the texture cache, then a
 * compute pass with pixelRangeCoeffs normalises it into one of three R32Float outputs. Every fetch
 * checks failure_ first, and setFailure keeps the first reason, so after a failure the sequence
 * stays ended. Each call redraws the same outputs.
 */
#include "input/VideoReader.h"

#include <stdexcept>

#include "base/Logger.h"

VideoReader::VideoReader(gpu::DevicePtr device_, gpu::LibraryPtr library_, std::string filename_, uint64_t startFrame,
                         uint64_t endFrame)
    : videoAttributes(VideoAttributes()), filename(std::move(filename_)), device(std::move(device_)),
      library(std::move(library_)) {
    // The range is stored before it is checked, and numOfFrames starts at 0 for the subclass to
    // fill.
    videoAttributes->startFrameIndex = startFrame;
    videoAttributes->endFrameIndex = endFrame;
    videoAttributes->numOfFrames = 0;
    if (endFrame < startFrame) {
        logAndThrow("End frame, " + std::to_string(endFrame) + ", cannot be smaller than start frame, " +
                    std::to_string(startFrame));
    }
}

VideoReader::~VideoReader() = default;

// Sized from videoAttributes, so the subclass must set width and height first; one threadgroup
// layout serves all three outputs.
void VideoReader::setupPipeline() {
    computePipelineState = library->newComputePipelineState("applyLinearEquation");
    commandQueue = device->newCommandQueue();
    const int64_t width = videoAttributes->width;
    const int64_t height = videoAttributes->height;
    threads = gpu::threadgroups(width, height, *computePipelineState);
    const auto w = static_cast<uint64_t>(width);
    const auto h = static_cast<uint64_t>(height);
    textureOut = device->newTexture(gpu::PixelFormat::R32Float, w, h);
    leftTextureOut = device->newTexture(gpu::PixelFormat::R32Float, w, h);
    rightTextureOut = device->newTexture(gpu::PixelFormat::R32Float, w, h);
}

void VideoReader::applyPixelRange(const gpu::Texture& input, gpu::Texture& output) {
    // Before setupPipeline has made the queue this does nothing, leaving output as it was.
    if (!commandQueue) return;
    gpu::CommandBufferPtr commandBuffer = commandQueue->commandBuffer();
    if (!commandBuffer) return;
    encodePixelRange(*commandBuffer, input, output);
    commandBuffer->commit();
    commandBuffer->waitUntilCompleted();
}

void VideoReader::encodePixelRange(gpu::CommandBuffer& commandBuffer, const gpu::Texture& input,
                                   gpu::Texture& output) {
    if (!computePipelineState) return;
    if (auto encoder = commandBuffer.computeCommandEncoder()) {
        // Without coefficients set, a default-constructed set is sent.
        const LinearEquationCoefficients coefficients = pixelRangeCoeffs.value_or(LinearEquationCoefficients{});
        encoder->setComputePipelineState(*computePipelineState);
        encoder->setTexture(&input, 0);
        encoder->setTexture(&output, 1);
        encoder->setBytes(&coefficients, sizeof coefficients, 0);
        encoder->dispatchThreadgroups(threads->threadgroupsPerGrid, threads->threadsPerThreadgroup);
        encoder->endEncoding();
    }
}

gpu::TexturePtr VideoReader::wrapPlane(const PlaneView& plane) {
    int status = TextureCache::kSuccess;
    gpu::TexturePtr texture =
        textureCache.textureFromPlane(plane, inputFormat.value_or(gpu::PixelFormat::R8Unorm),
                                      static_cast<uint64_t>(videoAttributes->width),
                                      static_cast<uint64_t>(videoAttributes->height), status);
    if (!texture) {
        logger().error("Failed to create texture from image. Return code: %d", status);
        setFailure("Failed to create texture from image of " + filename + ". Return code: " +
                   std::to_string(status));
    }
    return texture;
}

gpu::TexturePtr VideoReader::nextFrameTexture() {
    gpu::TexturePtr input = nextInputTexture();
    if (!input) return nullptr;
    applyPixelRange(*input, *textureOut);
    // Released only after waitUntilCompleted, once the GPU has read the planes.
    releasePixelBuffers();
    return textureOut;
}

gpu::TexturePtr VideoReader::encodeNextFrameTexture(gpu::CommandBuffer& commandBuffer) {
    gpu::TexturePtr input = nextInputTexture();
    if (!input) return nullptr;
    // Planes are not released here, since the caller's buffer has not yet run the pass that reads
    // them.
    encodePixelRange(commandBuffer, *input, *textureOut);
    return textureOut;
}

gpu::TexturePtr VideoReader::nextInputTexture() {
    if (failure_) return nullptr;
    std::optional<PlaneView> plane = nextPixelBuffer();
    // failure_ is checked again because the subclass may set it while fetching.
    if (!plane || failure_) return nullptr;
    return wrapPlane(*plane);
}

std::pair<gpu::TexturePtr, gpu::TexturePtr> VideoReader::nextStereoFrameTextures() {
    if (failure_) return {nullptr, nullptr};
    auto [left, right] = nextStereoPixelBuffers();
    if (failure_) return {nullptr, nullptr};
    // No view at all is the end of the input; only one view is a failure.
    if (!left && !right) return {nullptr, nullptr};
    if (!left || !right) {
        setFailure("Frame " + std::to_string(frameIndex) + " of " + filename + " does not hold both views.");
        return {nullptr, nullptr};
    }
    // Both views are wrapped before either is normalised, so a failed wrap leaves neither output
    // redrawn.
    gpu::TexturePtr leftInput = wrapPlane(*left);
    if (!leftInput) return {nullptr, nullptr};
    gpu::TexturePtr rightInput = wrapPlane(*right);
    if (!rightInput) return {nullptr, nullptr};
    applyPixelRange(*leftInput, *leftTextureOut);
    applyPixelRange(*rightInput, *rightTextureOut);
    releasePixelBuffers();
    return {leftTextureOut, rightTextureOut};
}

std::pair<std::optional<PlaneView>, std::optional<PlaneView>> VideoReader::nextStereoPixelBuffers() {
    // Readers that deliver one view leave this in place, so asking them for stereo frames throws
    // std::logic_error.
    throw std::logic_error("Not Implemented");
}

void VideoReader::setFailure(std::string message) {
    if (!failure_) failure_ = std::move(message);
}

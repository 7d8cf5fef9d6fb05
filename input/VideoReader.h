#pragma once
// Base of the frame readers: turns plane 0 of each decoded frame into the normalised luma
// texture (video-range black 0.0, white 1.0, values outside the range kept).
//
// A subclass constructor calls this constructor first, then sets `videoAttributes` (at least
// width and height), `inputFormat` (R8Unorm or R16Unorm) and `pixelRangeCoeffs`, and calls
// setupPipeline() once. It then supplies frames through nextPixelBuffer() (and, for two-view
// input, nextStereoPixelBuffers()) as PlaneViews, and advances `frameIndex` itself.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "gpu/Device.h"
#include "gpu/Library.h"
#include "gpu/Utilities.h"
#include "input/LinearEquationCoefficients.h"
#include "input/PlaneView.h"
#include "input/TextureCache.h"
#include "input/VideoAttributes.h"

class VideoReader {
public:
    // endFrame kNoEndFrame: to the end of the input. Throws VQError when endFrame < startFrame.
    VideoReader(gpu::DevicePtr device, gpu::LibraryPtr library, std::string filename, uint64_t startFrame,
                uint64_t endFrame);
    virtual ~VideoReader();
    VideoReader(const VideoReader&) = delete;
    VideoReader& operator=(const VideoReader&) = delete;

    std::optional<VideoAttributes> videoAttributes;
    std::string filename;
    uint64_t frameIndex = 0;  // index of the next frame the reader delivers

    // The reader's own output texture (R32Float, the stream's size), redrawn by every call;
    // nullptr at the end of the input or on failure (see failure()).
    gpu::TexturePtr nextFrameTexture();
    // The same, with the normalisation recorded into the caller's command buffer, so that the
    // stages that read the frame can run in the same sweep: the texture holds the frame once
    // the caller has committed the buffer and waited for it.
    gpu::TexturePtr encodeNextFrameTexture(gpu::CommandBuffer& commandBuffer);
    // Left and right views of the next two-view frame; both nullptr at the end or on failure.
    std::pair<gpu::TexturePtr, gpu::TexturePtr> nextStereoFrameTextures();

    // Set when the frame sequence ended by failure (cut-short frame, read or decode error)
    // rather than at the end of the input. The reader does not log it; the caller that ends
    // the run logs and throws it.
    const std::optional<std::string>& failure() const { return failure_; }

    virtual bool isImageReader() const { return false; }

    // Lets the reader fetch the next frame in the background while the caller makes and scores
    // the one it has; the next call delivers it. Readers that decode ahead anyway ignore it.
    virtual void readAhead() {}

protected:
    // Builds the normalisation pipeline and the three output textures for the width and
    // height in videoAttributes.
    void setupPipeline();
    // Normalises input (inputFormat) into output (R32Float) and waits for it.
    void applyPixelRange(const gpu::Texture& input, gpu::Texture& output);
    void encodePixelRange(gpu::CommandBuffer& commandBuffer, const gpu::Texture& input, gpu::Texture& output);

    // Plane 0 of the next frame; nullopt at the end of the input, or after setFailure().
    virtual std::optional<PlaneView> nextPixelBuffer() = 0;
    // Both views of the next frame, or neither. Readers of one-view input do not override it.
    virtual std::pair<std::optional<PlaneView>, std::optional<PlaneView>> nextStereoPixelBuffers();
    // The planes of the last frame have been normalised and are not read again.
    virtual void releasePixelBuffers() {}

    // Ends the frame sequence as a failure; the first message is kept.
    void setFailure(std::string message);

    const gpu::DevicePtr device;
    const gpu::LibraryPtr library;
    std::optional<gpu::PixelFormat> inputFormat;
    std::optional<LinearEquationCoefficients> pixelRangeCoeffs;

private:
    gpu::TexturePtr wrapPlane(const PlaneView& plane);
    // Plane 0 of the next frame as a texture; nullptr at the end or on failure.
    gpu::TexturePtr nextInputTexture();

    gpu::ComputePipelineStatePtr computePipelineState;
    gpu::CommandQueuePtr commandQueue;
    std::optional<gpu::Threadgroups> threads;
    TextureCache textureCache;
    gpu::TexturePtr textureOut;
    gpu::TexturePtr leftTextureOut;
    gpu::TexturePtr rightTextureOut;
    std::optional<std::string> failure_;
};

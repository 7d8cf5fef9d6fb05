#pragma once
// One resampling stage: Lanczos from a fixed input size to a fixed output size.
#include <cstdint>
#include <vector>

#include "gpu/Device.h"
#include "gpu/ImagePrimitives.h"
#include "gpu/Library.h"

class VideoScaler {
public:
    // The library is accepted for symmetry with the other GPU objects; no kernel of it is used.
    // Throws gpu::GpuError for a size that is not positive.
    VideoScaler(gpu::DevicePtr device, const gpu::LibraryPtr& library, int64_t inputWidth, int64_t inputHeight,
                int64_t outputWidth, int64_t outputHeight);

    // Resamples the whole source onto an output-size texture by the stage's transform. The
    // result stays valid, and unchanged, for as long as the caller holds it: an output is
    // only reused once nobody but the stage refers to it.
    gpu::TexturePtr scale(const gpu::Texture& source);

    const gpu::ScaleTransform& scaleTransform() const { return scaleTransform_; }
    void setScaleTransform(const gpu::ScaleTransform& transform) { scaleTransform_ = transform; }
    // The most recent output; empty before the first call.
    const gpu::TexturePtr& textureOut() const { return textureOut_; }

    int64_t inputWidth() const { return inputWidth_; }
    int64_t inputHeight() const { return inputHeight_; }
    int64_t outputWidth() const { return outputWidth_; }
    int64_t outputHeight() const { return outputHeight_; }

private:
    gpu::TexturePtr takeOutputTexture();

    gpu::DevicePtr device_;
    int64_t inputWidth_, inputHeight_, outputWidth_, outputHeight_;
    gpu::CommandQueuePtr commandQueue_;
    gpu::LanczosScale lanczos_;
    gpu::ScaleTransform scaleTransform_;
    gpu::TexturePtr textureOut_;
    // Outputs kept for reuse; made on first need, so a stage that never runs costs no memory.
    std::vector<gpu::TexturePtr> pool_;
};

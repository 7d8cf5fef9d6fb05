#pragma once
// PSNR, MSE and mean absolute difference of a pair of frame textures (luma 0..1, peak 1.0).
#include <cstdint>
#include <memory>

#include "analysis/VQMetric.h"
#include "gpu/ImagePrimitives.h"
#include "gpu/Utilities.h"

struct PSNRResult {
    double mse = 0.0;
    double psnr = 0.0;  // dB, at most 100; NaN when the MSE is NaN
    double mad = 0.0;
};

class PSNR : public VQMetric {
public:
    // Throws gpu::GpuError when the library has no "diff" kernel or the size is not positive.
    PSNR(gpu::DevicePtr device, gpu::LibraryPtr library, int64_t width, int64_t height);

    // Both textures must be width x height (else gpu::GpuError); they are only read.
    PSNRResult computePSNR(const gpu::Texture& test, const gpu::Texture& reference);
    // computePSNR in two steps, so that the pair can be scored in the sweep that makes it:
    // encode records the scoring into the caller's command buffer, and result() reads it back
    // once the caller has committed the buffer and waited for it.
    void encode(gpu::CommandBuffer& commandBuffer, const gpu::Texture& test, const gpu::Texture& reference);
    PSNRResult result();

private:
    gpu::ComputePipelineStatePtr computePipelineState_;
    gpu::Threadgroups threads_;
    gpu::StatisticsMean mean_;
    gpu::TexturePtr mseMapTexture_;
    gpu::TexturePtr mseTexture_;
    std::unique_ptr<float[]> mseBytes_;
    gpu::TexturePtr madMapTexture_;
    gpu::TexturePtr madTexture_;
    std::unique_ptr<float[]> madBytes_;
};

// 10 log10(1 / mse), capped at 100 dB; a NaN passes through.
double psnrFromMSE(double mse);

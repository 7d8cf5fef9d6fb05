#pragma once
// The ZELM frame score: both frames converted to HLG, halved and median-filtered, reduced to
// a masked gradient-similarity map, horizontal and vertical blockiness maps and strengths and
// the reference's temporal change; the maps' means feed the model of ZELMModel.h.
#include <cstdint>
#include <memory>

#include "analysis/VQMetric.h"
#include "analysis/ZELMModel.h"
#include "gpu/ImagePrimitives.h"
#include "gpu/Utilities.h"
#include "input/BDetector.h"

// Display parameters of the transfer conversion, bound as 12 bytes.
struct TransferCharacteristicsParameters {
    float lb = 0.0f;
    float lw = 0.0f;
    float gamma = 0.0f;
};

class ZELMBlockiness : public VQMetric {
public:
    // Makes every pipeline, texture and read-back buffer of the metric; throws
    // gpu::GpuError when a kernel is missing or the size is not positive.
    ZELMBlockiness(gpu::DevicePtr device, gpu::LibraryPtr library, int64_t width, int64_t height,
                   TransferCharacteristics transferCharacteristics, double framerate);

    CropGeometry blockinessCropGeometry(const BlackBorders& borders) const;

    // Scores one frame pair of this metric's stream; both textures are width × height and are
    // converted to HLG in place, so other metrics of the pair must run first.
    ZELMFrameResult computeFrameScore(gpu::Texture& test, gpu::Texture& reference);
    // The same, recorded after the stages that the caller's command buffer already holds (the
    // making of the two frames, say, so that they are converted while in cache); commits it.
    ZELMFrameResult computeFrameScore(gpu::Texture& test, gpu::Texture& reference, gpu::CommandBuffer& commandBuffer);

    const TransferCharacteristicsParameters& transferParameters() const { return tcp_; }
    const char* transferKernelName() const { return transferKernelName_; }

private:
    struct Pass {
        gpu::ComputePipelineStatePtr pipeline;
        gpu::Threadgroups threads;
    };
    Pass makePass(const char* name, int64_t gridWidth, int64_t gridHeight) const;
    void encodeConversion(gpu::CommandBuffer& commandBuffer, gpu::Texture& test, gpu::Texture& reference);
    void encodeMaps(gpu::CommandBuffer& commandBuffer, gpu::Texture& test, gpu::Texture& reference,
                    const CropGeometry& crop);
    gpu::TexturePtr halfTexture(gpu::StorageMode mode) const;

    const char* transferKernelName_ = nullptr;
    TransferCharacteristicsParameters tcp_;
    Pass cc_, ds_, f1_, convHorUpDown_, convVerLeftRight_, convCenter_, gradMapFilter_, blockinessEdgeMap_,
        blockinessStrength_, postProcessing_, f2_;
    int64_t halfWidth_ = 0;
    int64_t halfHeight_ = 0;

    gpu::StatisticsMean mean_;
    gpu::StatisticsMeanAndVariance meanAndVariance_;
    gpu::Median3x3 median_;

    gpu::TexturePtr refHorGMTexture_, tstHorGMTexture_, refVerGMTexture_, tstVerGMTexture_;
    gpu::TexturePtr tstHorGradUpTexture_, tstHorGradDownTexture_, tstHorGradCenterTexture_,
        tstVerGradLeftTexture_, tstVerGradRightTexture_, tstVerGradCenterTexture_;
    gpu::TexturePtr tstHorBlockinessMapTexture_, tstVerBlockinessMapTexture_;
    gpu::TexturePtr tstHorStrengthUpTexture_, tstHorStrengthDownTexture_, tstVerStrengthLeftTexture_,
        tstVerStrengthRightTexture_;
    gpu::TexturePtr refHorGradUpTexture_, refHorGradDownTexture_, refHorGradCenterTexture_,
        refVerGradLeftTexture_, refVerGradRightTexture_, refVerGradCenterTexture_;
    gpu::TexturePtr refHorBlockinessMapTexture_, refVerBlockinessMapTexture_;
    gpu::TexturePtr refHorEdgeMapTexture_, refVerEdgeMapTexture_;
    gpu::TexturePtr refHorStrengthUpTexture_, refHorStrengthDownTexture_, refVerStrengthLeftTexture_,
        refVerStrengthRightTexture_;
    gpu::TexturePtr horBlockinessStrengthMapTexture_, verBlockinessStrengthMapTexture_, horBlockinessMapTexture_,
        verBlockinessMapTexture_, finBlockinessMapTexture_;
    gpu::TexturePtr smTexture_, qmTexture_;
    gpu::TexturePtr refDS_, tstDS_, refDSMedian_, tstDSMedian_;

    gpu::TexturePtr smMeanTexture_, qmMeanAndVarianceTexture_, horBlockinessStrengthMapMeanTexture_,
        verBlockinessStrengthMapMeanTexture_, horBlockinessMapMeanTexture_, verBlockinessMapMeanTexture_,
        finBlockinessMapMeanTexture_, f2Texture_;
    std::unique_ptr<float[]> smMeanBytes_, qmMeanAndVarianceBytes_, horBlockinessStrengthMapMeanBytes_,
        verBlockinessStrengthMapMeanBytes_, horBlockinessMapMeanBytes_, verBlockinessMapMeanBytes_,
        finBlockinessMapMeanBytes_, f2Bytes_;

    std::unique_ptr<BDetector> bDetector_;
    CropGeometry crop_{};  // of the last frame: fused, the guess for the next one
    gpu::TexturePtr f2MapTexture_;
    gpu::TexturePtr prevTexture_;  // written only by "f2Map": the previous reference frame
    bool isFirstFrame_ = true;
};

#pragma once
// The ZELM frame score: both frames converted to HLG, halved and median-filtered, reduced to
// a masked gradient-similarity map, horizontal and vertical blockiness maps and strengths and
// the reference's temporal change; the maps' means feed the model of ZELMModel.h.
#include <array>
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

    const TransferCharacteristicsParameters& transferParameters() const { return transferParameters_; }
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

    // The maps of one frame of the pair, at half size. "hor" maps serve the vertical block edges
    // (gradients across them, sampled up and down), "ver" maps the horizontal ones.
    struct FrameMaps {
        gpu::TexturePtr half, median;
        gpu::TexturePtr horGradient, verGradient;
        gpu::TexturePtr horGradientUp, horGradientDown, horGradientCentre;
        gpu::TexturePtr verGradientLeft, verGradientRight, verGradientCentre;
        gpu::TexturePtr horStepnessUp, horStepnessDown, verStepnessLeft, verStepnessRight;
        gpu::TexturePtr horBlockiness, verBlockiness;
    };
    void makeFrameMaps(FrameMaps& maps) const;

    // A 1x1 (or 2x1, mean and variance) result and the host bytes it is read into.
    struct ReadBack {
        gpu::TexturePtr texture;
        std::unique_ptr<float[]> bytes;
    };
    enum ReadBackIndex : size_t {
        maskMean,
        qualityMeanAndVariance,
        temporalChangeMean,
        horStrengthMean,
        verStrengthMean,
        horBlockinessMean,
        verBlockinessMean,
        blockinessMean,
        readBackCount
    };
    gpu::Texture& readBackTexture(ReadBackIndex index) const { return *readBacks_[index].texture; }

    const char* transferKernelName_ = nullptr;
    TransferCharacteristicsParameters transferParameters_;
    Pass transferConversion_, halving_, gradientSimilarity_, horDirectionalGradients_, verDirectionalGradients_,
        centreGradients_, gradientFilter_, edgeMap_, strength_, postProcessing_, temporalChange_;
    int64_t halfWidth_ = 0;
    int64_t halfHeight_ = 0;

    gpu::StatisticsMean mean_;
    gpu::StatisticsMeanAndVariance meanAndVariance_;
    gpu::Median3x3 median_;

    FrameMaps test_, reference_;
    gpu::TexturePtr referenceHorEdges_, referenceVerEdges_;  // real edges, which blocking cannot explain
    // The blockiness only the test has, per orientation and both, and its strength.
    gpu::TexturePtr horBlockiness_, verBlockiness_, blockiness_, horStrength_, verStrength_;
    gpu::TexturePtr qualityMap_, mask_;
    gpu::TexturePtr temporalChangeMap_;
    gpu::TexturePtr previousReference_;  // written only by "f2Map"

    std::array<ReadBack, readBackCount> readBacks_;

    std::unique_ptr<BDetector> bDetector_;
    CropGeometry crop_{};  // of the last frame: the guess for the next one
    bool isFirstFrame_ = true;
};

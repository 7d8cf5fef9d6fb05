/*
 * Scores one frame pair for the ZELM blockiness metric on the GPU. The constructor builds every
 * compute pipeline by kernel name, the half-size intermediate maps and eight small read-back
 * textures. computeFrameScore records, in one command buffer, the border detection on the raw
 * reference, the in-place conversion of both frames with the reference's temporal change, and the
 * chain of map passes ending in means. Once that buffer completes, the detected borders decide
 * whether the map chain runs again with a new crop, and the read-back means go to zelmFrameResult.
 * crop_, previousReference_ and isFirstFrame_ carry state from one call to the next, so each call
 * depends on the one before.
 */
#include "analysis/ZELMBlockiness.h"

#include <array>
#include <tuple>
#include <utility>

#include "kernels/ZELMBindings.h"

namespace {

// The conversion kernel for a transfer characteristic and the gamma bound with it.
struct TransferChoice {
    const char* kernel;
    float gamma;
};

// HLG, PQ and sRGB each have a kernel of their own with gamma 2.4; SMPTE_428 shares the bt1886
// kernel but with gamma 2.6. BT709, ITU_R_2020, SMPTE_240M and any value not listed leave the
// switch and reach the final return. For example, SMPTE_240M hits break and yields bt1886ToHLG
// with 2.4.
TransferChoice transferChoice(TransferCharacteristics characteristics) {
    switch (characteristics) {
    case TransferCharacteristics::HLG: return {"hlgToHLG", 2.4f};
    case TransferCharacteristics::PQ: return {"pqToHLG", 2.4f};
    case TransferCharacteristics::sRGB: return {"sRGBToHLG", 2.4f};
    case TransferCharacteristics::SMPTE_428: return {"bt1886ToHLG", 2.6f};
    case TransferCharacteristics::BT709:
    case TransferCharacteristics::ITU_R_2020:
    case TransferCharacteristics::SMPTE_240M: break;
    }
    return {"bt1886ToHLG", 2.4f};
}

} // namespace

ZELMBlockiness::ZELMBlockiness(gpu::DevicePtr device, gpu::LibraryPtr library, int64_t width, int64_t height,
                               TransferCharacteristics transferCharacteristics, double framerate)
    : VQMetric(std::move(device), std::move(library), width, height, framerate, transferCharacteristics),
      mean_(*device_),
      meanAndVariance_(*device_),
      median_(*device_) {
    // Integer division drops an odd last column or row: a 1919 × 1081 frame gives 959 × 540 half
    // maps.
    halfWidth_ = width_ / 2;
    halfHeight_ = height_ / 2;

    const TransferChoice choice = transferChoice(transferCharacteristics_);
    transferKernelName_ = choice.kernel;
    // The three floats follow the field order lb, lw, gamma of TransferCharacteristicsParameters
    // and are bound whole as the conversion's bytes; only gamma depends on the input.
    transferParameters_ = {0.0f, 203.0f, choice.gamma};
    // The conversion and the temporal change run on the full-size frames, so their thread grids
    // use width_ × height_; every later pass works on the halved maps.
    transferConversion_ = makePass(choice.kernel, width_, height_);
    temporalChange_ = makePass("f2Map", width_, height_);

    halving_ = makePass("conv2x2AndDS2x", halfWidth_, halfHeight_);
    gradientSimilarity_ = makePass("f1MapsForBlockiness", halfWidth_, halfHeight_);
    horDirectionalGradients_ = makePass("convUpDownFilter", halfWidth_, halfHeight_);
    verDirectionalGradients_ = makePass("convLeftRightFilter", halfWidth_, halfHeight_);
    centreGradients_ = makePass("convCenterFilter", halfWidth_, halfHeight_);
    gradientFilter_ = makePass("gradientMapFiltering", halfWidth_, halfHeight_);
    edgeMap_ = makePass("BlockinessEdgeMap", halfWidth_, halfHeight_);
    strength_ = makePass("BlockinessStrength", halfWidth_, halfHeight_);
    postProcessing_ = makePass("PostProcessing", halfWidth_, halfHeight_);

    // Each frame gets its own full set of maps, so the test and reference dispatches of one pass
    // never share a texture and can run concurrently.
    makeFrameMaps(test_);
    makeFrameMaps(reference_);
    for (gpu::TexturePtr* texture : {&referenceHorEdges_, &referenceVerEdges_, &horBlockiness_, &verBlockiness_,
                                     &blockiness_, &horStrength_, &verStrength_, &mask_})
        *texture = halfTexture(gpu::StorageMode::memoryless);
    // Stored: the variance reads its map a second time, once the mean is known.
    qualityMap_ = halfTexture(gpu::StorageMode::shared);
    temporalChangeMap_ = device_->newTexture(gpu::PixelFormat::R32Float, static_cast<uint64_t>(width_),
                                             static_cast<uint64_t>(height_), gpu::StorageMode::memoryless);
    // Unlike the memoryless maps, this texture takes the default storage because it is bound to
    // the temporal change pass on every call and so must outlive a single sweep.
    previousReference_ = device_->newTexture(gpu::PixelFormat::R32Float, static_cast<uint64_t>(width_),
                                             static_cast<uint64_t>(height_));

    // One read-back per ReadBackIndex value; only the quality map's result is 2 × 1, because it
    // holds a mean and a variance, and the rest are 1 × 1.
    for (size_t index = 0; index < readBacks_.size(); ++index) {
        ReadBack& readBack = readBacks_[index];
        readBack.texture =
            device_->newTexture(gpu::PixelFormat::R32Float, index == qualityMeanAndVariance ? 2 : 1, 1);
        readBack.bytes = gpu::allocateTextureBuffer(*readBack.texture, std::nullopt, 1);
    }

    bDetector_ = std::make_unique<BDetector>(device_, width_, height_);
    // Before any borders are detected, the crop comes from a BlackBorders built from the full
    // frame size; this is the guess used for the first frame.
    crop_ = blockinessCropGeometry(BlackBorders{static_cast<float>(width_), static_cast<float>(height_)});
    isFirstFrame_ = true;
}

// Sixteen half-size memoryless maps per frame; makeFrameMaps is called once for test_ and once for
// reference_.
void ZELMBlockiness::makeFrameMaps(FrameMaps& maps) const {
    for (gpu::TexturePtr* texture :
         {&maps.half, &maps.median, &maps.horGradient, &maps.verGradient, &maps.horGradientUp, &maps.horGradientDown,
          &maps.horGradientCentre, &maps.verGradientLeft, &maps.verGradientRight, &maps.verGradientCentre,
          &maps.horStepnessUp, &maps.horStepnessDown, &maps.verStepnessLeft, &maps.verStepnessRight,
          &maps.horBlockiness, &maps.verBlockiness})
        *texture = halfTexture(gpu::StorageMode::memoryless);
}

// The pipeline is looked up by kernel name, and the threadgroup split is derived from the grid
// size and the pipeline.
ZELMBlockiness::Pass ZELMBlockiness::makePass(const char* name, int64_t gridWidth, int64_t gridHeight) const {
    Pass pass;
    pass.pipeline = library_->newComputePipelineState(name);
    pass.threads = gpu::threadgroups(gridWidth, gridHeight, *pass.pipeline);
    return pass;
}

gpu::TexturePtr ZELMBlockiness::halfTexture(gpu::StorageMode mode) const {
    return device_->newTexture(gpu::PixelFormat::R32Float, static_cast<uint64_t>(halfWidth_),
                               static_cast<uint64_t>(halfHeight_), mode);
}

CropGeometry ZELMBlockiness::blockinessCropGeometry(const BlackBorders& borders) const {
    return zelmCropGeometry(width_, height_, borders);
}

namespace {

// The textures of one dispatch, in the order of the kernel's binding slots; a list that does not
// fill them is refused when it is compiled.
struct Bindings {
    // Nine slots cover the longest list, the post-processing pass with nine textures.
    std::array<const gpu::Texture*, 9> textures{};
    int count = 0;
    // A pointer that is not owned; it is handed to the encoder at buffer index 0 when dispatched.
    const void* bytes = nullptr;
    size_t length = 0;

    // Texture i of the list is bound to slot i. The first static_assert ties the list length to
    // the kernel's Slots::count, so a list that is too short or too long fails to compile instead
    // of leaving a slot unbound.
    template <class Slots, size_t Count>
    static Bindings of(const gpu::Texture* const (&list)[Count], const void* data = nullptr, size_t size = 0) {
        static_assert(Count == Slots::count, "one texture per binding slot");
        static_assert(Count <= std::tuple_size_v<decltype(textures)>);
        Bindings bindings;
        for (const gpu::Texture* texture : list) bindings.textures[static_cast<size_t>(bindings.count++)] = texture;
        bindings.bytes = data;
        bindings.length = size;
        return bindings;
    }
};

void dispatch(gpu::ComputeCommandEncoder& encoder, const gpu::ComputePipelineState& pipeline,
              const gpu::Threadgroups& threads, const Bindings& bindings) {
    encoder.setComputePipelineState(pipeline);
    for (int index = 0; index < bindings.count; ++index)
        encoder.setTexture(bindings.textures[static_cast<size_t>(index)], index);
    // Passes without parameters, such as halving or the temporal change, leave bytes null and set
    // no buffer.
    if (bindings.bytes != nullptr) encoder.setBytes(bindings.bytes, bindings.length, 0);
    encoder.dispatchThreadgroups(threads.threadgroupsPerGrid, threads.threadsPerThreadgroup);
}

// One compute encoder per pass; a pass may dispatch its kernel several times, on textures of its
// own each, so they run together.
template <class Pass, class... Dispatches>
void encodePass(gpu::CommandBuffer& commandBuffer, const Pass& pass, const Dispatches&... bindings) {
    // If the command buffer yields no encoder, the whole pass records nothing. Otherwise the fold
    // expression dispatches each binding list in argument order on the same encoder.
    if (auto encoder = commandBuffer.computeCommandEncoder(gpu::DispatchType::concurrent)) {
        (dispatch(*encoder, *pass.pipeline, pass.threads, bindings), ...);
        encoder->endEncoding();
    }
}

} // namespace

// Both frames to HLG in place, and the reference's temporal change while the sweep holds its rows.
void ZELMBlockiness::encodeConversion(gpu::CommandBuffer& commandBuffer, gpu::Texture& test, gpu::Texture& reference) {
    using namespace kernels::zelm;
    auto encode = [&](const Pass& pass, const auto&... bindings) { encodePass(commandBuffer, pass, bindings...); };
    const void* parameters = &transferParameters_;
    const size_t parameterBytes = sizeof transferParameters_;
    // The reference and the test are converted in one concurrent pass, and both dispatches receive
    // the same parameter bytes.
    encode(transferConversion_, Bindings::of<TransferSlots>({&reference}, parameters, parameterBytes),
           Bindings::of<TransferSlots>({&test}, parameters, parameterBytes));
    // Encoded after the conversion, so the temporal change compares the already converted
    // reference with previousReference_.
    encode(temporalChange_,
           Bindings::of<TemporalChangeSlots>({&reference, previousReference_.get(), temporalChangeMap_.get()}));
    mean_.encode(commandBuffer, *temporalChangeMap_, readBackTexture(temporalChangeMean));
}

// The maps of the converted frames, from the halving to the means read back.
void ZELMBlockiness::encodeMaps(gpu::CommandBuffer& commandBuffer, gpu::Texture& test, gpu::Texture& reference,
                                const CropGeometry& crop) {
    using namespace kernels::zelm;
    auto encode = [&](const Pass& pass, const auto&... bindings) { encodePass(commandBuffer, pass, bindings...); };
    const FrameMaps& t = test_;
    const FrameMaps& r = reference_;
    const size_t cropBytes = sizeof(CropGeometry);
    // A single dispatch halves both frames, and its kernel binds both inputs and both outputs.
    encode(halving_, Bindings::of<HalvingSlots>({&reference, &test, r.half.get(), t.half.get()}));
    median_.encode(commandBuffer, *r.half, *r.median);
    median_.encode(commandBuffer, *t.half, *t.median);
    // The crop bytes reach this pass, post-processing and strength, so a changed crop means
    // running all of encodeMaps again.
    encode(gradientSimilarity_,
           Bindings::of<F1MapsSlots>({r.median.get(), t.median.get(), qualityMap_.get(), mask_.get(),
                                      r.horGradient.get(), t.horGradient.get(), r.verGradient.get(),
                                      t.verGradient.get()},
                                     crop.data(), cropBytes));
    auto directional = [](const FrameMaps& m, const gpu::TexturePtr& gradient, const gpu::TexturePtr& before,
                          const gpu::TexturePtr& after, const gpu::TexturePtr& stepnessBefore,
                          const gpu::TexturePtr& stepnessAfter) {
        return Bindings::of<DirectionalGradientSlots>(
            {m.median.get(), gradient.get(), before.get(), after.get(), stepnessBefore.get(), stepnessAfter.get()});
    };
    encode(horDirectionalGradients_,
           directional(t, t.horGradient, t.horGradientUp, t.horGradientDown, t.horStepnessUp, t.horStepnessDown),
           directional(r, r.horGradient, r.horGradientUp, r.horGradientDown, r.horStepnessUp, r.horStepnessDown));
    encode(verDirectionalGradients_,
           directional(t, t.verGradient, t.verGradientLeft, t.verGradientRight, t.verStepnessLeft,
                       t.verStepnessRight),
           directional(r, r.verGradient, r.verGradientLeft, r.verGradientRight, r.verStepnessLeft,
                       r.verStepnessRight));
    auto centre = [](const FrameMaps& m) {
        return Bindings::of<CentreGradientSlots>(
            {m.horGradient.get(), m.verGradient.get(), m.horGradientCentre.get(), m.verGradientCentre.get()});
    };
    encode(centreGradients_, centre(t), centre(r));
    auto filter = [](const gpu::TexturePtr& before, const gpu::TexturePtr& after, const gpu::TexturePtr& centreMap,
                     const gpu::TexturePtr& map) {
        return Bindings::of<GradientFilterSlots>({before.get(), after.get(), centreMap.get(), map.get()});
    };
    // Four dispatches, one for each frame and orientation, each reading its own up/down or
    // left/right and centre gradients and writing that frame's blockiness map.
    encode(gradientFilter_, filter(t.horGradientUp, t.horGradientDown, t.horGradientCentre, t.horBlockiness),
           filter(t.verGradientLeft, t.verGradientRight, t.verGradientCentre, t.verBlockiness),
           filter(r.horGradientUp, r.horGradientDown, r.horGradientCentre, r.horBlockiness),
           filter(r.verGradientLeft, r.verGradientRight, r.verGradientCentre, r.verBlockiness));
    // Edge maps come from the reference's centre gradients only; post-processing then weighs both
    // frames' blockiness against them.
    encode(edgeMap_, Bindings::of<EdgeMapSlots>({r.horGradientCentre.get(), referenceHorEdges_.get()}),
           Bindings::of<EdgeMapSlots>({r.verGradientCentre.get(), referenceVerEdges_.get()}));
    encode(postProcessing_,
           Bindings::of<PostProcessingSlots>({referenceHorEdges_.get(), referenceVerEdges_.get(),
                                              t.horBlockiness.get(), t.verBlockiness.get(), r.horBlockiness.get(),
                                              r.verBlockiness.get(), horBlockiness_.get(), verBlockiness_.get(),
                                              blockiness_.get()},
                                             crop.data(), cropBytes));
    // Encoded after post-processing because the strength reads horBlockiness_ and verBlockiness_,
    // which that pass writes.
    encode(strength_,
           Bindings::of<StrengthSlots>({t.horStepnessUp.get(), t.horStepnessDown.get(), r.horStepnessUp.get(),
                                        r.horStepnessDown.get(), horBlockiness_.get(), horStrength_.get()},
                                       crop.data(), cropBytes),
           Bindings::of<StrengthSlots>({t.verStepnessLeft.get(), t.verStepnessRight.get(), r.verStepnessLeft.get(),
                                        r.verStepnessRight.get(), verBlockiness_.get(), verStrength_.get()},
                                       crop.data(), cropBytes));

    // Each statistic writes into its own read-back texture, so the slots never overlap. The
    // quality map, the one stored texture, goes to the mean-and-variance reduction.
    mean_.encode(commandBuffer, *mask_, readBackTexture(maskMean));
    meanAndVariance_.encode(commandBuffer, *qualityMap_, readBackTexture(qualityMeanAndVariance));
    mean_.encode(commandBuffer, *horStrength_, readBackTexture(horStrengthMean));
    mean_.encode(commandBuffer, *verStrength_, readBackTexture(verStrengthMean));
    mean_.encode(commandBuffer, *horBlockiness_, readBackTexture(horBlockinessMean));
    mean_.encode(commandBuffer, *verBlockiness_, readBackTexture(verBlockinessMean));
    mean_.encode(commandBuffer, *blockiness_, readBackTexture(blockinessMean));

    // Synchronising every read-back texture at the end of the sweep lets the host copy in
    // computeFrameScore see the GPU's results.
    if (auto blit = commandBuffer.blitCommandEncoder()) {
        for (const ReadBack& readBack : readBacks_) blit->synchronizeResource(*readBack.texture);
        blit->endEncoding();
    }
}

ZELMFrameResult ZELMBlockiness::computeFrameScore(gpu::Texture& test, gpu::Texture& reference) {
    // Records into a new command buffer from the metric's queue, holding nothing else.
    return computeFrameScore(test, reference, *commandQueue_->commandBuffer());
}

ZELMFrameResult ZELMBlockiness::computeFrameScore(gpu::Texture& test, gpu::Texture& reference,
                                                  gpu::CommandBuffer& commandBuffer) {
    // The border sums read the reference as it was passed in, before the transfer conversion,
    // and may be taken in the same sweep (fused execution), so the maps are computed with the
    // crop of the previous frame and once more, from the converted frames, in a frame whose
    // crop differs.
    bDetector_->encode(commandBuffer, reference);
    encodeConversion(commandBuffer, test, reference);
    encodeMaps(commandBuffer, test, reference, crop_);
    commandBuffer.commit();
    // The wait is needed: the detected borders and the read-back means are only valid once the
    // buffer has completed.
    commandBuffer.waitUntilCompleted();
    // Example: if borders appear in frame N, its maps are first built with frame N−1's crop, then
    // rebuilt here with the new one, and frame N+1 starts from that crop. While the borders stay
    // the same, each frame needs only one sweep.
    if (const CropGeometry crop = blockinessCropGeometry(bDetector_->borders()); crop != crop_) {
        crop_ = crop;
        auto again = commandQueue_->commandBuffer();
        // Only the map chain runs again, because the frames were already converted in place.
        // Encoding the conversion a second time would apply the transfer to HLG values.
        encodeMaps(*again, test, reference, crop_);
        again->commit();
        again->waitUntilCompleted();
    }

    // Every read-back is copied into host memory; the mean sits at bytes[0], and the quality map's
    // variance is the second value, at bytes[1].
    for (ReadBack& readBack : readBacks_) gpu::readTexture(readBack.bytes.get(), std::nullopt, 0, 1, *readBack.texture);
    auto first = [&](ReadBackIndex index) { return readBacks_[index].bytes[0]; };
    ZELMReadBack values;
    values.smMean = first(maskMean);
    values.qmMean = first(qualityMeanAndVariance);
    values.qmVariance = readBacks_[qualityMeanAndVariance].bytes[1];
    values.horStrengthMean = first(horStrengthMean);
    values.verStrengthMean = first(verStrengthMean);
    values.horBlockinessMean = first(horBlockinessMean);
    values.verBlockinessMean = first(verBlockinessMean);
    values.finBlockinessMean = first(blockinessMean);
    values.f2Mean = first(temporalChangeMean);

    // Receives the crop the final maps were built with, which is the updated crop when the second
    // sweep ran.
    const ZELMFrameResult result = zelmFrameResult(values, halfWidth_, halfHeight_, crop_, framerate_, isFirstFrame_);
    // Cleared after the first result, so only the first call reports a first frame.
    isFirstFrame_ = false;
    return result;
}

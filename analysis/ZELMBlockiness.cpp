#include "analysis/ZELMBlockiness.h"

#include <array>
#include <initializer_list>
#include <utility>

namespace {

struct TransferChoice {
    const char* kernel;
    float gamma;
};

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
    halfWidth_ = width_ / 2;
    halfHeight_ = height_ / 2;

    const TransferChoice choice = transferChoice(transferCharacteristics_);
    transferKernelName_ = choice.kernel;
    tcp_ = {0.0f, 203.0f, choice.gamma};
    cc_ = makePass(choice.kernel, width_, height_);

    ds_ = makePass("conv2x2AndDS2x", halfWidth_, halfHeight_);
    f1_ = makePass("f1MapsForBlockiness", halfWidth_, halfHeight_);
    convHorUpDown_ = makePass("convUpDownFilter", halfWidth_, halfHeight_);
    convVerLeftRight_ = makePass("convLeftRightFilter", halfWidth_, halfHeight_);
    convCenter_ = makePass("convCenterFilter", halfWidth_, halfHeight_);
    gradMapFilter_ = makePass("gradientMapFiltering", halfWidth_, halfHeight_);
    blockinessEdgeMap_ = makePass("BlockinessEdgeMap", halfWidth_, halfHeight_);
    blockinessStrength_ = makePass("BlockinessStrength", halfWidth_, halfHeight_);
    postProcessing_ = makePass("PostProcessing", halfWidth_, halfHeight_);

    for (gpu::TexturePtr* texture :
         {&refHorGMTexture_, &tstHorGMTexture_, &refVerGMTexture_, &tstVerGMTexture_, &tstHorGradUpTexture_,
          &tstHorGradDownTexture_, &tstHorGradCenterTexture_, &tstVerGradLeftTexture_, &tstVerGradRightTexture_,
          &tstVerGradCenterTexture_, &tstHorBlockinessMapTexture_, &tstVerBlockinessMapTexture_,
          &tstHorStrengthUpTexture_, &tstHorStrengthDownTexture_, &tstVerStrengthLeftTexture_,
          &tstVerStrengthRightTexture_, &refHorGradUpTexture_, &refHorGradDownTexture_, &refHorGradCenterTexture_,
          &refVerGradLeftTexture_, &refVerGradRightTexture_, &refVerGradCenterTexture_,
          &refHorBlockinessMapTexture_, &refVerBlockinessMapTexture_, &refHorEdgeMapTexture_,
          &refVerEdgeMapTexture_, &refHorStrengthUpTexture_, &refHorStrengthDownTexture_,
          &refVerStrengthLeftTexture_, &refVerStrengthRightTexture_, &horBlockinessStrengthMapTexture_,
          &verBlockinessStrengthMapTexture_, &horBlockinessMapTexture_, &verBlockinessMapTexture_,
          &finBlockinessMapTexture_, &smTexture_, &refDS_, &tstDS_, &refDSMedian_, &tstDSMedian_})
        *texture = halfTexture(gpu::StorageMode::memoryless);
    // Stored: the variance reads its map a second time, once the mean is known.
    qmTexture_ = halfTexture(gpu::StorageMode::shared);

    smMeanTexture_ = device_->newTexture(gpu::PixelFormat::R32Float, 1, 1);
    smMeanBytes_ = gpu::allocateTextureBuffer(*smMeanTexture_, std::nullopt, 1);
    for (auto [texture, bytes] : {std::pair{&qmMeanAndVarianceTexture_, &qmMeanAndVarianceBytes_},
                                  {&horBlockinessStrengthMapMeanTexture_, &horBlockinessStrengthMapMeanBytes_},
                                  {&verBlockinessStrengthMapMeanTexture_, &verBlockinessStrengthMapMeanBytes_},
                                  {&horBlockinessMapMeanTexture_, &horBlockinessMapMeanBytes_},
                                  {&verBlockinessMapMeanTexture_, &verBlockinessMapMeanBytes_},
                                  {&finBlockinessMapMeanTexture_, &finBlockinessMapMeanBytes_}}) {
        *texture = device_->newTexture(gpu::PixelFormat::R32Float, 2, 1);
        *bytes = gpu::allocateTextureBuffer(**texture, std::nullopt, 1);
    }

    bDetector_ = std::make_unique<BDetector>(device_, width_, height_);
    crop_ = blockinessCropGeometry(BlackBorders{static_cast<float>(width_), static_cast<float>(height_)});

    f2_ = makePass("f2Map", width_, height_);
    f2MapTexture_ = device_->newTexture(gpu::PixelFormat::R32Float, static_cast<uint64_t>(width_),
                                        static_cast<uint64_t>(height_), gpu::StorageMode::memoryless);
    prevTexture_ = device_->newTexture(gpu::PixelFormat::R32Float, static_cast<uint64_t>(width_),
                                       static_cast<uint64_t>(height_));
    isFirstFrame_ = true;
    f2Texture_ = device_->newTexture(gpu::PixelFormat::R32Float, 1, 1);
    f2Bytes_ = gpu::allocateTextureBuffer(*f2Texture_, std::nullopt, 1);
}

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

// The textures of one dispatch, by binding index.
struct Bindings {
    std::array<const gpu::Texture*, 9> textures{};
    int count = 0;
    const void* bytes = nullptr;
    size_t length = 0;

    Bindings(std::initializer_list<const gpu::Texture*> list, const void* data = nullptr, size_t size = 0)
        : bytes(data), length(size) {
        for (const gpu::Texture* texture : list) textures[static_cast<size_t>(count++)] = texture;
    }
};

void dispatch(gpu::ComputeCommandEncoder& encoder, const gpu::ComputePipelineState& pipeline,
              const gpu::Threadgroups& threads, const Bindings& bindings) {
    encoder.setComputePipelineState(pipeline);
    for (int index = 0; index < bindings.count; ++index)
        encoder.setTexture(bindings.textures[static_cast<size_t>(index)], index);
    if (bindings.bytes != nullptr) encoder.setBytes(bindings.bytes, bindings.length, 0);
    encoder.dispatchThreadgroups(threads.threadgroupsPerGrid, threads.threadsPerThreadgroup);
}

// One compute encoder per pass; a pass may dispatch its kernel several times, on textures of its
// own each, so they run together.
template <class Pass, class... Dispatches>
void encodePass(gpu::CommandBuffer& commandBuffer, const Pass& pass, const Dispatches&... bindings) {
    if (auto encoder = commandBuffer.computeCommandEncoder(gpu::DispatchType::concurrent)) {
        (dispatch(*encoder, *pass.pipeline, pass.threads, bindings), ...);
        encoder->endEncoding();
    }
}

} // namespace

// Both frames to HLG in place, and the reference's temporal change while the sweep holds its rows.
void ZELMBlockiness::encodeConversion(gpu::CommandBuffer& commandBuffer, gpu::Texture& test, gpu::Texture& reference) {
    auto encode = [&](const Pass& pass, const auto&... bindings) { encodePass(commandBuffer, pass, bindings...); };
    encode(cc_, Bindings({&reference}, &tcp_, sizeof tcp_), Bindings({&test}, &tcp_, sizeof tcp_));
    encode(f2_, Bindings({&reference, prevTexture_.get(), f2MapTexture_.get()}));
    mean_.encode(commandBuffer, *f2MapTexture_, *f2Texture_);
}

// The maps of the converted frames, from the halving to the means read back.
void ZELMBlockiness::encodeMaps(gpu::CommandBuffer& commandBuffer, gpu::Texture& test, gpu::Texture& reference,
                                const CropGeometry& crop) {
    auto encode = [&](const Pass& pass, const auto&... bindings) { encodePass(commandBuffer, pass, bindings...); };
    const size_t cropBytes = sizeof(CropGeometry);
    encode(ds_, Bindings({&reference, &test, refDS_.get(), tstDS_.get()}));
    median_.encode(commandBuffer, *refDS_, *refDSMedian_);
    median_.encode(commandBuffer, *tstDS_, *tstDSMedian_);
    encode(f1_, Bindings({refDSMedian_.get(), tstDSMedian_.get(), qmTexture_.get(), smTexture_.get(),
                      refHorGMTexture_.get(), tstHorGMTexture_.get(), refVerGMTexture_.get(), tstVerGMTexture_.get()},
                     crop.data(), cropBytes));
    encode(convHorUpDown_,
           Bindings({tstDSMedian_.get(), tstHorGMTexture_.get(), tstHorGradUpTexture_.get(), tstHorGradDownTexture_.get(),
                 tstHorStrengthUpTexture_.get(), tstHorStrengthDownTexture_.get()}),
           Bindings({refDSMedian_.get(), refHorGMTexture_.get(), refHorGradUpTexture_.get(), refHorGradDownTexture_.get(),
                 refHorStrengthUpTexture_.get(), refHorStrengthDownTexture_.get()}));
    encode(convVerLeftRight_,
           Bindings({tstDSMedian_.get(), tstVerGMTexture_.get(), tstVerGradLeftTexture_.get(),
                 tstVerGradRightTexture_.get(), tstVerStrengthLeftTexture_.get(), tstVerStrengthRightTexture_.get()}),
           Bindings({refDSMedian_.get(), refVerGMTexture_.get(), refVerGradLeftTexture_.get(),
                 refVerGradRightTexture_.get(), refVerStrengthLeftTexture_.get(), refVerStrengthRightTexture_.get()}));
    encode(convCenter_,
           Bindings({tstHorGMTexture_.get(), tstVerGMTexture_.get(), tstHorGradCenterTexture_.get(),
                 tstVerGradCenterTexture_.get()}),
           Bindings({refHorGMTexture_.get(), refVerGMTexture_.get(), refHorGradCenterTexture_.get(),
                 refVerGradCenterTexture_.get()}));
    encode(gradMapFilter_,
           Bindings({tstHorGradUpTexture_.get(), tstHorGradDownTexture_.get(), tstHorGradCenterTexture_.get(),
                 tstHorBlockinessMapTexture_.get()}),
           Bindings({tstVerGradLeftTexture_.get(), tstVerGradRightTexture_.get(), tstVerGradCenterTexture_.get(),
                 tstVerBlockinessMapTexture_.get()}),
           Bindings({refHorGradUpTexture_.get(), refHorGradDownTexture_.get(), refHorGradCenterTexture_.get(),
                 refHorBlockinessMapTexture_.get()}),
           Bindings({refVerGradLeftTexture_.get(), refVerGradRightTexture_.get(), refVerGradCenterTexture_.get(),
                 refVerBlockinessMapTexture_.get()}));
    encode(blockinessEdgeMap_, Bindings({refHorGradCenterTexture_.get(), refHorEdgeMapTexture_.get()}),
           Bindings({refVerGradCenterTexture_.get(), refVerEdgeMapTexture_.get()}));
    encode(postProcessing_,
           Bindings({refHorEdgeMapTexture_.get(), refVerEdgeMapTexture_.get(), tstHorBlockinessMapTexture_.get(),
                 tstVerBlockinessMapTexture_.get(), refHorBlockinessMapTexture_.get(), refVerBlockinessMapTexture_.get(),
                 horBlockinessMapTexture_.get(), verBlockinessMapTexture_.get(), finBlockinessMapTexture_.get()},
                crop.data(), cropBytes));
    encode(blockinessStrength_,
           Bindings({tstHorStrengthUpTexture_.get(), tstHorStrengthDownTexture_.get(), refHorStrengthUpTexture_.get(),
                 refHorStrengthDownTexture_.get(), horBlockinessMapTexture_.get(),
                 horBlockinessStrengthMapTexture_.get()},
                crop.data(), cropBytes),
           Bindings({tstVerStrengthLeftTexture_.get(), tstVerStrengthRightTexture_.get(), refVerStrengthLeftTexture_.get(),
                 refVerStrengthRightTexture_.get(), verBlockinessMapTexture_.get(),
                 verBlockinessStrengthMapTexture_.get()},
                crop.data(), cropBytes));

    mean_.encode(commandBuffer, *smTexture_, *smMeanTexture_);
    meanAndVariance_.encode(commandBuffer, *qmTexture_, *qmMeanAndVarianceTexture_);
    mean_.encode(commandBuffer, *horBlockinessStrengthMapTexture_, *horBlockinessStrengthMapMeanTexture_);
    mean_.encode(commandBuffer, *verBlockinessStrengthMapTexture_, *verBlockinessStrengthMapMeanTexture_);
    mean_.encode(commandBuffer, *horBlockinessMapTexture_, *horBlockinessMapMeanTexture_);
    mean_.encode(commandBuffer, *verBlockinessMapTexture_, *verBlockinessMapMeanTexture_);
    mean_.encode(commandBuffer, *finBlockinessMapTexture_, *finBlockinessMapMeanTexture_);

    const gpu::Texture* readBack[] = {smMeanTexture_.get(), qmMeanAndVarianceTexture_.get(), f2Texture_.get(),
                                      horBlockinessStrengthMapMeanTexture_.get(),
                                      verBlockinessStrengthMapMeanTexture_.get(), horBlockinessMapMeanTexture_.get(),
                                      verBlockinessMapMeanTexture_.get(), finBlockinessMapMeanTexture_.get()};
    if (auto blit = commandBuffer.blitCommandEncoder()) {
        for (const gpu::Texture* texture : readBack) blit->synchronizeResource(*texture);
        blit->endEncoding();
    }
}

ZELMFrameResult ZELMBlockiness::computeFrameScore(gpu::Texture& test, gpu::Texture& reference) {
    return computeFrameScore(test, reference, *commandQueue_->commandBuffer());
}

ZELMFrameResult ZELMBlockiness::computeFrameScore(gpu::Texture& test, gpu::Texture& reference,
                                                  gpu::CommandBuffer& commandBuffer) {
    // The border sums read the reference as it was passed in, before the transfer conversion.
    // Fused, they are taken in the sweep that converts the frames, so the maps inside the crop
    // are computed with the crop of the previous frame, and once more in a frame whose crop
    // differs. One by one, the sums are taken as they are encoded and the crop is known at once.
    bDetector_->encode(commandBuffer, reference);
    if (!commandBuffer.isFused()) crop_ = blockinessCropGeometry(bDetector_->borders());
    encodeConversion(commandBuffer, test, reference);
    encodeMaps(commandBuffer, test, reference, crop_);
    commandBuffer.commit();
    commandBuffer.waitUntilCompleted();
    if (const CropGeometry crop = blockinessCropGeometry(bDetector_->borders()); crop != crop_) {
        crop_ = crop;
        auto again = commandQueue_->commandBuffer();
        encodeMaps(*again, test, reference, crop_);
        again->commit();
        again->waitUntilCompleted();
    }

    gpu::readTexture(smMeanBytes_.get(), std::nullopt, 0, 1, *smMeanTexture_);
    gpu::readTexture(qmMeanAndVarianceBytes_.get(), std::nullopt, 0, 1, *qmMeanAndVarianceTexture_);
    gpu::readTexture(horBlockinessStrengthMapMeanBytes_.get(), std::nullopt, 0, 1,
                     *horBlockinessStrengthMapMeanTexture_);
    gpu::readTexture(verBlockinessStrengthMapMeanBytes_.get(), std::nullopt, 0, 1,
                     *verBlockinessStrengthMapMeanTexture_);
    gpu::readTexture(horBlockinessMapMeanBytes_.get(), std::nullopt, 0, 1, *horBlockinessMapMeanTexture_);
    gpu::readTexture(verBlockinessMapMeanBytes_.get(), std::nullopt, 0, 1, *verBlockinessMapMeanTexture_);
    gpu::readTexture(finBlockinessMapMeanBytes_.get(), std::nullopt, 0, 1, *finBlockinessMapMeanTexture_);
    gpu::readTexture(f2Bytes_.get(), std::nullopt, 0, 1, *f2Texture_);

    ZELMReadBack values;
    values.smMean = smMeanBytes_[0];
    values.qmMean = qmMeanAndVarianceBytes_[0];
    values.qmVariance = qmMeanAndVarianceBytes_[1];
    values.horStrengthMean = horBlockinessStrengthMapMeanBytes_[0];
    values.verStrengthMean = verBlockinessStrengthMapMeanBytes_[0];
    values.horBlockinessMean = horBlockinessMapMeanBytes_[0];
    values.verBlockinessMean = verBlockinessMapMeanBytes_[0];
    values.finBlockinessMean = finBlockinessMapMeanBytes_[0];
    values.f2Mean = f2Bytes_[0];

    const ZELMFrameResult result = zelmFrameResult(values, halfWidth_, halfHeight_, crop_, framerate_, isFirstFrame_);
    isFirstFrame_ = false;
    return result;
}

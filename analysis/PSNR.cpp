/*
 * Scores a test frame against a reference frame on the GPU. One "diff" kernel writes per-pixel
 * squared-error and absolute-difference maps, and a mean reduction collapses each map into a 1x1
 * texture. The CPU then reads those two texels back. computePSNR does encode, commit, wait and
 * result in one call, while callers with their own command buffer run encode and then result
 * themselves once the buffer has completed. The maps and 1x1 textures are reused by every call, so
 * one pair is scored at a time.
 */
#include "analysis/PSNR.h"

#include <cmath>
#include <utility>

double psnrFromMSE(double mse) {
    // Peak 1.0 makes this 10 log10(1/mse): mse 0.01 gives 20 dB. mse 0 gives infinity, capped to
    // 100.
    const double psnr = 10.0 * std::log10(1.0 / mse);
    return psnr > 100.0 ? 100.0 : psnr;
}

PSNR::PSNR(gpu::DevicePtr device, gpu::LibraryPtr library, int64_t width, int64_t height)
    : VQMetric(std::move(device), std::move(library), width, height, 0.0, TransferCharacteristics::BT709),
      computePipelineState_(library_->newComputePipelineState("diff")),
      threads_(gpu::threadgroups(width_, height_, *computePipelineState_)),
      mean_(*device_) {
    // The two maps are full frame size. The two mean textures hold a single texel each, with a
    // one-float host buffer to read into.
    const auto w = static_cast<uint64_t>(width_), h = static_cast<uint64_t>(height_);
    mseMapTexture_ = device_->newTexture(gpu::PixelFormat::R32Float, w, h, gpu::StorageMode::memoryless);
    madMapTexture_ = device_->newTexture(gpu::PixelFormat::R32Float, w, h, gpu::StorageMode::memoryless);
    mseTexture_ = device_->newTexture(gpu::PixelFormat::R32Float, 1, 1);
    mseBytes_ = gpu::allocateTextureBuffer(*mseTexture_, std::nullopt, 1);
    madTexture_ = device_->newTexture(gpu::PixelFormat::R32Float, 1, 1);
    madBytes_ = gpu::allocateTextureBuffer(*madTexture_, std::nullopt, 1);
}

PSNRResult PSNR::computePSNR(const gpu::Texture& test, const gpu::Texture& reference) {
    auto commandBuffer = commandQueue_->commandBuffer();
    encode(*commandBuffer, test, reference);
    commandBuffer->commit();
    commandBuffer->waitUntilCompleted();
    return result();
}

void PSNR::encode(gpu::CommandBuffer& commandBuffer, const gpu::Texture& test, const gpu::Texture& reference) {
    // Texture slots 0 to 3 are the kernel's inputs and its two output maps, in that order.
    if (auto encoder = commandBuffer.computeCommandEncoder()) {
        encoder->setComputePipelineState(*computePipelineState_);
        encoder->setTexture(&test, 0);
        encoder->setTexture(&reference, 1);
        encoder->setTexture(mseMapTexture_, 2);
        encoder->setTexture(madMapTexture_, 3);
        // The threadgroup grid is computed once in the constructor from the frame size, so frames
        // of another size are not covered.
        encoder->dispatchThreadgroups(threads_.threadgroupsPerGrid, threads_.threadsPerThreadgroup);
        encoder->endEncoding();
    }
    // Reduces each map to its mean in the same command buffer, so the means run after the kernel
    // has written the maps.
    mean_.encode(commandBuffer, *mseMapTexture_, *mseTexture_);
    mean_.encode(commandBuffer, *madMapTexture_, *madTexture_);
    // Synchronizing the 1x1 textures makes the GPU's values visible to the CPU reads in result().
    if (auto blit = commandBuffer.blitCommandEncoder()) {
        blit->synchronizeResource(*mseTexture_);
        blit->synchronizeResource(*madTexture_);
        blit->endEncoding();
    }
}

PSNRResult PSNR::result() {
    gpu::readTexture(mseBytes_.get(), std::nullopt, 0, 1, *mseTexture_);
    gpu::readTexture(madBytes_.get(), std::nullopt, 0, 1, *madTexture_);
    // The MSE is widened from float before the PSNR is derived, so psnr and mse agree with each
    // other.
    const double mse = mseBytes_[0];
    return {mse, psnrFromMSE(mse), static_cast<double>(madBytes_[0])};
}

#include "gpu/Device.h"

#include "gpu/Library.h"
#include "gpu/WorkerThreads.h"

namespace gpu {

Device::Device(int threads) : threads_(threads < 1 ? 1 : threads) {
    name_ = "ZELM CPU (" + std::to_string(threads_) + (threads_ == 1 ? " thread)" : " threads)");
}

std::shared_ptr<Device> Device::createSystemDefault() {
    return std::make_shared<Device>(workerThreadCount());
}

std::shared_ptr<CommandQueue> Device::newCommandQueue() {
    return std::make_shared<CommandQueue>(shared_from_this());
}

TexturePtr Device::newTexture(PixelFormat format, uint64_t width, uint64_t height) {
    return Texture::make(format, width, height);
}

BufferPtr Device::newBuffer(size_t length) {
    if (length == 0) throw GpuError("Cannot make a buffer of 0 bytes.");
    return std::make_shared<Buffer>(length);
}

std::shared_ptr<Library> Device::newLibrary(const std::string& path) {
    return Library::load(path);
}

ComputePipelineState::ComputePipelineState(FunctionPtr function) : function_(std::move(function)) {
    if (!function_ || !function_->entry() || !function_->check())
        throw GpuError("Cannot make a compute pipeline state without a kernel function.");
}

std::unique_ptr<ComputeCommandEncoder> CommandBuffer::computeCommandEncoder(DispatchType type) {
    return std::make_unique<ComputeCommandEncoder>(device_, type);
}

std::unique_ptr<BlitCommandEncoder> CommandBuffer::blitCommandEncoder() {
    return std::make_unique<BlitCommandEncoder>();
}

} // namespace gpu

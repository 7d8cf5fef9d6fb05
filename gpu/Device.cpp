/*
 * Implements the host-run device objects. The device names itself by its thread count and makes
 * queues, textures, buffers and libraries. A pipeline state owns the optional per-kernel state
 * from the kernel table. A command buffer records fused stages for one pass when fused execution
 * was on at its creation, and it runs what it recorded when flushed or destroyed.
 */
#include "gpu/Device.h"

#include "gpu/ExecutionMode.h"
#include "gpu/FusedPass.h"
#include "gpu/Library.h"
#include "gpu/WorkerThreads.h"

namespace gpu {

// Thread counts below 1 become 1. For example, 8 gives "ZELM CPU (8 threads)" and 1 gives "ZELM
// CPU (1 thread)".
Device::Device(int threads) : threads_(threads < 1 ? 1 : threads) {
    name_ = "ZELM CPU (" + std::to_string(threads_) + (threads_ == 1 ? " thread)" : " threads)");
}

std::shared_ptr<Device> Device::createSystemDefault() {
    return std::make_shared<Device>(workerThreadCount());
}

std::shared_ptr<CommandQueue> Device::newCommandQueue() {
    // shared_from_this requires the device to be owned by a shared_ptr, as createSystemDefault
    // makes it.
    return std::make_shared<CommandQueue>(shared_from_this());
}

TexturePtr Device::newTexture(PixelFormat format, uint64_t width, uint64_t height, StorageMode mode) {
    return Texture::make(format, width, height, mode);
}

BufferPtr Device::newBuffer(size_t length) {
    if (length == 0) throw GpuError("Cannot make a buffer of 0 bytes.");
    return std::make_shared<Buffer>(length);
}

std::shared_ptr<Library> Device::newLibrary(const std::string& path) {
    return Library::load(path);
}

ComputePipelineState::ComputePipelineState(FunctionPtr function) : function_(std::move(function)) {
    // A pipeline needs both the kernel entry and its argument check, because dispatchThreads calls
    // both.
    if (!function_ || !function_->entry() || !function_->check())
        throw GpuError("Cannot make a compute pipeline state without a kernel function.");
    const KernelTableEntry& entry = function_->tableEntry();
    // Per-pipeline state is optional; a kernel that asks for it but gets none is an error.
    if (entry.createState) {
        state_ = entry.createState();
        if (!state_) throw GpuError("Kernel '" + function_->name() + "' could not make its pipeline state.");
    }
}

ComputePipelineState::~ComputePipelineState() {
    // Destroys the state only when one was made and the kernel table gives a destroyer.
    if (state_ && function_->tableEntry().destroyState) function_->tableEntry().destroyState(state_);
}

const void* ComputePipelineState::prepare(const KernelArguments& args) const {
    const KernelPrepare prepareDispatch = function_->tableEntry().prepare;
    if (!prepareDispatch) return nullptr;
    // prepare is const and may be called from several threads, so the lock stops two calls from
    // using the shared state at once.
    std::lock_guard lock(prepareMutex_);
    return prepareDispatch(state_, args);
}

CommandBuffer::CommandBuffer(const Device& device)
    : device_(device), fused_(fusedExecution()), pass_(std::make_unique<detail::FusedPass>()) {}

// Work left uncommitted still runs, as one by one; unwinding from an exception drops it.
CommandBuffer::~CommandBuffer() {
    // Skips the run when this destructor is reached while an exception newer than the buffer is
    // unwinding.
    if (std::uncaught_exceptions() > uncaughtAtStart_) return;
    runRecorded();
}

std::unique_ptr<ComputeCommandEncoder> CommandBuffer::computeCommandEncoder(DispatchType type) {
    // weak_from_this().lock() is null when the buffer is not owned by a shared_ptr; the encoder
    // then runs its work directly.
    std::shared_ptr<CommandBuffer> self = fused_ ? weak_from_this().lock() : nullptr;
    if (self) return std::make_unique<ComputeCommandEncoder>(device_, type, std::move(self));
    return std::make_unique<ComputeCommandEncoder>(device_, type);
}

std::unique_ptr<BlitCommandEncoder> CommandBuffer::blitCommandEncoder() {
    return std::make_unique<BlitCommandEncoder>(fused_ ? weak_from_this().lock() : nullptr);
}

void CommandBuffer::record(detail::FusedStage stage) { pass_->add(std::move(stage)); }

void CommandBuffer::runRecorded() {
    if (pass_->empty()) return;
    pass_->run();
}

} // namespace gpu

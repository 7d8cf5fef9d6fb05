#pragma once
// The GPU object model, executed on the CPU. Encoders run their work as it is encoded (in
// order, on the calling thread, rows split over the worker threads), a concurrent compute
// encoder by its endEncoding; commit() and waitUntilCompleted() keep the call sequence of the
// design and return at once.
// Work runs on the calling thread and oneTBB's worker threads (gpu/WorkerThreads.h: every core,
// or ZELM_THREADS); `threadCount()` is the count when the device was made. Results are the same
// for any count.
#include <memory>
#include <string>
#include <vector>

#include "gpu/Buffer.h"
#include "gpu/KernelAbi.h"
#include "gpu/Texture.h"
#include "gpu/Types.h"

namespace gpu {

class Library;
class CommandQueue;
class RenderCommandEncoder;
struct RenderPassDescriptor;

class Device : public std::enable_shared_from_this<Device> {
public:
    // The one device of this machine: "ZELM CPU (N threads)".
    static std::shared_ptr<Device> createSystemDefault();
    const std::string& name() const { return name_; }
    int threadCount() const { return threads_; }

    std::shared_ptr<CommandQueue> newCommandQueue();
    TexturePtr newTexture(PixelFormat format, uint64_t width, uint64_t height);
    BufferPtr newBuffer(size_t length);

    // Loads a kernel library file; throws LibraryError (see Library.h).
    std::shared_ptr<Library> newLibrary(const std::string& path);

    explicit Device(int threads);

private:
    std::string name_;
    int threads_;
};

using DevicePtr = std::shared_ptr<Device>;

class Function {
public:
    Function(std::string functionName, KernelEntry kernelEntry, KernelCheck kernelCheck,
             std::shared_ptr<const void> keepAlive)
        : name_(std::move(functionName)), entry_(kernelEntry), check_(kernelCheck), keepAlive_(std::move(keepAlive)) {}
    const std::string& name() const { return name_; }
    KernelEntry entry() const { return entry_; }
    KernelCheck check() const { return check_; }

private:
    std::string name_;
    KernelEntry entry_;
    KernelCheck check_;
    std::shared_ptr<const void> keepAlive_;  // the loaded library stays mapped while used
};

using FunctionPtr = std::shared_ptr<Function>;

class ComputePipelineState {
public:
    explicit ComputePipelineState(FunctionPtr function);
    const Function& function() const { return *function_; }
    uint64_t maxTotalThreadsPerThreadgroup() const { return 1024; }

private:
    FunctionPtr function_;
};

using ComputePipelineStatePtr = std::shared_ptr<ComputePipelineState>;

// How the dispatches of one compute encoder run, as in Metal: serial dispatches each run as
// they are encoded; concurrent ones may run together, so none may read what another of the
// same encoder writes (a dispatch that shares a texture with earlier ones waits for them).
enum class DispatchType { serial, concurrent };

class ComputeCommandEncoder {
public:
    explicit ComputeCommandEncoder(const Device& device, DispatchType type = DispatchType::serial)
        : device_(device), type_(type) {}
    ~ComputeCommandEncoder();
    ComputeCommandEncoder(const ComputeCommandEncoder&) = delete;
    ComputeCommandEncoder& operator=(const ComputeCommandEncoder&) = delete;
    void setComputePipelineState(const ComputePipelineState& state) { pipeline_ = &state; }
    void setTexture(const Texture* texture, int index);
    void setTexture(const TexturePtr& texture, int index) { setTexture(texture.get(), index); }
    // The bytes are copied, as Metal's setBytes does (at most 4 KiB).
    void setBytes(const void* bytes, size_t length, int index);
    void setBuffer(const Buffer* buffer, size_t offset, int index);
    void setBuffer(const BufferPtr& buffer, size_t offset, int index) { setBuffer(buffer.get(), offset, index); }
    // Runs the pipeline's kernel over a grid of groups × threadsPerGroup threads (width and
    // height); checks the bindings first. A concurrent encoder runs its dispatches together
    // at endEncoding (or its end) at the latest.
    void dispatchThreadgroups(const Size& threadgroupsPerGrid, const Size& threadsPerThreadgroup);
    void dispatchThreads(const Size& threadsPerGrid);
    void endEncoding();

private:
    struct PendingDispatch {
        KernelEntry entry;
        KernelArguments args;
        std::vector<unsigned char> bytes;  // copies of the setBytes data the arguments point at
    };
    bool sharesTexture(const KernelArguments& args) const;
    void runPending();

    const Device& device_;
    DispatchType type_;
    const ComputePipelineState* pipeline_ = nullptr;
    KernelArguments args_{};
    unsigned char bytes_[kMaxBufferBindings][4096]{};
    std::vector<PendingDispatch> pending_;
};

class BlitCommandEncoder {
public:
    // Copies a region of level 0, slice 0 of the source to the destination's origin;
    // checked against both textures.
    void copyFromTexture(const Texture& source, const Origin& sourceOrigin, const Size& sourceSize,
                         Texture& destination, const Origin& destinationOrigin);
    void synchronizeResource(const Texture&) {}  // host and kernels share memory
    void endEncoding() {}
};

class CommandBuffer {
public:
    explicit CommandBuffer(const Device& device) : device_(device) {}
    std::unique_ptr<ComputeCommandEncoder> computeCommandEncoder(DispatchType type = DispatchType::serial);
    std::unique_ptr<BlitCommandEncoder> blitCommandEncoder();
    // Clears and draws into the pass's targets (gpu/RenderCommandEncoder.h).
    std::unique_ptr<RenderCommandEncoder> renderCommandEncoder(const RenderPassDescriptor& pass);
    const Device& device() const { return device_; }
    void commit() {}
    void waitUntilCompleted() {}

private:
    const Device& device_;
};

using CommandBufferPtr = std::shared_ptr<CommandBuffer>;

class CommandQueue {
public:
    explicit CommandQueue(std::shared_ptr<const Device> device) : device_(std::move(device)) {}
    CommandBufferPtr commandBuffer() { return std::make_shared<CommandBuffer>(*device_); }
    const Device& device() const { return *device_; }

private:
    std::shared_ptr<const Device> device_;
};

using CommandQueuePtr = std::shared_ptr<CommandQueue>;

} // namespace gpu

#include <cstring>
#include <string>

#include "gpu/Device.h"
#include "gpu/Parallel.h"

namespace gpu {

namespace {

void checkIndex(int index, int count, const char* what) {
    if (index < 0 || index >= count)
        throw GpuError(std::string(what) + " index " + std::to_string(index) + " is outside 0.." +
                       std::to_string(count - 1) + ".");
}

uint64_t multiply(uint64_t a, uint64_t b) {
    uint64_t product = 0;
    if (__builtin_mul_overflow(a, b, &product)) throw GpuError("Dispatch grid size overflows.");
    return product;
}

} // namespace

void ComputeCommandEncoder::setTexture(const Texture* texture, int index) {
    checkIndex(index, kMaxTextureBindings, "Texture");
    args_.textures[index] = texture ? texture->binding() : TextureBinding{};
}

void ComputeCommandEncoder::setBytes(const void* bytes, size_t length, int index) {
    checkIndex(index, kMaxBufferBindings, "Buffer");
    if (length > sizeof bytes_[index])
        throw GpuError("setBytes takes at most " + std::to_string(sizeof bytes_[index]) + " bytes, not " +
                       std::to_string(length) + ".");
    if (length > 0 && !bytes) throw GpuError("setBytes given a null pointer.");
    if (length > 0) std::memcpy(bytes_[index], bytes, length);
    args_.buffers[index] = {length > 0 ? bytes_[index] : nullptr, length};
}

void ComputeCommandEncoder::setBuffer(const Buffer* buffer, size_t offset, int index) {
    checkIndex(index, kMaxBufferBindings, "Buffer");
    if (!buffer) {
        args_.buffers[index] = {};
        return;
    }
    if (offset > buffer->length())
        throw GpuError("Buffer offset " + std::to_string(offset) + " is beyond the buffer's " +
                       std::to_string(buffer->length()) + " bytes.");
    args_.buffers[index] = {static_cast<const char*>(buffer->contents()) + offset, buffer->length() - offset};
}

void ComputeCommandEncoder::dispatchThreadgroups(const Size& threadgroupsPerGrid, const Size& threadsPerThreadgroup) {
    if (!pipeline_) throw GpuError("Compute dispatch without a compute pipeline state.");
    const uint64_t groupThreads =
        multiply(multiply(threadsPerThreadgroup.width, threadsPerThreadgroup.height), threadsPerThreadgroup.depth);
    if (groupThreads == 0 || groupThreads > pipeline_->maxTotalThreadsPerThreadgroup())
        throw GpuError("Kernel '" + pipeline_->function().name() + "': " + std::to_string(groupThreads) +
                       " threads per threadgroup, the pipeline allows 1 to " +
                       std::to_string(pipeline_->maxTotalThreadsPerThreadgroup()) + ".");
    dispatchThreads({multiply(threadgroupsPerGrid.width, threadsPerThreadgroup.width),
                     multiply(threadgroupsPerGrid.height, threadsPerThreadgroup.height),
                     multiply(threadgroupsPerGrid.depth, threadsPerThreadgroup.depth)});
}

void ComputeCommandEncoder::dispatchThreads(const Size& threadsPerGrid) {
    if (!pipeline_) throw GpuError("Compute dispatch without a compute pipeline state.");
    const Function& function = pipeline_->function();
    if (threadsPerGrid.depth > 1)
        throw GpuError("Kernel '" + function.name() + "': only two-dimensional grids can be dispatched.");
    args_.gridWidth = threadsPerGrid.width;
    args_.gridHeight = threadsPerGrid.height;
    if (const char* problem = function.check()(args_))
        throw GpuError("Kernel '" + function.name() + "': " + problem);
    if (threadsPerGrid.width == 0 || threadsPerGrid.height == 0 || threadsPerGrid.depth == 0) return;

    const KernelEntry entry = function.entry();
    const KernelArguments& args = args_;
    detail::forEachBand(threadsPerGrid.height, threadsPerGrid.width,
                        [entry, &args](uint64_t begin, uint64_t end) { entry(args, begin, end); });
}

} // namespace gpu

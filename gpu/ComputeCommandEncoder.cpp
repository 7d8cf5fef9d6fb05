#include <cstring>
#include <exception>
#include <string>

#include "gpu/Device.h"
#include "gpu/FusedPass.h"
#include "gpu/KernelFootprintCheck.h"
#include "gpu/KernelVariants.h"
#include "gpu/Parallel.h"

namespace gpu {

namespace {

uint64_t multiply(uint64_t a, uint64_t b) {
    uint64_t product = 0;
    if (__builtin_mul_overflow(a, b, &product)) throw GpuError("Dispatch grid size overflows.");
    return product;
}

} // namespace

void ComputeCommandEncoder::setTexture(const Texture* texture, int index) {
    checkBindingIndex(index, kMaxTextureBindings, "Texture");
    args_.textures[index] = texture ? texture->binding() : TextureBinding{};
    memoryless_[index] = texture && !texture->hasStorage();
}

void ComputeCommandEncoder::setBytes(const void* bytes, size_t length, int index) {
    checkBindingIndex(index, kMaxBufferBindings, "Buffer");
    if (length > sizeof bytes_[index])
        throw GpuError("setBytes takes at most " + std::to_string(sizeof bytes_[index]) + " bytes, not " +
                       std::to_string(length) + ".");
    if (length > 0 && !bytes) throw GpuError("setBytes given a null pointer.");
    if (length > 0) std::memcpy(bytes_[index], bytes, length);
    args_.buffers[index] = {length > 0 ? bytes_[index] : nullptr, length};
}

void ComputeCommandEncoder::setBuffer(const Buffer* buffer, size_t offset, int index) {
    checkBindingIndex(index, kMaxBufferBindings, "Buffer");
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
    if (const KernelFootprint* footprint = function.footprint()) {
        const std::string mismatch = detail::footprintMismatch(*footprint, args_);
        if (!mismatch.empty()) throw GpuError("Kernel '" + function.name() + "': " + mismatch);
    }
    if (threadsPerGrid.width == 0 || threadsPerGrid.height == 0 || threadsPerGrid.depth == 0) return;
    args_.plainVariants = plainKernels();
    args_.prepared = pipeline_->prepare(args_);

    if (commandBuffer_) {
        if (recordable(function)) {
            record(function);
            return;
        }
        commandBuffer_->runRecorded();  // a dispatch that cannot take part waits for what came before
    }
    if (const KernelFootprint* footprint = function.footprint())
        detail::countFootprintTraffic(*footprint, args_, memoryless_);
    for (int i = 0; i < kMaxTextureBindings; ++i)
        if (memoryless_[i])
            throw GpuError("Kernel '" + function.name() + "': texture " + std::to_string(i) +
                           " is memoryless, and this dispatch cannot take part in a fused pass.");
    if (type_ == DispatchType::serial) {
        const KernelEntry entry = function.entry();
        const KernelArguments& args = args_;
        detail::forEachBand(threadsPerGrid.height, threadsPerGrid.width,
                            [entry, &args](uint64_t begin, uint64_t end) { entry(args, begin, end); });
        return;
    }
    if (sharesTexture(args_)) runPending();
    pending_.push_back(withOwnBytes(function.entry()));
}

// The current arguments with copies of the setBytes data they point at.
ComputeCommandEncoder::PendingDispatch ComputeCommandEncoder::withOwnBytes(KernelEntry entry) const {
    PendingDispatch dispatch{entry, args_, {}};
    size_t copied = 0;
    for (int i = 0; i < kMaxBufferBindings; ++i)
        if (args_.buffers[i].data == bytes_[i]) copied += args_.buffers[i].length;
    dispatch.bytes.resize(copied);
    copied = 0;
    for (int i = 0; i < kMaxBufferBindings; ++i) {
        BufferBinding& buffer = dispatch.args.buffers[i];
        if (buffer.data != bytes_[i]) continue;
        std::memcpy(dispatch.bytes.data() + copied, bytes_[i], buffer.length);
        buffer.data = dispatch.bytes.data() + copied;
        copied += buffer.length;
    }
    return dispatch;
}

// A fused pass computes whole rows of whole textures: the kernel must declare its rows and the
// grid cover every texture it writes.
bool ComputeCommandEncoder::recordable(const Function& function) const {
    const KernelFootprint* footprint = function.footprint();
    if (!footprint) return false;
    for (int i = 0; i < kMaxTextureBindings; ++i) {
        const TextureBinding& t = args_.textures[i];
        const Access access = footprint->textures[i].access;
        if (t.bound() && (access == Access::write || access == Access::readWrite) &&
            (args_.gridWidth < t.width || args_.gridHeight < t.height))
            return false;
    }
    return true;
}

void ComputeCommandEncoder::record(const Function& function) {
    PendingDispatch dispatch = withOwnBytes(function.entry());
    detail::FusedStage stage;
    stage.name = "Kernel '" + function.name() + "'";
    const KernelEntry entry = function.entry();
    stage.rows = [entry](const KernelArguments& args, uint64_t begin, uint64_t end) { entry(args, begin, end); };
    stage.args = dispatch.args;
    stage.bytes = std::move(dispatch.bytes);
    stage.footprint = *function.footprint();
    stage.rowCount = args_.gridHeight;
    for (int i = 0; i < kMaxTextureBindings; ++i) {
        const TextureBinding& t = args_.textures[i];
        const Access access = stage.footprint.textures[i].access;
        if (t.bound() && (access == Access::write || access == Access::readWrite))
            stage.rowCount = std::min<uint64_t>(stage.rowCount, t.height);
        stage.memoryless[static_cast<size_t>(i)] = memoryless_[i];
    }
    commandBuffer_->record(std::move(stage));
}

// Unwinding from an exception abandons the encoding: what was left pending is dropped, not run
// on textures the failed caller may be tearing down.
ComputeCommandEncoder::~ComputeCommandEncoder() {
    if (std::uncaught_exceptions() > uncaughtAtStart_)
        pending_.clear();
    else
        runPending();
}

void ComputeCommandEncoder::endEncoding() { runPending(); }

// Dispatches that touch no common texture can run in any order, so together.
bool ComputeCommandEncoder::sharesTexture(const KernelArguments& args) const {
    for (const PendingDispatch& dispatch : pending_)
        for (const TextureBinding& a : dispatch.args.textures)
            for (const TextureBinding& b : args.textures)
                if (detail::sharesStorage(a, b)) return true;
    return false;
}

// One job for all pending dispatches: each is cut into bands as it would be alone, so every
// row is still computed by exactly one band.
void ComputeCommandEncoder::runPending() {
    if (pending_.empty()) return;
    const std::vector<PendingDispatch> dispatches = std::move(pending_);
    pending_.clear();
    const int threads = workerThreadCount();
    struct Piece {
        const PendingDispatch* dispatch;
        uint64_t firstBand, bands;
    };
    std::vector<Piece> pieces;
    pieces.reserve(dispatches.size());
    uint64_t total = 0;
    for (const PendingDispatch& dispatch : dispatches) {
        const uint64_t bands = detail::bandCount(dispatch.args.gridHeight, dispatch.args.gridWidth, threads);
        pieces.push_back({&dispatch, total, bands});
        total += bands;
    }
    detail::runBands(total, [&pieces](uint64_t band) {
        const Piece* piece = pieces.data();
        while (band >= piece->firstBand + piece->bands) ++piece;
        const uint64_t b = band - piece->firstBand, rows = piece->dispatch->args.gridHeight;
        piece->dispatch->entry(piece->dispatch->args, rows * b / piece->bands, rows * (b + 1) / piece->bands);
    });
}

} // namespace gpu

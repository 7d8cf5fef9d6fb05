/*
 * Binds arguments to a compute encoder and runs kernels on the host. A serial encoder runs each
 * dispatch at once over bands of rows. A concurrent encoder queues its dispatches with private
 * copies of their setBytes data. It runs the queue as one banded job at endEncoding, at
 * destruction, or earlier when a new dispatch shares texture memory with a queued one.
 */
#include <cstring>
#include <string>

#include "gpu/Device.h"
#include "gpu/Parallel.h"

namespace gpu {

namespace {

// Guards every grid product, so a huge group count is reported instead of wrapping into a small
// grid.
uint64_t multiply(uint64_t a, uint64_t b) {
    uint64_t product = 0;
    if (__builtin_mul_overflow(a, b, &product)) throw GpuError("Dispatch grid size overflows.");
    return product;
}

} // namespace

void ComputeCommandEncoder::setTexture(const Texture* texture, int index) {
    checkBindingIndex(index, kMaxTextureBindings, "Texture");
    // A null texture clears the binding.
    args_.textures[index] = texture ? texture->binding() : TextureBinding{};
}

void ComputeCommandEncoder::setBytes(const void* bytes, size_t length, int index) {
    checkBindingIndex(index, kMaxBufferBindings, "Buffer");
    // Each slot of bytes_ holds 4096 bytes, so that is the largest length accepted.
    if (length > sizeof bytes_[index])
        throw GpuError("setBytes takes at most " + std::to_string(sizeof bytes_[index]) + " bytes, not " +
                       std::to_string(length) + ".");
    if (length > 0 && !bytes) throw GpuError("setBytes given a null pointer.");
    if (length > 0) std::memcpy(bytes_[index], bytes, length);
    // A zero length binds a null pointer with length 0, so an empty setBytes unbinds the slot.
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
    // The binding covers the bytes from the offset to the end; an offset equal to the length gives
    // an empty binding.
    args_.buffers[index] = {static_cast<const char*>(buffer->contents()) + offset, buffer->length() - offset};
}

void ComputeCommandEncoder::dispatchThreadgroups(const Size& threadgroupsPerGrid, const Size& threadsPerThreadgroup) {
    if (!pipeline_) throw GpuError("Compute dispatch without a compute pipeline state.");
    const uint64_t groupThreads =
        multiply(multiply(threadsPerThreadgroup.width, threadsPerThreadgroup.height), threadsPerThreadgroup.depth);
    // Allows 1 to 1024 threads per group; a zero dimension gives 0 and is rejected.
    if (groupThreads == 0 || groupThreads > pipeline_->maxTotalThreadsPerThreadgroup())
        throw GpuError("Kernel '" + pipeline_->function().name() + "': " + std::to_string(groupThreads) +
                       " threads per threadgroup, the pipeline allows 1 to " +
                       std::to_string(pipeline_->maxTotalThreadsPerThreadgroup()) + ".");
    // Each grid axis is groups times threads per group. For example, 8×16 groups of 16×16 threads
    // give a 128×256 grid.
    dispatchThreads({multiply(threadgroupsPerGrid.width, threadsPerThreadgroup.width),
                     multiply(threadgroupsPerGrid.height, threadsPerThreadgroup.height),
                     multiply(threadgroupsPerGrid.depth, threadsPerThreadgroup.depth)});
}

void ComputeCommandEncoder::dispatchThreads(const Size& threadsPerGrid) {
    if (!pipeline_) throw GpuError("Compute dispatch without a compute pipeline state.");
    const Function& function = pipeline_->function();
    // Depth 0 passes this test and reaches the early return below, after the binding check.
    if (threadsPerGrid.depth > 1)
        throw GpuError("Kernel '" + function.name() + "': only two-dimensional grids can be dispatched.");
    args_.gridWidth = threadsPerGrid.width;
    args_.gridHeight = threadsPerGrid.height;
    // The check runs after the grid size is stored, so the kernel's check can test its bindings
    // against the grid.
    if (const char* problem = function.check()(args_))
        throw GpuError("Kernel '" + function.name() + "': " + problem);
    // An empty grid is still validated first but runs nothing.
    if (threadsPerGrid.width == 0 || threadsPerGrid.height == 0 || threadsPerGrid.depth == 0) return;

    if (type_ == DispatchType::serial) {
        const KernelEntry entry = function.entry();
        const KernelArguments& args = args_;
        detail::forEachBand(threadsPerGrid.height, threadsPerGrid.width,
                            [entry, &args](uint64_t begin, uint64_t end) { entry(args, begin, end); });
        return;
    }
    // Queued work sharing texture memory runs first, so this dispatch sees what those dispatches
    // write.
    if (sharesTexture(args_)) runPending();
    // This copies args_, so later set calls on the encoder do not change the queued arguments.
    PendingDispatch& dispatch = pending_.emplace_back(PendingDispatch{function.entry(), args_, {}});
    size_t copied = 0;
    // The first pass only sizes the copy. A binding is setBytes data exactly when its pointer
    // equals its slot in bytes_.
    for (int i = 0; i < kMaxBufferBindings; ++i)
        if (args_.buffers[i].data == bytes_[i]) copied += args_.buffers[i].length;
    // Sized before any pointer is taken, so no reallocation can move the bytes afterwards. Moving
    // a vector later, when pending_ grows, keeps its heap storage, so these pointers stay valid.
    dispatch.bytes.resize(copied);
    copied = 0;
    for (int i = 0; i < kMaxBufferBindings; ++i) {
        BufferBinding& buffer = dispatch.args.buffers[i];
        if (buffer.data != bytes_[i]) continue;
        std::memcpy(dispatch.bytes.data() + copied, bytes_[i], buffer.length);
        buffer.data = dispatch.bytes.data() + copied;
        copied += buffer.length;
    }
}

// Queued dispatches still run if endEncoding was never called.
ComputeCommandEncoder::~ComputeCommandEncoder() { runPending(); }

void ComputeCommandEncoder::endEncoding() { runPending(); }

namespace {

const char* storageEnd(const TextureBinding& t) {
    // Points one past the last pixel byte of the last row. For example, 4 rows with pitch 256 and
    // 60 pixels of 4 bytes end at data + 3·256 + 240.
    return static_cast<const char*>(t.data) + (t.height - 1) * t.rowPitch + t.width * bytesPerPixel(t.format);
}

bool overlap(const TextureBinding& a, const TextureBinding& b) {
    // Unbound textures never overlap; bound ones overlap when their byte spans intersect.
    return a.bound() && b.bound() && static_cast<const char*>(a.data) < storageEnd(b) &&
           static_cast<const char*>(b.data) < storageEnd(a);
}

} // namespace

// Dispatches that touch no common texture can run in any order, so together.
bool ComputeCommandEncoder::sharesTexture(const KernelArguments& args) const {
    for (const PendingDispatch& dispatch : pending_)
        for (const TextureBinding& a : dispatch.args.textures)
            for (const TextureBinding& b : args.textures)
                if (overlap(a, b)) return true;
    return false;
}

// One job for all pending dispatches: each is cut into bands as it would be alone, so every
// row is still computed by exactly one band.
void ComputeCommandEncoder::runPending() {
    if (pending_.empty()) return;
    // pending_ is moved out and then cleared, so the member is a valid empty queue before any
    // kernel runs.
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
        // Each dispatch gets the band count it would have if run alone, so its row split does not
        // depend on the others.
        const uint64_t bands = detail::bandCount(dispatch.args.gridHeight, dispatch.args.gridWidth, threads);
        pieces.push_back({&dispatch, total, bands});
        total += bands;
    }
    detail::runBands(total, [&pieces](uint64_t band) {
        const Piece* piece = pieces.data();
        while (band >= piece->firstBand + piece->bands) ++piece;
        const uint64_t b = band - piece->firstBand, rows = piece->dispatch->args.gridHeight;
        // For example, with pieces of 3 and 5 bands, band 4 falls in the second piece as b = 1.
        // With 100 rows it runs rows 20 to 40, and these splits cover all rows exactly once.
        piece->dispatch->entry(piece->dispatch->args, rows * b / piece->bands, rows * (b + 1) / piece->bands);
    });
}

} // namespace gpu

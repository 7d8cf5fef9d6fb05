/*
 * Checks a render pass's targets and each draw's bindings, then hands indexed triangles to the
 * calling thread's rasteriser. Setters copy inline bytes and record buffer and texture bindings as
 * they are made. Each draw bounds the indices by the vertex buffers, runs the vertex function over
 * vertices 0 to the largest index into the rasteriser's scratch, sets up the triangles and draws
 * them. The pass's clears wait for the first draw, which does them inside its tiles. If no draw
 * comes, endEncoding or the destructor fills the targets row by row instead.
 */
#include "gpu/RenderCommandEncoder.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "gpu/Device.h"
#include "gpu/KernelVariants.h"
#include "gpu/Parallel.h"
#include "gpu/Rasteriser.h"

namespace gpu {

namespace {

// Scans all count indices once; gives 0 for an empty list. The result sizes the vertex transform
// and is checked against the vertex count.
template <class Index>
uint64_t largestIndex(const Index* indices, uint64_t count) {
    Index largest = 0;
    for (uint64_t i = 0; i < count; ++i) largest = std::max(largest, indices[i]);
    return largest;
}

// Used for clears only when no draw took them over; the rows are split into bands across threads.
void fillRows(Texture& texture, float value) {
    detail::forEachBand(texture.height(), texture.width(), [&](uint64_t begin, uint64_t end) {
        for (uint64_t y = begin; y < end; ++y) std::fill_n(texture.row<float>(y), texture.width(), value);
    });
}

} // namespace

std::unique_ptr<RenderCommandEncoder> CommandBuffer::renderCommandEncoder(const RenderPassDescriptor& pass) {
    runRecorded();  // drawing reads what the recorded compute work writes
    return std::make_unique<RenderCommandEncoder>(pass);
}

// Every check here runs before any draw, so a bad pass throws when the encoder is made. A
// memoryless depth target skips requireReadable; only its load and store actions are limited.
RenderCommandEncoder::RenderCommandEncoder(const RenderPassDescriptor& pass) : pass_(pass) {
    const TexturePtr& colour = pass.colorAttachment.texture;
    const TexturePtr& depth = pass.depthAttachment.texture;
    if (!colour) throw GpuError("A render pass needs a colour attachment.");
    colour->requireReadable("render into");
    if (depth && depth->storageMode() == StorageMode::memoryless) {
        // Its depth lives only in the rasteriser's tile: nothing to load it from or store it to.
        if (pass.depthAttachment.loadAction == LoadAction::load)
            throw GpuError("A memoryless depth attachment cannot be loaded: its load action must be clear or don't care.");
        if (pass.depthAttachment.storeAction == StoreAction::store)
            throw GpuError("A memoryless depth attachment cannot be stored: its store action must be don't care.");
    } else if (depth) {
        depth->requireReadable("render into");
    }
    if (colour->pixelFormat() != PixelFormat::R32Float)
        throw GpuError(std::string("Colour attachments in ") + pixelFormatName(colour->pixelFormat()) +
                       " are not supported.");
    if (depth && depth->pixelFormat() != PixelFormat::Depth32Float)
        throw GpuError("The depth attachment of a render pass must be Depth32Float.");
    if (depth && (depth->width() != colour->width() || depth->height() != colour->height()))
        throw GpuError("The colour and depth attachments of a render pass differ in size.");
    // Each side may be at most 2^20 pixels: 1048576 passes, 1048577 throws.
    if (std::max(colour->width(), colour->height()) > (uint64_t{1} << 20))
        throw GpuError("A render target is larger than the rasteriser can draw.");
}

// An encoder dropped without endEncoding still applies the pass's clears, unless a draw already
// did them.
RenderCommandEncoder::~RenderCommandEncoder() {
    if (!ended_) clearPendingTargets();
}

// The binding points at the encoder's own copy, so the caller may reuse its memory after the call;
// length 0 leaves a null, empty binding. Vertex bytes and vertex buffers share one array of slots,
// so a later call replaces whatever was bound at that index.
void RenderCommandEncoder::copyBytes(InlineBytes& store, BufferBinding* bindings, const void* bytes, size_t length,
                                     int index) {
    checkBindingIndex(index, kMaxBufferBindings, "Buffer");
    if (length > kMaxInlineBytes)
        throw GpuError("A render encoder takes at most " + std::to_string(kMaxInlineBytes) + " inline bytes, not " +
                       std::to_string(length) + ".");
    if (length > 0 && !bytes) throw GpuError("Inline bytes given as a null pointer.");
    if (length > 0) std::memcpy(store[index], bytes, length);
    bindings[index] = {length > 0 ? store[index] : nullptr, length};
}

void RenderCommandEncoder::setVertexBytes(const void* bytes, size_t length, int index) {
    copyBytes(vertexBytes_, vertexBuffers_, bytes, length, index);
}

void RenderCommandEncoder::setFragmentBytes(const void* bytes, size_t length, int index) {
    copyBytes(fragmentBytes_, fragmentArgs_.buffers, bytes, length, index);
}

void RenderCommandEncoder::setVertexBuffer(const Buffer* buffer, size_t offset, int index) {
    checkBindingIndex(index, kMaxBufferBindings, "Vertex buffer");
    if (!buffer) {
        vertexBuffers_[index] = {};
        return;
    }
    // An offset equal to the length is allowed and binds 0 bytes.
    if (offset > buffer->length())
        throw GpuError("Vertex buffer offset " + std::to_string(offset) + " is beyond the buffer's " +
                       std::to_string(buffer->length()) + " bytes.");
    // The binding covers the bytes after the offset: a 1000-byte buffer at offset 40 binds 960
    // bytes.
    vertexBuffers_[index] = {static_cast<const char*>(buffer->contents()) + offset, buffer->length() - offset};
}

void RenderCommandEncoder::setFragmentTexture(const Texture* texture, int index) {
    checkBindingIndex(index, kMaxTextureBindings, "Fragment texture");
    if (texture) texture->requireReadable("sample");
    fragmentArgs_.textures[index] = texture ? texture->binding() : TextureBinding{};
}

void RenderCommandEncoder::drawIndexedPrimitives(PrimitiveType, uint64_t indexCount, IndexType indexType,
                                                 const Buffer& indexBuffer, size_t indexBufferOffset) {
    if (ended_) throw GpuError("Draw on a render encoder that has ended.");
    // A second draw would start from a tile reset to the clear depth, not from the first draw's
    // depth.
    if (drawn_ && depthInTileOnly())
        throw GpuError("A render pass with a memoryless depth attachment takes one draw: its depth is not kept between "
                       "draws.");
    if (!pipeline_) throw GpuError("Draw without a render pipeline state.");
    const RenderPipelineDescriptor& pipeline = pipeline_->descriptor();
    const RenderFunction& vertexFunction = *pipeline.vertexFunction;
    const RenderFunction& fragmentFunction = *pipeline.fragmentFunction;

    const size_t indexBytes = indexSize(indexType);
    // The offset is tested before the subtraction, so length - offset cannot wrap. For a 100-byte
    // buffer with uint16 indices at offset 10, at most (100 - 10) / 2 = 45 indices fit.
    if (indexBufferOffset % indexBytes != 0 || indexBufferOffset > indexBuffer.length() ||
        indexCount > (indexBuffer.length() - indexBufferOffset) / indexBytes)
        throw GpuError("The index buffer holds fewer than " + std::to_string(indexCount) + " indices at offset " +
                       std::to_string(indexBufferOffset) + ".");

    VertexArguments vertexArgs;
    std::copy(std::begin(vertexBuffers_), std::end(vertexBuffers_), vertexArgs.buffers);
    // Starts at UINT32_MAX so the smallest attribute buffer sets the bound; with no attributes it
    // stays UINT32_MAX.
    uint64_t vertexCount = UINT32_MAX;
    for (int i = 0; i < kMaxVertexAttributes; ++i) {
        const VertexAttributeDescriptor& attribute = pipeline.vertexDescriptor.attributes[i];
        if (attribute.format == VertexFormat::invalid) continue;
        const BufferBinding& buffer = vertexBuffers_[attribute.bufferIndex];
        const size_t stride = pipeline.vertexDescriptor.layouts[attribute.bufferIndex].stride;
        if (!buffer.data)
            throw GpuError("Vertex function '" + vertexFunction.name() + "': vertex buffer " +
                           std::to_string(attribute.bufferIndex) + " is not bound.");
        // For example, a 96-byte binding with stride 12 holds 8 vertices.
        vertexCount = std::min<uint64_t>(vertexCount, buffer.length / stride);
        vertexArgs.attributes[i] = {static_cast<const unsigned char*>(buffer.data) + attribute.offset, stride,
                                    attribute.format};
    }
    vertexArgs.vertexCount = static_cast<uint32_t>(vertexCount);
    // The functions' own checks run before any vertex is read; a non-null result is the message to
    // throw.
    if (const char* problem = vertexFunction.entry().vertexCheck(vertexArgs))
        throw GpuError("Vertex function '" + vertexFunction.name() + "': " + problem);
    if (const char* problem = fragmentFunction.entry().fragmentCheck(fragmentArgs_))
        throw GpuError("Fragment function '" + fragmentFunction.name() + "': " + problem);

    const void* indices = static_cast<const char*>(indexBuffer.contents()) + indexBufferOffset;
    const uint64_t largest = indexCount == 0 ? 0
                             : indexType == IndexType::uint16
                                 ? largestIndex(static_cast<const uint16_t*>(indices), indexCount)
                                 : largestIndex(static_cast<const uint32_t*>(indices), indexCount);
    // With 8 vertices, index 7 is the last one allowed and index 8 throws.
    if (indexCount > 0 && largest >= vertexCount)
        throw GpuError("Index " + std::to_string(largest) + " is beyond the " + std::to_string(vertexCount) +
                       " vertices of the vertex buffers.");

    detail::Rasteriser& rasteriser = detail::threadRasteriser();
    std::vector<VertexOutput>& transformed = rasteriser.vertexScratch();
    // Every vertex from 0 to the largest index is transformed, whether or not it is referenced.
    // The scratch grows but never shrinks, so later draws on this thread reuse it.
    const uint64_t used = indexCount == 0 ? 0 : largest + 1;
    if (transformed.size() < used) transformed.resize(used);
    if (used > 0) vertexFunction.entry().vertex(vertexArgs, 0, static_cast<uint32_t>(used), transformed.data());

    Texture& colour = *pass_.colorAttachment.texture;
    const auto width = static_cast<uint32_t>(colour.width()), height = static_cast<uint32_t>(colour.height());
    // The fragment function's count decides how many varyings are interpolated.
    const uint32_t varyings = fragmentFunction.entry().varyingCount;
    if (indexType == IndexType::uint16)
        rasteriser.setup(transformed.data(), static_cast<const uint16_t*>(indices), indexCount, width, height,
                         cullMode_, varyings);
    else
        rasteriser.setup(transformed.data(), static_cast<const uint32_t*>(indices), indexCount, width, height,
                         cullMode_, varyings);

    detail::RasterTargets targets{&colour, pass_.depthAttachment.texture.get()};
    // Only the first draw clears. clearPending_ is false afterwards, so later draws start from
    // what earlier ones wrote.
    targets.clearColour = clearPending_ && pass_.colorAttachment.loadAction == LoadAction::clear;
    targets.clearColourValue = static_cast<float>(pass_.colorAttachment.clearColor[0]);
    targets.clearDepth = clearPending_ && pass_.depthAttachment.loadAction == LoadAction::clear;
    targets.clearDepthValue = static_cast<float>(pass_.depthAttachment.clearDepth);
    targets.depthInTileOnly = depthInTileOnly();
    clearPending_ = false;
    drawn_ = true;
    fragmentArgs_.plainVariants = plainKernels();
    // The state holds a pointer to fragmentArgs_, so the draw sees the bindings as they stand at
    // this call.
    detail::RasterState state{depthStencil_, cullMode_, fragmentFunction.entry().fragment, &fragmentArgs_, varyings};
    rasteriser.draw(targets, state);
}

void RenderCommandEncoder::clearPendingTargets() {
    // Runs at most once, and does nothing after a draw has done the clears.
    if (!clearPending_) return;
    clearPending_ = false;
    if (pass_.colorAttachment.loadAction == LoadAction::clear)
        fillRows(*pass_.colorAttachment.texture, static_cast<float>(pass_.colorAttachment.clearColor[0]));
    // A memoryless depth target has no rows to fill, since its depth exists only in the tile.
    if (pass_.depthAttachment.texture && !depthInTileOnly() && pass_.depthAttachment.loadAction == LoadAction::clear)
        fillRows(*pass_.depthAttachment.texture, static_cast<float>(pass_.depthAttachment.clearDepth));
}

bool RenderCommandEncoder::depthInTileOnly() const {
    const TexturePtr& depth = pass_.depthAttachment.texture;
    return depth && depth->storageMode() == StorageMode::memoryless;
}

// Applies any clears still pending; after this, a draw throws.
void RenderCommandEncoder::endEncoding() {
    clearPendingTargets();
    ended_ = true;
}

} // namespace gpu

#pragma once
// Draws indexed triangles into a render pass's targets with our rasteriser. Like the compute
// encoders, the work runs as it is encoded; the pass's clears are done by the first draw,
// band by band, so that a band's rows are cleared and drawn while they are in cache.
#include <memory>

#include "gpu/Buffer.h"
#include "gpu/DepthStencilState.h"
#include "gpu/Mesh.h"
#include "gpu/RenderAbi.h"
#include "gpu/RenderPassDescriptor.h"
#include "gpu/RenderPipelineState.h"

namespace gpu {

enum class CullMode { none, front, back };

class RenderCommandEncoder {
public:
    // Throws GpuError when the pass's targets are missing or differ in size, the colour target is
    // memoryless, or a memoryless depth target would be loaded or stored. A memoryless depth
    // target is kept only in the rasteriser's tiles, cleared at the start of the pass, so such a
    // pass takes a single draw.
    explicit RenderCommandEncoder(const RenderPassDescriptor& pass);
    ~RenderCommandEncoder();
    RenderCommandEncoder(const RenderCommandEncoder&) = delete;
    RenderCommandEncoder& operator=(const RenderCommandEncoder&) = delete;

    void setRenderPipelineState(const RenderPipelineState& state) { pipeline_ = &state; }
    void setDepthStencilState(const DepthStencilState& state) { depthStencil_ = state.descriptor(); }
    // Triangles are drawn whichever way they wind unless culled; nothing is culled by default.
    void setCullMode(CullMode mode) { cullMode_ = mode; }
    // The bytes are copied (at most 256).
    void setVertexBytes(const void* bytes, size_t length, int index);
    void setFragmentBytes(const void* bytes, size_t length, int index);
    void setVertexBuffer(const Buffer* buffer, size_t offset, int index);
    void setFragmentTexture(const Texture* texture, int index);
    // Draws indexCount / 3 triangles of the pipeline's vertices; checks the bindings first.
    void drawIndexedPrimitives(PrimitiveType type, uint64_t indexCount, IndexType indexType, const Buffer& indexBuffer,
                               size_t indexBufferOffset);
    void endEncoding();

private:
    void clearPendingTargets();
    bool depthInTileOnly() const;

    static constexpr size_t kMaxInlineBytes = 256;
    using InlineBytes = unsigned char[kMaxBufferBindings][kMaxInlineBytes];
    static void copyBytes(InlineBytes& store, BufferBinding* bindings, const void* bytes, size_t length, int index);

    RenderPassDescriptor pass_;
    const RenderPipelineState* pipeline_ = nullptr;
    DepthStencilDescriptor depthStencil_{};
    CullMode cullMode_ = CullMode::none;
    BufferBinding vertexBuffers_[kMaxBufferBindings]{};
    InlineBytes vertexBytes_{};
    InlineBytes fragmentBytes_{};
    FragmentArguments fragmentArgs_{};
    bool clearPending_ = true;
    bool drawn_ = false;
    bool ended_ = false;
};

} // namespace gpu

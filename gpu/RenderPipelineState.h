#pragma once
// What a draw runs: a vertex and a fragment function, the attachments' pixel formats and the
// layout of the vertices.
#include <memory>
#include <vector>

#include "gpu/Mesh.h"
#include "gpu/RenderFunction.h"
#include "gpu/Types.h"

namespace gpu {

struct RenderPipelineDescriptor {
    RenderFunctionPtr vertexFunction;
    RenderFunctionPtr fragmentFunction;
    PixelFormat colorAttachmentPixelFormat = PixelFormat::R32Float;
    PixelFormat depthAttachmentPixelFormat = PixelFormat::Depth32Float;
    VertexDescriptor vertexDescriptor;
};

class RenderPipelineState {
public:
    // Throws GpuError saying what does not fit (function kinds, varyings, formats, layout).
    explicit RenderPipelineState(const RenderPipelineDescriptor& descriptor);
    const RenderPipelineDescriptor& descriptor() const { return descriptor_; }

private:
    RenderPipelineDescriptor descriptor_;
};

using RenderPipelineStatePtr = std::shared_ptr<RenderPipelineState>;

} // namespace gpu

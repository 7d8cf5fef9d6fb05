#pragma once
// Renders the frames of one equirectangular or half-equirectangular stream into rectilinear
// viewports: a camera at the centre of a sphere that carries the frame as its texture looks
// in each configured location's direction.
#include <array>
#include <map>
#include <string>
#include <vector>

#include "gpu/DepthStencilState.h"
#include "gpu/Device.h"
#include "gpu/Library.h"
#include "gpu/Mesh.h"
#include "gpu/RenderPassDescriptor.h"
#include "gpu/RenderPipelineState.h"
#include "input/StereoLayout.h"
#include "input/ViewportConfig.h"

// The vertex function's matrices, each 4 x 4 floats column by column; 192 bytes in all.
struct Uniforms {
    std::array<float, 16> modelMatrix{};
    std::array<float, 16> viewMatrix{};
    std::array<float, 16> projectionMatrix{};
};
static_assert(sizeof(Uniforms) == 192);

// Location name -> texture.
using ViewportTextures = std::map<std::string, gpu::TexturePtr>;

class ViewportRender {
public:
    // Builds the mesh for the projection, the pipeline and one colour and one depth target per
    // listed location; the depth targets are memoryless (kept only while a location is drawn). Throws gpu::GpuError when the run cannot go on ("Rectilinear projection
    // not supported", a missing vertex or fragment function, ...).
    ViewportRender(gpu::DevicePtr device, gpu::LibraryPtr library, Projection projection, ViewportConfig config);

    // Draws `frame` (R32Float) into every listed location's colour texture, in list order, and
    // returns them. They are the renderer's own targets, redrawn by the next call: a caller
    // finishes with them first. Throws gpu::GpuError for a location name that is not a
    // ViewportLocation raw value.
    const ViewportTextures& renderViewports(const gpu::Texture& frame);
    // Draws `frame` as seen from one listed location into `target` (R32Float, the viewport
    // size) in place of the location's own texture, which stays untouched and so takes no
    // memory: for callers that finish with a location before they draw the next. Throws
    // gpu::GpuError as renderViewports does, and for a target of another size or format.
    void renderViewport(const std::string& name, const gpu::Texture& frame, const gpu::TexturePtr& target);

    const gpu::DevicePtr& device() const { return device_; }
    const gpu::LibraryPtr& library() const { return library_; }
    const gpu::CommandQueuePtr& commandQueue() const { return commandQueue_; }
    // Without a queue nothing is drawn; the matrices are still computed.
    void setCommandQueue(gpu::CommandQueuePtr queue) { commandQueue_ = std::move(queue); }
    const gpu::RenderPipelineStatePtr& renderPipeline() const { return renderPipeline_; }
    const gpu::DepthStencilStatePtr& depthStencil() const { return depthStencil_; }
    const std::map<std::string, gpu::RenderPassDescriptor>& renderPass() const { return renderPass_; }
    const ViewportTextures& viewportTexture() const { return viewportTexture_; }
    const ViewportTextures& viewportDepthTexture() const { return viewportDepthTexture_; }
    const ViewportConfig& viewportConfig() const { return viewportConfig_; }
    Projection projectionKind() const { return projectionKind_; }
    // The matrices of the location drawn last; all zero before the first call.
    const Uniforms& uniforms() const { return uniforms_; }
    double lonOffset() const { return lon_offset_; }
    const std::vector<gpu::BufferPtr>& vertexBuffers() const { return vertexBuffers_; }
    int64_t indexCount() const { return indexCount_; }
    gpu::IndexType indexType() const { return indexType_; }
    const gpu::BufferPtr& indexBuffer() const { return indexBuffer_; }
    int64_t indexBufferOffset() const { return indexBufferOffset_; }
    const gpu::VertexDescriptor& vertexDescriptor() const { return vertexDescriptor_; }

private:
    void drawLocation(const std::string& name, const gpu::Texture& frame, const gpu::TexturePtr& target);

    gpu::DevicePtr device_;
    gpu::LibraryPtr library_;
    gpu::CommandQueuePtr commandQueue_;
    gpu::RenderPipelineStatePtr renderPipeline_;
    gpu::DepthStencilStatePtr depthStencil_;
    std::map<std::string, gpu::RenderPassDescriptor> renderPass_;
    ViewportTextures viewportTexture_;
    ViewportTextures viewportDepthTexture_;
    ViewportConfig viewportConfig_;
    Projection projectionKind_;
    Uniforms uniforms_{};
    double lon_offset_ = 0.0;
    std::vector<gpu::BufferPtr> vertexBuffers_;
    int64_t indexCount_ = 0;
    gpu::IndexType indexType_ = gpu::IndexType::uint16;
    gpu::BufferPtr indexBuffer_;
    int64_t indexBufferOffset_ = 0;
    gpu::VertexDescriptor vertexDescriptor_;
};

// The camera of a location: view, projection and model matrices for a viewport of the
// configuration's size and field of view, with `lonOffset` degrees added to the yaw.
Uniforms viewportUniforms(ViewportLocation location, double lonOffset, const ViewportConfig& config);

/*
 * Renders viewports of a 360-degree frame. A sphere mesh, or a hemisphere rebuilt from it for
 * half-equirectangular frames, is textured with the frame and drawn from its centre by a camera
 * turned toward each location name, into one R32Float texture per name. The constructor builds the
 * mesh buffers, pipeline, depth state and, for each configured name, a colour texture, a
 * memoryless depth texture and a render pass. renderViewports draws every configured name into its
 * own texture, and renderViewport draws one into a caller's target. Both go through drawLocation,
 * which waits for the GPU, so a texture is complete when the call returns.
 */
#include "input/ViewportRender.h"

#include <cmath>

#include "gpu/RenderCommandEncoder.h"
#include "input/HemisphereMesh.h"

namespace {

// One unit in the last place below the float nearest to pi: with it cos(90 degrees) comes out
// positive, which fixes the up vectors of the Up and Down cameras.
constexpr float kPi = 3.1415925f;
constexpr float kNear = 0.1f;
constexpr float kFar = 1000.0f;
// Vertex slot of the uniforms; the mesh's vertex buffers take slots 0 upward.
constexpr int kUniformsIndex = 11;
// Near 0.1 and far 1000 enclose every point of a unit sphere seen from its centre.
constexpr float kSphereExtent = 1.0f;
constexpr int kSphereSegments = 40;

struct Vector3 {
    float x, y, z;
};

Vector3 operator-(Vector3 a, Vector3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vector3 operator+(Vector3 a, Vector3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
float dot(Vector3 a, Vector3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vector3 cross(Vector3 a, Vector3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
// A zero vector divides by zero here, so callers must pass a non-zero direction.
Vector3 normalize(Vector3 a) {
    const float scale = 1.0f / std::sqrt(dot(a, a));
    return {a.x * scale, a.y * scale, a.z * scale};
}

// Yaw is a double because the longitude offset is added to it before conversion to float.
struct YawPitch {
    double yaw;
    float pitch;
};

YawPitch yawPitch(ViewportLocation location) {
    switch (location) {
    case ViewportLocation::front: return {0.0, 0.0f};
    case ViewportLocation::left: return {90.0, 0.0f};
    case ViewportLocation::right: return {-90.0, 0.0f};
    case ViewportLocation::up: return {0.0, 90.0f};
    case ViewportLocation::down: return {0.0, -90.0f};
    case ViewportLocation::back: return {180.0, 0.0f};
    }
    // Reached only for a value outside the enumerators.
    return {0.0, 0.0f};
}

// Right-handed look-at, columns one after the other.
std::array<float, 16> lookAt(Vector3 eye, Vector3 centre, Vector3 up) {
    const Vector3 z = normalize(eye - centre);
    const Vector3 x = normalize(cross(up, z));
    const Vector3 y = cross(z, x);
    return {x.x, y.x, z.x, 0.0f, x.y, y.y, z.y, 0.0f, x.z, y.z, z.z, 0.0f, -dot(x, eye), -dot(y, eye), -dot(z, eye), 1.0f};
}

// Depth range 0..1, the camera looking along -z; fov across the width.
std::array<float, 16> perspective(double fov, int64_t width, int64_t height) {
    // F is the field of view in half-turns: fov 90 gives F = 0.5 and t = tan(about pi/4), about 1.
    // Then xs is about 1, and ys = xs x 1920/1080, about 1.78.
    const auto F = static_cast<float>(fov / 180.0);
    const float t = std::tan(F * kPi * 0.5f);
    const float xs = 1.0f / t;
    const float ys = xs * (static_cast<float>(width) / static_cast<float>(height));
    // Depth maps z = -near to 0 and z = -far to 1: at -near the numerator is -near x far + near x
    // far = 0, and at -far clip z equals w = far.
    return {xs,   0.0f, 0.0f, 0.0f, 0.0f, ys, 0.0f, 0.0f, 0.0f, 0.0f, kFar / (kNear - kFar), -1.0f,
            0.0f, 0.0f, kNear * kFar / (kNear - kFar), 0.0f};
}

gpu::Mesh meshFor(Projection projection) {
    gpu::Mesh sphere = gpu::makeSphereMesh(kSphereExtent, kSphereSegments, kSphereSegments, true);
    // The constructor has already rejected rectilinear, so any non-equirectangular projection here
    // is half-equirectangular.
    return projection == Projection::equirectangular ? sphere : rebuildHemisphere(sphere);
}

} // namespace

Uniforms viewportUniforms(ViewportLocation location, double lonOffset, const ViewportConfig& config) {
    const YawPitch angles = yawPitch(location);
    // Front with the equirectangular offset 90 gives Y = 90 degrees and d of about (-1, 0, 0);
    // with no offset, front would look along -z.
    const float Y = static_cast<float>(angles.yaw + lonOffset) / 180.0f * kPi;
    const float P = angles.pitch / 180.0f * kPi;
    const float sY = std::sin(Y), cY = std::cos(Y), sP = std::sin(P), cP = std::cos(P);
    const Vector3 d{-(sY * cP), sP, -(cY * cP)};
    const Vector3 eye{0.0f, 0.0f, 0.0f};
    const Vector3 worldUp{0.0f, 1.0f, 0.0f};
    const Vector3 f = normalize(d - eye);
    // For Up and Down, f is nearly parallel to worldUp; the slightly short kPi keeps this cross
    // product non-zero, so normalize has something to scale.
    const Vector3 s = normalize(cross(worldUp, f));
    const Vector3 u = cross(f, s);

    Uniforms uniforms;
    // The sphere sits at the origin at its own scale, so the model matrix is the identity.
    uniforms.modelMatrix = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    uniforms.viewMatrix = lookAt(eye, eye + d, u);
    uniforms.projectionMatrix = perspective(config.fov, config.viewportWidth, config.viewportHeight);
    return uniforms;
}

ViewportRender::ViewportRender(gpu::DevicePtr device, gpu::LibraryPtr library, Projection projection,
                               ViewportConfig config)
    : device_(std::move(device)), library_(std::move(library)), viewportConfig_(std::move(config)),
      projectionKind_(projection) {
    commandQueue_ = device_->newCommandQueue();
    if (projection == Projection::rectilinear) throw gpu::GpuError("Rectilinear projection not supported");
    const gpu::Mesh mesh = meshFor(projection);
    vertexDescriptor_ = mesh.vertexDescriptor;
    // This offset is added to each location's yaw in viewportUniforms.
    lon_offset_ = projection == Projection::equirectangular ? 90.0 : 180.0;

    vertexBuffers_ = mesh.vertexBuffers;
    // Only the first submesh is drawn.
    const gpu::Submesh& submesh = mesh.submeshes.front();
    indexCount_ = static_cast<int64_t>(submesh.indexCount);
    indexType_ = submesh.indexType;
    indexBuffer_ = submesh.indexBuffer;
    indexBufferOffset_ = static_cast<int64_t>(submesh.indexBufferOffset);

    gpu::RenderPipelineDescriptor pipeline;
    pipeline.vertexFunction = library_->newRenderFunctionWithName("vertex_main_ERP");
    pipeline.fragmentFunction = library_->newRenderFunctionWithName("fragment_main");
    pipeline.colorAttachmentPixelFormat = gpu::PixelFormat::R32Float;
    pipeline.depthAttachmentPixelFormat = gpu::PixelFormat::Depth32Float;
    pipeline.vertexDescriptor = vertexDescriptor_;
    renderPipeline_ = std::make_shared<gpu::RenderPipelineState>(pipeline);

    // Depth test less with depth writes on, against a depth cleared to 1.0 in each pass.
    depthStencil_ = std::make_shared<gpu::DepthStencilState>(
        gpu::DepthStencilDescriptor{gpu::CompareFunction::less, true});

    const auto width = static_cast<uint64_t>(viewportConfig_.viewportWidth);
    const auto height = static_cast<uint64_t>(viewportConfig_.viewportHeight);
    // Rejects zero or negative sizes before any texture is made.
    if (viewportConfig_.viewportWidth <= 0 || viewportConfig_.viewportHeight <= 0)
        throw gpu::GpuError("Cannot make viewport textures of " + std::to_string(viewportConfig_.viewportWidth) +
                            "x" + std::to_string(viewportConfig_.viewportHeight) + " pixels.");
    // A name listed twice keeps only one texture and pass, and renderViewports draws into it
    // twice.
    for (const std::string& name : viewportConfig_.location) {
        gpu::TexturePtr colour = device_->newTexture(gpu::PixelFormat::R32Float, width, height);
        // Depth matters only while a viewport is drawn: it stays in the rasteriser's tiles.
        gpu::TexturePtr depth =
            device_->newTexture(gpu::PixelFormat::Depth32Float, width, height, gpu::StorageMode::memoryless);
        viewportTexture_[name] = colour;
        viewportDepthTexture_[name] = depth;
        gpu::RenderPassDescriptor pass;
        // Colour is cleared to zero and stored; depth is cleared to far (1.0) and discarded after
        // the pass.
        pass.colorAttachment = {colour, gpu::LoadAction::clear, gpu::StoreAction::store, {0.0, 0.0, 0.0, 0.0}};
        pass.depthAttachment = {depth, gpu::LoadAction::clear, gpu::StoreAction::dontCare, 1.0};
        renderPass_[name] = pass;
    }
}

// The returned textures are drawn over by the next call.
const ViewportTextures& ViewportRender::renderViewports(const gpu::Texture& frame) {
    for (const std::string& name : viewportConfig_.location) {
        const auto texture = viewportTexture_.find(name);
        drawLocation(name, frame, texture == viewportTexture_.end() ? nullptr : texture->second);
    }
    return viewportTexture_;
}

void ViewportRender::renderViewport(const std::string& name, const gpu::Texture& frame, const gpu::TexturePtr& target) {
    if (!target || target->pixelFormat() != gpu::PixelFormat::R32Float ||
        static_cast<int64_t>(target->width()) != viewportConfig_.viewportWidth ||
        static_cast<int64_t>(target->height()) != viewportConfig_.viewportHeight)
        throw gpu::GpuError("A viewport target must be an R32Float texture of " +
                            std::to_string(viewportConfig_.viewportWidth) + "x" +
                            std::to_string(viewportConfig_.viewportHeight) + " pixels.");
    drawLocation(name, frame, target);
}

void ViewportRender::drawLocation(const std::string& name, const gpu::Texture& frame, const gpu::TexturePtr& target) {
    const std::optional<ViewportLocation> location = fromRawValue<ViewportLocation>(name);
    if (!location) throw gpu::GpuError("Unknown viewport location '" + name + "'.");
    // Only names configured at construction have a pass, so a valid location missing from the
    // config still throws here.
    const auto pass = renderPass_.find(name);
    if (pass == renderPass_.end() || !target)
        throw gpu::GpuError("No render targets for viewport location '" + name + "'.");
    if (!renderPipeline_ || !indexBuffer_) throw gpu::GpuError("The viewport renderer has no pipeline or mesh.");
    // A copy, so the stored pass keeps its own colour texture when the caller gives another
    // target.
    gpu::RenderPassDescriptor targetPass = pass->second;
    targetPass.colorAttachment.texture = target;

    gpu::CommandBufferPtr commandBuffer = commandQueue_ ? commandQueue_->commandBuffer() : nullptr;
    std::unique_ptr<gpu::RenderCommandEncoder> encoder =
        commandBuffer ? commandBuffer->renderCommandEncoder(targetPass) : nullptr;
    uniforms_ = viewportUniforms(*location, lon_offset_, viewportConfig_);
    // Without a command queue or encoder nothing is drawn, but uniforms_ has already been updated.
    if (!encoder) return;

    encoder->setDepthStencilState(*depthStencil_);
    encoder->setRenderPipelineState(*renderPipeline_);
    encoder->setCullMode(gpu::CullMode::none);
    encoder->setVertexBytes(&uniforms_, sizeof uniforms_, kUniformsIndex);
    for (size_t i = 0; i < vertexBuffers_.size(); ++i)
        encoder->setVertexBuffer(vertexBuffers_[i].get(), 0, static_cast<int>(i));
    encoder->setFragmentTexture(&frame, 0);
    // A half-equirectangular frame ends at its left and right edges instead of closing.
    const uint32_t clampU = projectionKind_ == Projection::half_equirectangular ? 1 : 0;
    encoder->setFragmentBytes(&clampU, sizeof clampU, 0);
    encoder->drawIndexedPrimitives(gpu::PrimitiveType::triangle, static_cast<uint64_t>(indexCount_), indexType_,
                                   *indexBuffer_, static_cast<size_t>(indexBufferOffset_));
    encoder->endEncoding();
    if (auto blit = commandBuffer->blitCommandEncoder()) {
        blit->synchronizeResource(*target);
        blit->endEncoding();
    }
    commandBuffer->commit();
    // Blocks until the GPU finishes, so the target holds this viewport on return and uniforms_ can
    // be rewritten by the next call.
    commandBuffer->waitUntilCompleted();
}

/*
 * Validates a render pipeline descriptor once, at construction, and keeps a copy of it. The
 * constructor checks function kinds, the varying counts, the single accepted colour and depth
 * formats, and then each vertex attribute against its buffer layout. The first check that fails
 * throws GpuError through refuse, so a RenderPipelineState exists only for a descriptor that
 * passed every check.
 */
#include "gpu/RenderPipelineState.h"

#include <string>

namespace gpu {

namespace {

// Because refuse never returns, code after a failed check can rely on that check having held.
[[noreturn]] void refuse(const std::string& why) { throw GpuError("Cannot make the render pipeline: " + why); }

void checkVertexDescriptor(const VertexDescriptor& descriptor) {
    for (int i = 0; i < kMaxVertexAttributes; ++i) {
        const VertexAttributeDescriptor& attribute = descriptor.attributes[i];
        // Attributes whose format is invalid are empty slots and take no part in any check.
        if (attribute.format == VertexFormat::invalid) continue;
        const std::string name = "vertex attribute " + std::to_string(i);
        // The bounds check must come before the index is used on layouts in the next step.
        if (attribute.bufferIndex < 0 || attribute.bufferIndex >= kMaxVertexBufferBindings)
            refuse(name + " names buffer " + std::to_string(attribute.bufferIndex) + ".");
        const size_t stride = descriptor.layouts[attribute.bufferIndex].stride;
        if (stride == 0) refuse(name + " is in a buffer layout without a stride.");
        if (attribute.offset % sizeof(float) != 0 || stride % sizeof(float) != 0)
            refuse(name + " is not aligned to whole floats.");
        // For example, offset 8 with a two-component format ends at byte 16: a stride of 16
        // passes, and a stride of 12 is refused.
        if (attribute.offset + componentCount(attribute.format) * sizeof(float) > stride)
            refuse(name + " reaches beyond its vertex.");
    }
}

} // namespace

RenderPipelineState::RenderPipelineState(const RenderPipelineDescriptor& descriptor) : descriptor_(descriptor) {
    const RenderFunctionPtr& vertex = descriptor.vertexFunction;
    const RenderFunctionPtr& fragment = descriptor.fragmentFunction;
    if (!vertex || vertex->functionType() != RenderFunctionType::vertex) refuse("it needs a vertex function.");
    if (!fragment || fragment->functionType() != RenderFunctionType::fragment) refuse("it needs a fragment function.");
    // The null and kind checks above run first, so both entry() calls here are made on functions
    // that exist.
    if (fragment->entry().varyingCount > vertex->entry().varyingCount)
        refuse("fragment function '" + fragment->name() + "' reads more values than vertex function '" +
               vertex->name() + "' writes.");
    if (descriptor.colorAttachmentPixelFormat != PixelFormat::R32Float)
        refuse(std::string("colour attachments in ") + pixelFormatName(descriptor.colorAttachmentPixelFormat) +
               " are not supported.");
    if (descriptor.depthAttachmentPixelFormat != PixelFormat::Depth32Float)
        refuse(std::string("depth attachments in ") + pixelFormatName(descriptor.depthAttachmentPixelFormat) +
               " are not supported.");
    checkVertexDescriptor(descriptor.vertexDescriptor);
}

} // namespace gpu

#pragma once
// The targets of a render pass and what happens to them at its start and end.
#include <array>

#include "gpu/Texture.h"

namespace gpu {

enum class LoadAction { dontCare, load, clear };
enum class StoreAction { dontCare, store };

struct RenderPassColorAttachmentDescriptor {
    TexturePtr texture;
    LoadAction loadAction = LoadAction::dontCare;
    StoreAction storeAction = StoreAction::store;
    std::array<double, 4> clearColor{0.0, 0.0, 0.0, 1.0};  // red, green, blue, alpha
};

struct RenderPassDepthAttachmentDescriptor {
    TexturePtr texture;
    LoadAction loadAction = LoadAction::dontCare;
    StoreAction storeAction = StoreAction::dontCare;
    double clearDepth = 1.0;
};

struct RenderPassDescriptor {
    RenderPassColorAttachmentDescriptor colorAttachment;  // attachment 0, the only one
    RenderPassDepthAttachmentDescriptor depthAttachment;
};

} // namespace gpu

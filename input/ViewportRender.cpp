#include "input/ViewportRender.h"

ViewportRender::ViewportRender(gpu::DevicePtr device, gpu::LibraryPtr library, Projection projection,
                               ViewportConfig config)
    : device_(std::move(device)), library_(std::move(library)), viewportConfig_(std::move(config)),
      projectionKind_(projection) {
    if (projection == Projection::rectilinear) throw gpu::GpuError("Rectilinear projection not supported");
    commandQueue_ = device_->newCommandQueue();
    lon_offset_ = projection == Projection::equirectangular ? 90.0 : 180.0;
    for (const std::string& name : viewportConfig_.location) {
        const auto width = static_cast<uint64_t>(viewportConfig_.viewportWidth);
        const auto height = static_cast<uint64_t>(viewportConfig_.viewportHeight);
        viewportTexture_[name] = device_->newTexture(gpu::PixelFormat::R32Float, width, height);
        viewportDepthTexture_[name] = device_->newTexture(gpu::PixelFormat::Depth32Float, width, height);
    }
}

const ViewportTextures& ViewportRender::renderViewports(const gpu::Texture&) { return viewportTexture_; }

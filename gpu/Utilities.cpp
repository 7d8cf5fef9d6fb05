/*
 * Helpers built on textures and command queues: sizing a dispatch over rows, allocating a float
 * buffer for a texture region and reading into it, and a blocking texture copy. A region left
 * empty means the whole texture.
 */
#include "gpu/Utilities.h"

#include <string>

namespace gpu {

namespace {

Region regionOrWhole(const Texture& texture, const std::optional<Region>& region) {
    return region ? *region : Region::whole(texture.width(), texture.height());
}

// Uses the same overflow-free bounds test as Texture::checkRegion, but without a mipmap level.
void checkInside(const Texture& texture, const Region& r) {
    const bool inside = r.origin.z == 0 && r.size.depth == 1 && r.origin.x <= texture.width() &&
                        r.size.width <= texture.width() - r.origin.x && r.origin.y <= texture.height() &&
                        r.size.height <= texture.height() - r.origin.y;
    if (!inside)
        throw GpuError("Region at (" + std::to_string(r.origin.x) + ", " + std::to_string(r.origin.y) + ") of size " +
                       std::to_string(r.size.width) + "x" + std::to_string(r.size.height) + " lies outside the " +
                       std::to_string(texture.width()) + "x" + std::to_string(texture.height()) + " texture.");
}

void checkComponents(int64_t components) {
    if (components < 1 || components > 4)
        throw GpuError("Components per pixel must be 1 to 4, not " + std::to_string(components) + ".");
}

} // namespace

Threadgroups threadgroups(int64_t width, int64_t height, const ComputePipelineState& pipeline) {
    if (width < 0 || height < 0)
        throw GpuError("Cannot size a dispatch for a " + std::to_string(width) + "x" + std::to_string(height) + " grid.");
    const uint64_t w = pipeline.maxTotalThreadsPerThreadgroup();
    if (w == 0) throw GpuError("Kernel '" + pipeline.function().name() + "' allows no threads per threadgroup.");
    const uint64_t uw = static_cast<uint64_t>(width);
    // One threadgroup row per grid row, each w threads wide, and ceil(width / w) groups across.
    // Width 1000 with w = 256 gives 4 × height groups of 256x1x1 threads, and width 0 gives none.
    return {{(uw + w - 1) / w, static_cast<uint64_t>(height), 1}, {w, 1, 1}};
}

std::unique_ptr<float[]> allocateTextureBuffer(const Texture& texture, std::optional<Region> region,
                                               int64_t components) {
    checkComponents(components);
    const Region r = regionOrWhole(texture, region);
    // Checking the region before allocating means an out-of-bounds region never sizes a buffer.
    checkInside(texture, r);
    // Zero-filled rather than undefined, so a read of a smaller region leaves no garbage.
    return std::make_unique<float[]>(r.size.width * static_cast<uint64_t>(components) * r.size.height);
}

void readTexture(float* buffer, std::optional<Region> region, uint64_t mipmapLevel, int64_t components,
                 const Texture& texture) {
    checkComponents(components);
    // Depth32Float also passes this test, since its pixels are 4 bytes.
    if (bytesPerPixel(texture.pixelFormat()) != sizeof(float))
        throw GpuError(std::string("Cannot read a ") + pixelFormatName(texture.pixelFormat()) +
                       " texture into a float buffer.");
    const Region r = regionOrWhole(texture, region);
    // Buffer rows are width × components floats apart. getBytes copies width pixels into each row,
    // so with more than one component the rest of each row keeps its zeros.
    texture.getBytes(buffer, sizeof(float) * r.size.width * static_cast<size_t>(components), r, mipmapLevel);
}

// Copies the region to the destination's origin, then commits and waits, so the copy has completed
// when this returns.
void copyTexture(CommandQueue& queue, const Texture& source, Texture& destination, const Region& region) {
    CommandBufferPtr commandBuffer = queue.commandBuffer();
    std::unique_ptr<BlitCommandEncoder> blit = commandBuffer->blitCommandEncoder();
    blit->copyFromTexture(source, region.origin, region.size, destination, {0, 0, 0});
    blit->endEncoding();
    commandBuffer->commit();
    commandBuffer->waitUntilCompleted();
}

} // namespace gpu

/*
 * Copies a rectangle between two textures of the same pixel format with plain memory copies, whole
 * rows at a time, over bands of worker threads. Work recorded on a fused command buffer is run
 * first. The region is checked against both textures, and a copy onto an overlapping part of the
 * same texture is rejected.
 */
#include <cstring>
#include <string>

#include "gpu/Device.h"
#include "gpu/Parallel.h"
#include "gpu/TextureTraffic.h"

namespace gpu {

void BlitCommandEncoder::copyFromTexture(const Texture& source, const Origin& sourceOrigin, const Size& sourceSize,
                                         Texture& destination, const Origin& destinationOrigin) {
    source.requireReadable("blit");
    destination.requireReadable("blit");
    // Pending fused stages must finish first: the copy touches texture memory directly, so it
    // would otherwise read rows that are not yet written or be overwritten later.
    if (commandBuffer_) commandBuffer_->runRecorded();
    if (source.pixelFormat() != destination.pixelFormat())
        throw GpuError(std::string("Cannot copy a ") + pixelFormatName(source.pixelFormat()) + " texture into a " +
                       pixelFormatName(destination.pixelFormat()) + " texture.");
    auto check = [](const Texture& t, const Origin& o, const Size& s, const char* side) {
        // Bounds are tested as differences after o.x <= width, so no sum can overflow. For
        // example, a 100-wide texture accepts origin 90 with width 10 but not with width 11.
        const bool inside = o.z == 0 && s.depth == 1 && o.x <= t.width() && s.width <= t.width() - o.x &&
                            o.y <= t.height() && s.height <= t.height() - o.y;
        if (!inside)
            throw GpuError(std::string("Copy region at (") + std::to_string(o.x) + ", " + std::to_string(o.y) + ", " +
                           std::to_string(o.z) + ") of size " + std::to_string(s.width) + "x" +
                           std::to_string(s.height) + "x" + std::to_string(s.depth) + " lies outside the " + side +
                           " texture of " + std::to_string(t.width()) + "x" + std::to_string(t.height()) + ".");
    };
    check(source, sourceOrigin, sourceSize, "source");
    // The destination is checked with the source size because both regions have the same extent.
    check(destination, destinationOrigin, sourceSize, "destination");
    // An empty region returns only after the checks, so an out-of-range origin still throws.
    if (sourceSize.width == 0 || sourceSize.height == 0) return;

    const size_t bpp = bytesPerPixel(source.pixelFormat());
    const size_t rowBytes = sourceSize.width * bpp;
    // Overlap matters only within one texture, because memcpy on overlapping bytes is undefined;
    // disjoint regions of the same texture are allowed.
    if (&source == &destination) {
        const bool overlap = sourceOrigin.x < destinationOrigin.x + sourceSize.width &&
                             destinationOrigin.x < sourceOrigin.x + sourceSize.width &&
                             sourceOrigin.y < destinationOrigin.y + sourceSize.height &&
                             destinationOrigin.y < sourceOrigin.y + sourceSize.height;
        if (overlap) throw GpuError("Cannot copy a texture region onto an overlapping region of itself.");
    }
    detail::countTextureTraffic(rowBytes * sourceSize.height, rowBytes * sourceSize.height);
    // Each band copies whole rows, so no two bands write the same destination row.
    detail::forEachBand(sourceSize.height, rowBytes / 4, [&](uint64_t begin, uint64_t end) {
        for (uint64_t y = begin; y < end; ++y)
            std::memcpy(destination.row<char>(destinationOrigin.y + y) + destinationOrigin.x * bpp,
                        source.row<char>(sourceOrigin.y + y) + sourceOrigin.x * bpp, rowBytes);
    });
}

} // namespace gpu

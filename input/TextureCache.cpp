/*
 * Keeps a ring of sixteen recent plane wraps and returns a matching one before making a new view.
 */
#include "input/TextureCache.h"

gpu::TexturePtr TextureCache::textureFromPlane(const PlaneView& plane, gpu::PixelFormat format, uint64_t width,
                                               uint64_t height, int& status) {
    const uint64_t bytesPerPixel = gpu::bytesPerPixel(format);
    // rowPitch is in bytes; dividing by the sample size counts samples per row, e.g. 3840 bytes of
    // R16Unorm hold 1920.
    if (plane.data == nullptr || width == 0 || height == 0 || plane.width < width || plane.height < height ||
        plane.rowPitch / bytesPerPixel < width) {
        status = kInvalidPlane;
        return nullptr;
    }
    for (const Entry& entry : entries_) {
        if (entry.texture && entry.data == plane.data && entry.rowPitch == plane.rowPitch && entry.width == width &&
            entry.height == height && entry.format == format) {
            status = kSuccess;
            return entry.texture;
        }
    }
    // Overwriting the slot drops its texture reference, so the oldest wrap goes.
    Entry& slot = entries_[next_];
    next_ = (next_ + 1) % entries_.size();
    slot = {plane.data, plane.rowPitch, width, height, format,
            gpu::Texture::wrap(format, width, height, plane.data, plane.rowPitch)};
    status = kSuccess;
    return slot.texture;
}

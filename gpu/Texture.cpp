/*
 * Makes, wraps and views 2-D textures, and copies between host memory and their pixels. make pads
 * each row to 64 bytes. It then either reserves inaccessible address space, for a memoryless
 * texture under fused execution, or allocates zeroed PlaneMemory whose size is added to the
 * live-storage count and taken off again in the destructor. wrap and viewOf point at an existing
 * plane instead of owning one, and a view holds its texture alive. getBytes and replaceRegion
 * check that the texture is readable, then the region, then the row size, before copying row by
 * row.
 */
#include "gpu/Texture.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <string>

#include <sys/mman.h>

#include "gpu/ExecutionMode.h"
#include "gpu/TextureTraffic.h"

namespace gpu {

namespace {

constexpr size_t kRowAlignment = 64;
// Far beyond any frame; keeps every size product well inside 64 bits.
constexpr uint64_t kMaxDimension = 1u << 20;

std::string describe(PixelFormat format, uint64_t width, uint64_t height) {
    return std::to_string(width) + "x" + std::to_string(height) + " " + pixelFormatName(format);
}

void checkFormat(PixelFormat format) {
    if (bytesPerPixel(format) == 0) throw GpuError("Unknown texture pixel format.");
}

void checkSize(PixelFormat format, uint64_t width, uint64_t height) {
    if (width == 0 || height == 0 || width > kMaxDimension || height > kMaxDimension)
        throw GpuError("Cannot make a " + describe(format, width, height) + " texture.");
}

} // namespace

std::shared_ptr<Texture> Texture::make(PixelFormat format, uint64_t width, uint64_t height, StorageMode mode) {
    checkFormat(format);
    checkSize(format, width, height);
    // Rounds the row bytes up to a multiple of 64. Width 100 in R8Unorm gives 100 bytes and a
    // pitch of 128, while width 16 in R32Float gives exactly 64. With dimensions at most 2^20, the
    // total is at most about 2^42 bytes.
    const size_t pitch = (width * bytesPerPixel(format) + kRowAlignment - 1) / kRowAlignment * kRowAlignment;
    const size_t bytes = pitch * height;
    // Memoryless outside fused execution falls through and gets real storage. mode_ still records
    // memoryless, so requireReadable refuses it anyway.
    if (mode == StorageMode::memoryless && fusedExecution()) {
        // Address space only, never touchable: it gives the texture an identity in bindings,
        // and a stray access faults instead of reading another texture.
        void* reserved = ::mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (reserved == MAP_FAILED) throw GpuError("Out of address space for a " + describe(format, width, height) + " texture.");
        // There is no storage_ here: reservedBytes_ is what makes the destructor unmap the
        // reservation.
        auto texture = std::shared_ptr<Texture>(new Texture(format, width, height, reserved, pitch, true));
        texture->reservedBytes_ = bytes;
        texture->mode_ = mode;
        // This is the only path that makes a texture without storage.
        texture->hasStorage_ = false;
        return texture;
    }
    PlaneMemory storage;
    try {
        // An allocation failure is turned into a GpuError that names the texture.
        storage = PlaneMemory::zeroed(bytes);
    } catch (const std::bad_alloc&) {
        throw GpuError("Out of memory for a " + describe(format, width, height) + " texture.");
    }
    auto texture = std::shared_ptr<Texture>(new Texture(format, width, height, storage.data(), pitch, true));
    texture->storage_ = std::move(storage);
    texture->mode_ = mode;
    // Counts storage_.reserved(), the same figure the destructor subtracts.
    detail::countTextureStorage(static_cast<int64_t>(texture->storage_.reserved()));
    return texture;
}

std::shared_ptr<Texture> Texture::wrap(PixelFormat format, uint64_t width, uint64_t height, void* data,
                                       size_t rowPitch) {
    checkFormat(format);
    checkSize(format, width, height);
    if (!data) throw GpuError("Cannot wrap a null plane as a " + describe(format, width, height) + " texture.");
    // Only a lower bound is checked: a wider pitch is accepted as given.
    if (rowPitch < width * bytesPerPixel(format))
        throw GpuError("Row pitch " + std::to_string(rowPitch) + " is too small for a " +
                       describe(format, width, height) + " texture.");
    return std::shared_ptr<Texture>(new Texture(format, width, height, data, rowPitch, false));
}

std::shared_ptr<Texture> Texture::viewOf(std::shared_ptr<Texture> texture, const Region& region) {
    if (!texture) throw GpuError("Cannot view a region of no texture.");
    // Memoryless textures cannot be viewed.
    texture->requireReadable("view a region of");
    texture->checkRegion(region, 0);
    // The view keeps the parent's pitch, so view row y is parent row origin.y + y. For origin (3,
    // 2) in R32Float the view starts 12 bytes into parent row 2.
    auto view = wrap(texture->format_, region.size.width, region.size.height,
                     texture->row<char>(region.origin.y) + region.origin.x * bytesPerPixel(texture->format_),
                     texture->rowPitch_);
    // Holding the parent keeps the shared pixels alive as long as the view exists.
    view->viewed_ = std::move(texture);
    return view;
}

Texture::Texture(PixelFormat format, uint64_t width, uint64_t height, void* data, size_t rowPitch, bool owned)
    : format_(format), width_(width), height_(height), data_(data), rowPitch_(rowPitch), owned_(owned) {}

Texture::~Texture() {
    // Balances the count that make added for this texture's storage.
    detail::countTextureStorage(-static_cast<int64_t>(storage_.reserved()));
    // reservedBytes_ is non-zero only for a memoryless texture made under fused execution.
    if (reservedBytes_) ::munmap(data_, reservedBytes_);
}

void Texture::checkRegion(const Region& region, uint64_t mipmapLevel) const {
    const Origin& o = region.origin;
    const Size& s = region.size;
    // Comparing against width_ − o.x, after checking o.x <= width_, avoids overflow. With width
    // 10, o.x 8 and width 3 the test is 3 > 2, which refuses. An empty region exactly at the edge
    // passes.
    const bool inside = mipmapLevel == 0 && o.z == 0 && s.depth == 1 && o.x <= width_ && s.width <= width_ - o.x &&
                        o.y <= height_ && s.height <= height_ - o.y;
    if (!inside)
        throw GpuError("Region at (" + std::to_string(o.x) + ", " + std::to_string(o.y) + ", " + std::to_string(o.z) +
                       ") of size " + std::to_string(s.width) + "x" + std::to_string(s.height) + "x" +
                       std::to_string(s.depth) + ", mipmap level " + std::to_string(mipmapLevel) +
                       ", lies outside the " + describe(format_, width_, height_) + " texture.");
}

static void checkRowBytes(size_t bytesPerRow, uint64_t regionWidth, PixelFormat format, const void* pointer) {
    if (bytesPerRow < regionWidth * bytesPerPixel(format))
        throw GpuError("Bytes per row " + std::to_string(bytesPerRow) + " is less than a row of " +
                       std::to_string(regionWidth) + " " + pixelFormatName(format) + " pixels.");
    if (!pointer) throw GpuError("Null pointer given for texture bytes.");
}

void Texture::requireReadable(const char* use) const {
    if (mode_ == StorageMode::memoryless)
        throw GpuError(std::string("Cannot ") + use + " the memoryless " + describe(format_, width_, height_) +
                       (format_ == PixelFormat::Depth32Float ? " texture: it lives only in the tiles of a render pass."
                                                             : " texture: it holds only the rows of a fused pass."));
}

void Texture::getBytes(void* destination, size_t bytesPerRow, const Region& region, uint64_t mipmapLevel) const {
    requireReadable("read back");
    checkRegion(region, mipmapLevel);
    // Returning here, before checkRowBytes, means an empty region is accepted even with a null
    // pointer.
    if (region.size.width == 0 || region.size.height == 0) return;
    checkRowBytes(bytesPerRow, region.size.width, format_, destination);
    const size_t bpp = bytesPerPixel(format_);
    const size_t rowBytes = region.size.width * bpp;
    for (uint64_t y = 0; y < region.size.height; ++y)
        std::memcpy(static_cast<char*>(destination) + y * bytesPerRow,
                    row<char>(region.origin.y + y) + region.origin.x * bpp, rowBytes);
}

void Texture::replaceRegion(const Region& region, const void* source, size_t bytesPerRow, uint64_t mipmapLevel) {
    requireReadable("write from the host");
    checkRegion(region, mipmapLevel);
    if (region.size.width == 0 || region.size.height == 0) return;
    checkRowBytes(bytesPerRow, region.size.width, format_, source);
    const size_t bpp = bytesPerPixel(format_);
    const size_t rowBytes = region.size.width * bpp;
    for (uint64_t y = 0; y < region.size.height; ++y)
        std::memmove(row<char>(region.origin.y + y) + region.origin.x * bpp,
                     static_cast<const char*>(source) + y * bytesPerRow, rowBytes);
}

// For a memoryless fused texture, data is the inaccessible reservation, so a stray access faults.
TextureBinding Texture::binding() const {
    TextureBinding b;
    b.data = data_;
    b.width = width_;
    b.height = height_;
    b.rowPitch = rowPitch_;
    b.format = format_;
    return b;
}

} // namespace gpu

#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

#include "gpu/KernelAbi.h"
#include "gpu/PlaneMemory.h"
#include "gpu/Types.h"

namespace gpu {

// Where a texture's pixels live. Shared: frame-sized storage the host can read. Memoryless: in
// fused execution only the rows a sweep holds (it cannot be read back, blitted or bound where a
// sweep cannot keep it in rows); run one by one it gets storage, still not readable. A
// memoryless depth target of a render pass lives only in the rasteriser's tiles.
enum class StorageMode { shared, memoryless };

// A 2-D single-channel texture. Made textures own zero-filled storage with rows padded to
// 64 bytes; views wrap a caller's plane (for example a decoded frame) without a copy and
// must not outlive it. Every CPU access is bounds-checked and throws GpuError.
class Texture {
public:
    static std::shared_ptr<Texture> make(PixelFormat format, uint64_t width, uint64_t height,
                                         StorageMode mode = StorageMode::shared);
    static std::shared_ptr<Texture> wrap(PixelFormat format, uint64_t width, uint64_t height,
                                         void* data, size_t rowPitch);
    // A view of `region` of a texture with storage, sharing its pixels and rows; it keeps the
    // texture alive.
    static std::shared_ptr<Texture> viewOf(std::shared_ptr<Texture> texture, const Region& region);
    ~Texture();
    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;

    PixelFormat pixelFormat() const { return format_; }
    uint64_t width() const { return width_; }
    uint64_t height() const { return height_; }
    size_t rowPitch() const { return rowPitch_; }
    bool isView() const { return !owned_; }
    StorageMode storageMode() const { return mode_; }
    // False for a memoryless texture made for fused execution: no pixel has an address.
    bool hasStorage() const { return hasStorage_; }
    // Throws the error for `use` ("read back", "blit") of a memoryless texture.
    void requireReadable(const char* use) const;

    void* data() { return data_; }
    const void* data() const { return data_; }
    template <class T> T* row(uint64_t y) { return reinterpret_cast<T*>(static_cast<char*>(data_) + y * rowPitch_); }
    template <class T> const T* row(uint64_t y) const {
        return reinterpret_cast<const T*>(static_cast<const char*>(data_) + y * rowPitch_);
    }

    // Metal's getBytes/replaceRegion: rows of `bytesPerRow` bytes, region checked against
    // the texture; only mipmap level 0 exists.
    void getBytes(void* destination, size_t bytesPerRow, const Region& region, uint64_t mipmapLevel = 0) const;
    void replaceRegion(const Region& region, const void* source, size_t bytesPerRow, uint64_t mipmapLevel = 0);

    TextureBinding binding() const;

private:
    Texture(PixelFormat format, uint64_t width, uint64_t height, void* data, size_t rowPitch, bool owned);
    void checkRegion(const Region& region, uint64_t mipmapLevel) const;

    PixelFormat format_;
    uint64_t width_, height_;
    void* data_;
    size_t rowPitch_;
    bool owned_;
    PlaneMemory storage_;       // a made texture's pixels
    std::shared_ptr<Texture> viewed_;  // the texture a region view shows
    size_t reservedBytes_ = 0;  // address space of a memoryless texture
    StorageMode mode_ = StorageMode::shared;
    bool hasStorage_ = true;
};

using TexturePtr = std::shared_ptr<Texture>;

} // namespace gpu

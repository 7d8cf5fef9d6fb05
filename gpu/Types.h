#pragma once
// Plain value types of the compute layer: pixel formats, sizes, regions, its error.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace gpu {

enum class PixelFormat : uint32_t { R8Unorm, R16Unorm, R32Float, Depth32Float };

constexpr size_t bytesPerPixel(PixelFormat f) {
    switch (f) {
    case PixelFormat::R8Unorm: return 1;
    case PixelFormat::R16Unorm: return 2;
    case PixelFormat::R32Float:
    case PixelFormat::Depth32Float: return 4;
    }
    return 0;
}

const char* pixelFormatName(PixelFormat f);

struct Size {
    uint64_t width = 0, height = 0, depth = 1;
    bool operator==(const Size&) const = default;
};

struct Origin {
    uint64_t x = 0, y = 0, z = 0;
    bool operator==(const Origin&) const = default;
};

struct Region {
    Origin origin;
    Size size;
    static Region whole(uint64_t width, uint64_t height) { return {{0, 0, 0}, {width, height, 1}}; }
};

// A GPU object that cannot be made or used (missing function, bad size, out-of-bounds
// region): the run cannot go on. main prints "Error: <what>" and exits 1.
class GpuError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Throws GpuError when a binding index of an encoder lies outside 0 .. count - 1.
void checkBindingIndex(int index, int count, const char* what);

} // namespace gpu

#include "gpu/Types.h"

namespace gpu {

const char* pixelFormatName(PixelFormat f) {
    switch (f) {
    case PixelFormat::R8Unorm: return "R8Unorm";
    case PixelFormat::R16Unorm: return "R16Unorm";
    case PixelFormat::R32Float: return "R32Float";
    case PixelFormat::Depth32Float: return "Depth32Float";
    }
    return "unknown";
}

} // namespace gpu

/*
 * Names pixel formats for messages and checks encoder binding indices against their count.
 */
#include "gpu/Types.h"

#include <string>

namespace gpu {

const char* pixelFormatName(PixelFormat f) {
    switch (f) {
    case PixelFormat::R8Unorm: return "R8Unorm";
    case PixelFormat::R16Unorm: return "R16Unorm";
    case PixelFormat::R32Float: return "R32Float";
    case PixelFormat::Depth32Float: return "Depth32Float";
    }
    // A value matching no enumerator leaves the switch and is named "unknown".
    return "unknown";
}

void checkBindingIndex(int index, int count, const char* what) {
    // When count is 0, every index is refused and the message reads "0..-1".
    if (index < 0 || index >= count)
        throw GpuError(std::string(what) + " index " + std::to_string(index) + " is outside 0.." +
                       std::to_string(count - 1) + ".");
}

} // namespace gpu

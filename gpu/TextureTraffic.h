#pragma once
// What compute work costs in memory, counted by the layer for benchmarks: bytes of stored
// textures read and written (a dispatch counts each bound texture once per declared access, a
// primitive its source and destination), and bytes of texture storage alive and at most.
#include <cstdint>

namespace gpu {

struct TextureTraffic {
    uint64_t bytesRead = 0, bytesWritten = 0;
};

// Since the program started; differences between two calls give the traffic of the work between.
TextureTraffic textureTraffic();
uint64_t liveTextureBytes();

namespace detail {
void countTextureTraffic(uint64_t bytesRead, uint64_t bytesWritten);
void countTextureStorage(int64_t bytes);
} // namespace detail

} // namespace gpu

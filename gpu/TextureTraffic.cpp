/*
 * Keeps process-wide atomic totals of texture bytes read and written and of live storage. The
 * operations are relaxed: each counter is exact on its own, but two counters loaded in one call
 * are not read at a single instant.
 */
#include "gpu/TextureTraffic.h"

#include <atomic>

namespace gpu {

namespace {

std::atomic<uint64_t> bytesRead{0}, bytesWritten{0};
std::atomic<int64_t> storage{0};

} // namespace

TextureTraffic textureTraffic() {
    return {bytesRead.load(std::memory_order_relaxed), bytesWritten.load(std::memory_order_relaxed)};
}

// The signed total lets storage be taken off again, and it is cast to unsigned to report it.
uint64_t liveTextureBytes() { return static_cast<uint64_t>(storage.load(std::memory_order_relaxed)); }

namespace detail {

void countTextureTraffic(uint64_t read, uint64_t written) {
    bytesRead.fetch_add(read, std::memory_order_relaxed);
    bytesWritten.fetch_add(written, std::memory_order_relaxed);
}

void countTextureStorage(int64_t bytes) { storage.fetch_add(bytes, std::memory_order_relaxed); }

} // namespace detail

} // namespace gpu

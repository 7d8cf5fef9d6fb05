#include "gpu/PlaneMemory.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace gpu {

namespace {

constexpr size_t kHugePage = size_t{2} << 20;
constexpr size_t kMapFrom = kHugePage / 2;
constexpr size_t kHeapAlignment = 64;

// `bytes` in a mapping of `mapped` bytes: huge pages where the block fills at least three
// quarters of one, so that a short tail is not backed in full (it would cost up to 2 MiB a
// block) while a 1080p plane (99 % of a huge page) still takes one fault.
void* mapAligned(size_t mapped, size_t bytes) {
    void* raw = ::mmap(nullptr, mapped + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return nullptr;
    const auto start = reinterpret_cast<uintptr_t>(raw);
    const uintptr_t aligned = (start + kHugePage - 1) / kHugePage * kHugePage;
    if (aligned > start) ::munmap(raw, aligned - start);
    if (const size_t tail = start + kHugePage - aligned) ::munmap(reinterpret_cast<void*>(aligned + mapped), tail);
    const size_t lastPageBytes = bytes % kHugePage;
    const size_t advised = lastPageBytes >= kHugePage / 4 * 3 ? mapped : bytes - lastPageBytes;
    if (advised) ::madvise(reinterpret_cast<void*>(aligned), advised, MADV_HUGEPAGE);  // a hint: small pages still work
    return reinterpret_cast<void*>(aligned);
}

} // namespace

PlaneMemory::PlaneMemory(size_t bytes) : size_(bytes) {
    if (bytes == 0) return;
    if (bytes >= kMapFrom) {
        mapped_ = (bytes + kHugePage - 1) / kHugePage * kHugePage;
        data_ = mapAligned(mapped_, bytes);
    } else {
        data_ = std::aligned_alloc(kHeapAlignment, (bytes + kHeapAlignment - 1) / kHeapAlignment * kHeapAlignment);
    }
    if (!data_) {
        mapped_ = size_ = 0;
        throw std::bad_alloc();
    }
}

PlaneMemory PlaneMemory::zeroed(size_t bytes) {
    PlaneMemory memory(bytes);
    if (!memory.isMapped() && memory.data()) std::memset(memory.data(), 0, memory.size());
    return memory;
}

PlaneMemory::PlaneMemory(PlaneMemory&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      mapped_(std::exchange(other.mapped_, 0)) {}

PlaneMemory& PlaneMemory::operator=(PlaneMemory&& other) noexcept {
    if (this != &other) {
        release();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        mapped_ = std::exchange(other.mapped_, 0);
    }
    return *this;
}

PlaneMemory::~PlaneMemory() { release(); }

void PlaneMemory::release() noexcept {
    if (mapped_)
        ::munmap(data_, mapped_);
    else
        std::free(data_);
    data_ = nullptr;
}

} // namespace gpu

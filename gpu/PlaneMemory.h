#pragma once
// Memory for frame-sized planes and buffers: from 1 MiB on, a mapping of its own in huge
// pages. It comes zeroed, its pages are backed when first touched (by whoever fills them, in
// parallel), and one fault backs 2 MiB: touching fresh memory a small page at a time costs more
// than a whole run's worth of kernels on some hosts. Smaller blocks come from the heap, not
// zeroed.
#include <cstddef>

namespace gpu {

class PlaneMemory {
public:
    PlaneMemory() = default;
    // Throws std::bad_alloc when there is no memory for it.
    explicit PlaneMemory(size_t bytes);
    // Every byte 0: mapped memory comes so, a heap block is cleared.
    static PlaneMemory zeroed(size_t bytes);
    PlaneMemory(PlaneMemory&& other) noexcept;
    PlaneMemory& operator=(PlaneMemory&& other) noexcept;
    PlaneMemory(const PlaneMemory&) = delete;
    PlaneMemory& operator=(const PlaneMemory&) = delete;
    ~PlaneMemory();

    void* data() const { return data_; }
    size_t size() const { return size_; }
    // Bytes it holds: whole huge pages when mapped.
    size_t reserved() const { return mapped_ ? mapped_ : size_; }
    bool isMapped() const { return mapped_ != 0; }

private:
    void release() noexcept;

    void* data_ = nullptr;
    size_t size_ = 0;
    size_t mapped_ = 0;  // bytes of its own mapping; 0: from the heap
};

} // namespace gpu

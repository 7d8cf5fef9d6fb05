#pragma once
// Plane 0 of a decoded frame as a reader hands it to the reader base: at least `height`
// rows of at least `width` samples, rows `rowPitch` bytes apart, in the reader's input
// format (one byte or one host-order two-byte word per sample). The base wraps it as a
// texture without copying, so it must stay valid and unchanged until the reader's next call.
#include <cstddef>
#include <cstdint>

struct PlaneView {
    void* data = nullptr;
    size_t rowPitch = 0;
    uint64_t width = 0;
    uint64_t height = 0;
};

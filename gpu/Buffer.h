#pragma once
#include <cstddef>
#include <memory>
#include <vector>

namespace gpu {

// A block of bytes shared between host and kernels (zero-filled at creation).
class Buffer {
public:
    explicit Buffer(size_t length) : bytes_(length) {}
    size_t length() const { return bytes_.size(); }
    void* contents() { return bytes_.data(); }
    const void* contents() const { return bytes_.data(); }

private:
    std::vector<unsigned char> bytes_;
};

using BufferPtr = std::shared_ptr<Buffer>;

} // namespace gpu

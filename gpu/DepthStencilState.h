#pragma once
// How a fragment's depth is compared with the stored one, and whether it replaces it.
#include <memory>

namespace gpu {

enum class CompareFunction { never, less, equal, lessEqual, greater, notEqual, greaterEqual, always };

struct DepthStencilDescriptor {
    CompareFunction depthCompareFunction = CompareFunction::always;
    bool depthWriteEnabled = false;
};

class DepthStencilState {
public:
    explicit DepthStencilState(const DepthStencilDescriptor& descriptor) : descriptor_(descriptor) {}
    const DepthStencilDescriptor& descriptor() const { return descriptor_; }

private:
    DepthStencilDescriptor descriptor_;
};

using DepthStencilStatePtr = std::shared_ptr<DepthStencilState>;

} // namespace gpu

#pragma once
// A vertex or fragment function of the kernel library, found by name (Library::newRenderFunctionWithName).
#include <memory>
#include <string>

#include "gpu/RenderAbi.h"

namespace gpu {

class RenderFunction {
public:
    RenderFunction(const RenderFunctionEntry& entry, std::shared_ptr<const void> keepAlive)
        : entry_(entry), name_(entry.name), keepAlive_(std::move(keepAlive)) {}
    const std::string& name() const { return name_; }
    RenderFunctionType functionType() const { return entry_.type; }
    const RenderFunctionEntry& entry() const { return entry_; }

private:
    RenderFunctionEntry entry_;
    std::string name_;
    std::shared_ptr<const void> keepAlive_;  // the loaded library stays mapped while used
};

using RenderFunctionPtr = std::shared_ptr<RenderFunction>;

} // namespace gpu

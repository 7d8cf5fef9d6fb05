#pragma once
#include <memory>
#include <string>
#include <vector>

#include "gpu/Device.h"
#include "gpu/RenderFunction.h"

namespace gpu {

// Why a kernel library could not be loaded; the caller chooses the message it shows.
class LibraryError : public GpuError {
public:
    enum class Kind { NotFound, Invalid };
    LibraryError(Kind kind, const std::string& what) : GpuError(what), kind_(kind) {}
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

// A loaded kernel library: dlopen'ed shared object with one table of named kernels.
class Library {
public:
    static std::shared_ptr<Library> load(const std::string& path);  // throws LibraryError
    // Throws GpuError "Kernel function '<name>' not found in the kernel library."
    FunctionPtr newFunctionWithName(const std::string& name) const;
    ComputePipelineStatePtr newComputePipelineState(const std::string& name) const {
        return std::make_shared<ComputePipelineState>(newFunctionWithName(name));
    }
    bool hasFunction(const std::string& name) const;
    // Names of every compute function in the library, in table order.
    std::vector<std::string> functionNames() const;
    // A vertex or fragment function; throws GpuError as newFunctionWithName does.
    RenderFunctionPtr newRenderFunctionWithName(const std::string& name) const;

private:
    explicit Library(std::shared_ptr<void> handle, const KernelTable* table, const RenderFunctionTable* renderTable)
        : handle_(std::move(handle)), table_(table), renderTable_(renderTable) {}
    std::shared_ptr<void> handle_;
    const KernelTable* table_;
    const RenderFunctionTable* renderTable_;  // null when the library has no render functions
};

using LibraryPtr = std::shared_ptr<Library>;

// Directory of the running executable (/proc/self/exe), where zelm.metallib lives.
std::string executableDirectory();

} // namespace gpu

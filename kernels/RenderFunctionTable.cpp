/*
 * Gathers every render function registration into one vector and hands it to the layer as a table
 * with the render interface version and the entry count.
 */
#include <vector>

#include "kernels/RenderFunctionRegistry.h"

namespace kernels {

static std::vector<gpu::RenderFunctionEntry>& renderEntries() {
    static std::vector<gpu::RenderFunctionEntry> list;
    return list;
}

RenderFunctionRegistration::RenderFunctionRegistration(const gpu::RenderFunctionEntry& entry) {
    renderEntries().push_back(entry);
}

} // namespace kernels

extern "C" __attribute__((visibility("default"))) const gpu::RenderFunctionTable* zelmRenderFunctionTable() {
    // Built once, at the first call, from the entries registered by then.
    static const gpu::RenderFunctionTable table{gpu::kRenderInterfaceVersion,
                                                static_cast<uint32_t>(kernels::renderEntries().size()),
                                                kernels::renderEntries().data()};
    return &table;
}

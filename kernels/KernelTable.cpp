/*
 * Collects the entry of every ZELM_KERNEL registration in one vector and hands it to the layer as
 * a versioned, counted table.
 */
#include <vector>

#include "kernels/KernelRegistry.h"

namespace kernels {

// A function-local static, so it exists before any registration's constructor first uses it.
static std::vector<gpu::KernelTableEntry>& entries() {
    static std::vector<gpu::KernelTableEntry> list;
    return list;
}

KernelRegistration::KernelRegistration(const gpu::KernelTableEntry& entry) { entries().push_back(entry); }

} // namespace kernels

extern "C" __attribute__((visibility("default"))) const gpu::KernelTable* zelmKernelTable() {
    static const gpu::KernelTable table{gpu::kKernelInterfaceVersion,
                                        static_cast<uint32_t>(kernels::entries().size()),
                                        kernels::entries().data()};
    return &table;
}

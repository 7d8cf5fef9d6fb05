#pragma once
// Each kernel file registers its functions with ZELM_KERNEL(name, entry, check, &footprint
// [, createState, destroyState, prepare]); the registrations run when the library is loaded,
// and zelmKernelTable() hands the lookup table to the layer.
#include "gpu/KernelAbi.h"

namespace kernels {

struct KernelRegistration {
    explicit KernelRegistration(const gpu::KernelTableEntry& entry);
};

} // namespace kernels

#define ZELM_KERNEL_CONCAT2(a, b) a##b
#define ZELM_KERNEL_CONCAT(a, b) ZELM_KERNEL_CONCAT2(a, b)
#define ZELM_KERNEL(...)                                                                 \
    static const ::kernels::KernelRegistration ZELM_KERNEL_CONCAT(kernelRegistration_, __LINE__)( \
        ::gpu::KernelTableEntry{__VA_ARGS__})

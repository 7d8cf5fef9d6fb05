/*
 * One process-wide flag picks the plain kernels. It is read from the environment on first use and
 * can be set later, and useAvx2 combines it with a cached processor check.
 */
#include "gpu/KernelVariants.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace gpu {

namespace {

std::atomic<bool>& plainFlag() {
    static std::atomic<bool> plain = [] {
        const char* text = std::getenv("ZELM_PLAIN_KERNELS");
        return text != nullptr && *text != '\0' && std::strcmp(text, "0") != 0;
    }();
    return plain;
}

} // namespace

bool plainKernels() { return plainFlag().load(std::memory_order_relaxed); }

void setPlainKernels(bool plain) { plainFlag().store(plain, std::memory_order_relaxed); }

namespace detail {

bool useAvx2() {
    // The processor test runs once, but the flag is read on every call, so setPlainKernels applies
    // from the next call on.
    static const bool hasAvx2 = __builtin_cpu_supports("avx2");
    return hasAvx2 && !plainKernels();
}

} // namespace detail

} // namespace gpu

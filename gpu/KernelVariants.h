#pragma once
// Kernels and primitives with a SIMD twin run the twin when the processor has it, unless
// ZELM_PLAIN_KERNELS is set to anything but "" or "0": then the plain reference runs. Both give
// the same bits; the switch is there to check that, and to rule a twin out when in doubt.
namespace gpu {

bool plainKernels();
// For tests and benchmarks; the next dispatch or primitive follows it.
void setPlainKernels(bool plain);

namespace detail {
// The processor has AVX2 and plain kernels are not asked for.
bool useAvx2();
} // namespace detail

} // namespace gpu

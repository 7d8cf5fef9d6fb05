#pragma once
// ZELM_VECTOR_CLONES before a kernel's row function compiles it, and everything it calls,
// twice: for AVX2 and for any x86-64; the library picks one when it is loaded. The loops are
// element by element and contraction is off, so both give the same bits.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define ZELM_VECTOR_CLONES __attribute__((target_clones("avx2", "default"), flatten))
#else
#define ZELM_VECTOR_CLONES
#endif

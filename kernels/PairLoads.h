#pragma once
// Loads of neighbouring floats at eight indices: eight 64-bit loads and two shuffles, which
// cost less than two gathers.
#include <immintrin.h>

#include <cstdint>

namespace kernels {

// The floats at `first` and `second` and the ones after each, as the low and high halves of four floats.
__attribute__((target("avx2"))) inline __m128 floatPairs(const float* base, int32_t first, int32_t second) {
    const __m128 low = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(base + first)));
    return _mm_loadh_pi(low, reinterpret_cast<const __m64*>(base + second));
}

// at[i] = base[index[i]], next[i] = base[index[i] + 1].
__attribute__((target("avx2"))) inline void loadPairs(const float* base, const int32_t* index, __m256& at,
                                                      __m256& next) {
    const __m256 low = _mm256_set_m128(floatPairs(base, index[4], index[5]), floatPairs(base, index[0], index[1]));
    const __m256 high = _mm256_set_m128(floatPairs(base, index[6], index[7]), floatPairs(base, index[2], index[3]));
    at = _mm256_shuffle_ps(low, high, _MM_SHUFFLE(2, 0, 2, 0));
    next = _mm256_shuffle_ps(low, high, _MM_SHUFFLE(3, 1, 3, 1));
}

} // namespace kernels

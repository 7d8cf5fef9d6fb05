// The viewport renderer's functions. "vertex_main_ERP": clip position = projection x view x
// model x position (attribute 0), passing on the texture coordinate (attribute 2); the three
// matrices are 192 bytes of vertex bytes at index 11, column by column. "fragment_main":
// samples t0 (R32Float) bilinearly at the texture coordinate, texel centres at
// (i + 0.5) / size; u wraps around (equirectangular frames close at u = 0 / 1) unless
// fragment bytes 0 hold a non-zero uint32 (clamp, for half-equirectangular frames); v clamps.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include <immintrin.h>

#include "kernels/PairLoads.h"
#include "kernels/RenderFunctionRegistry.h"

namespace {

// Vertex buffer index of the three matrices; kUniformsBytes is 3 matrices x 16 floats x 4 bytes =
// 192, which checkVertexMainERP requires there.
constexpr int kUniformsIndex = 11;
constexpr size_t kUniformsBytes = 3 * 16 * sizeof(float);

using Matrix = float[16];  // column by column

// product = a x b for column-by-column matrices: element (row, column) sums a's row against b's
// column; product must be neither a nor b, since it is written while they are still read.
void multiply(const float* a, const float* b, float* product) {
    for (int column = 0; column < 4; ++column)
        for (int row = 0; row < 4; ++row) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k) sum += a[k * 4 + row] * b[column * 4 + k];
            product[column * 4 + row] = sum;
        }
}

// Transforms vertices first to first + count - 1 into out[0] to out[count - 1]; the combined
// matrix is built once per call, not per vertex.
void vertexMainERP(const gpu::VertexArguments& args, uint32_t first, uint32_t count, gpu::VertexOutput* out) {
    const float* uniforms = args.buffers[kUniformsIndex].as<float>();
    Matrix model, view, projection, projectionView, transform;
    std::memcpy(model, uniforms, sizeof model);
    std::memcpy(view, uniforms + 16, sizeof view);
    std::memcpy(projection, uniforms + 32, sizeof projection);
    // projection x view first, then x model, so a position goes through model, then view, then
    // projection.
    multiply(projection, view, projectionView);
    multiply(projectionView, model, transform);
    const gpu::VertexAttributeBinding& position = args.attributes[0];
    const gpu::VertexAttributeBinding& texcoord = args.attributes[2];
    for (uint32_t i = 0; i < count; ++i) {
        // Only three floats of the position are read; w is set to 1 so the matrices' translation
        // applies.
        const float* p = position.of(first + i);
        const float point[4] = {p[0], p[1], p[2], 1.0f};
        gpu::VertexOutput& o = out[i];
        for (int row = 0; row < 4; ++row) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k) sum += transform[k * 4 + row] * point[k];
            o.position[row] = sum;
        }
        const float* uv = texcoord.of(first + i);
        o.varyings[0] = uv[0];
        o.varyings[1] = uv[1];
        // The two slots beyond the registered varyings are set to zero.
        o.varyings[2] = o.varyings[3] = 0.0f;
    }
}

// Rejects a missing or short matrix buffer and attributes with too few components, so
// vertexMainERP can read 48 floats, three position floats and two coordinate floats without
// further checks.
const char* checkVertexMainERP(const gpu::VertexArguments& args) {
    if (args.buffers[kUniformsIndex].data == nullptr || args.buffers[kUniformsIndex].length < kUniformsBytes)
        return "needs the 192 bytes of model, view and projection matrices at vertex index 11.";
    if (!args.attributes[0].bound() || gpu::componentCount(args.attributes[0].format) < 3)
        return "needs the position (three floats) as attribute 0.";
    if (!args.attributes[2].bound() || gpu::componentCount(args.attributes[2].format) < 2)
        return "needs the texture coordinate (two floats) as attribute 2.";
    return nullptr;
}

// Fragments per block of the plain path: sampleBlock's index and weight arrays live on the stack
// at this size, and samplePlain splits longer runs into such blocks.
constexpr uint32_t kFragmentBlock = 64;

struct Frame {
    const float* texels;
    // pitch is the row stride in floats and may exceed width; checkFragmentMain keeps pitch x
    // height within int32_t, so every texel index fits.
    int32_t width, height, pitch;  // pitch in floats
};

// Bilinear sampling in two loops: texel indices and weights, then the reads. The SIMD twin
// below repeats these operations in the same order, so it gives the same bits.
template <bool clampU>
void sampleBlock(const Frame& frame, const float* __restrict us, const float* __restrict vs, uint32_t n,
                 float* __restrict out) {
    int32_t top0[kFragmentBlock], top1[kFragmentBlock], bottom0[kFragmentBlock], bottom1[kFragmentBlock];
    float ax[kFragmentBlock], ay[kFragmentBlock];
    const float fw = static_cast<float>(frame.width), fh = static_cast<float>(frame.height);
    const int32_t lastX = frame.width - 1, lastY = frame.height - 1;
    for (uint32_t i = 0; i < n; ++i) {
        // Texel centres at (i + 0.5) / size; coordinates kept within a texel of the frame (a
        // NaN goes to -1, so that no index leaves the frame).
        const float x = std::min(std::max(-1.0f, us[i] * fw - 0.5f), fw);
        const float y = std::min(std::max(-1.0f, vs[i] * fh - 0.5f), fh);
        // Truncation of x + 1 >= 0 is its floor.
        const int32_t x0 = static_cast<int32_t>(x + 1.0f) - 1;
        const int32_t y0 = static_cast<int32_t>(y + 1.0f) - 1;
        ax[i] = x - static_cast<float>(x0);
        ay[i] = y - static_cast<float>(y0);
        int32_t left, right;
        if constexpr (clampU) {
            // Clamp: x0 = -1 reads texel 0 twice, and x0 = lastX or width reads the last texel
            // twice, so the edge texel extends outward.
            left = std::min(std::max(x0, 0), lastX);
            right = std::min(x0 + 1, lastX);
        } else {
            // Wrap: one width added or taken away is enough because x0 stays within [-1, width];
            // with width 4 both x0 = -1 and x0 = 3 blend texel 3 with texel 0, closing the seam.
            left = x0 < 0 ? x0 + frame.width : x0 > lastX ? x0 - frame.width : x0;
            right = x0 + 1 > lastX ? x0 + 1 - frame.width : x0 + 1;
        }
        // Rows always clamp: y0 = -1 makes both rows row 0, and y0 = lastY or height makes both
        // the last row.
        const int32_t upper = std::min(std::max(y0, 0), lastY) * frame.pitch;
        const int32_t lower = std::min(y0 + 1, lastY) * frame.pitch;
        top0[i] = upper + left;
        top1[i] = upper + right;
        bottom0[i] = lower + left;
        bottom1[i] = lower + right;
    }
    const float* texels = frame.texels;
    // The second pass only reads four texels and interpolates across each row, then down, the
    // order the AVX2 path repeats.
    for (uint32_t i = 0; i < n; ++i) {
        const float a = texels[top0[i]], b = texels[top1[i]], c = texels[bottom0[i]], d = texels[bottom1[i]];
        const float upper = a + ax[i] * (b - a);
        const float lower = c + ax[i] * (d - c);
        out[i] = upper + ay[i] * (lower - upper);
    }
}

template <bool clampU>
void samplePlain(const Frame& frame, const float* us, const float* vs, uint32_t count, float* colour) {
    // count need not be a multiple of 64: the last block takes the remainder, and count 0 does
    // nothing.
    for (uint32_t start = 0; start < count; start += kFragmentBlock)
        sampleBlock<clampU>(frame, us + start, vs + start, std::min(count - start, kFragmentBlock), colour + start);
}

// Eight separate reads, for groups whose lanes are not all neighbour pairs, such as at a wrapped
// seam or a clamped edge.
__attribute__((target("avx2"))) inline __m256 loadTexels(const float* texels, const int32_t* index) {
    return _mm256_setr_ps(texels[index[0]], texels[index[1]], texels[index[2]], texels[index[3]], texels[index[4]],
                          texels[index[5]], texels[index[6]], texels[index[7]]);
}

// sampleBlock eight fragments at a time, in registers.
template <bool clampU>
__attribute__((target("avx2"))) void sampleAvx2(const Frame& frame, const float* us, const float* vs, uint32_t count,
                                                float* colour) {
    const __m256 fw = _mm256_set1_ps(static_cast<float>(frame.width));
    const __m256 fh = _mm256_set1_ps(static_cast<float>(frame.height));
    const __m256 half = _mm256_set1_ps(0.5f), minusOne = _mm256_set1_ps(-1.0f), one = _mm256_set1_ps(1.0f);
    const __m256i width = _mm256_set1_epi32(frame.width), lastX = _mm256_set1_epi32(frame.width - 1);
    const __m256i lastY = _mm256_set1_epi32(frame.height - 1), pitch = _mm256_set1_epi32(frame.pitch);
    const __m256i zero = _mm256_setzero_si256(), oneI = _mm256_set1_epi32(1);
    // Compared with the number of fragments left, these lane numbers mark the real fragments of
    // the last group.
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const float* texels = frame.texels;
    alignas(32) int32_t top0[8], top1[8], bottom0[8], bottom1[8];
    for (uint32_t i = 0; i < count; i += 8) {
        // The last group reads its missing fragments as 0 and does not write them.
        const __m256i inside = _mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<int32_t>(count - i)), lane);
        // Whole groups use plain loads and stores; only the tail group uses the masked forms.
        const bool whole = count - i >= 8;
        const __m256 u = whole ? _mm256_loadu_ps(us + i) : _mm256_maskload_ps(us + i, inside);
        const __m256 v = whole ? _mm256_loadu_ps(vs + i) : _mm256_maskload_ps(vs + i, inside);
        // _mm256_max_ps returns its second operand when either is NaN, so a NaN u becomes -1 here,
        // as with std::max in sampleBlock.
        const __m256 x = _mm256_min_ps(fw, _mm256_max_ps(_mm256_sub_ps(_mm256_mul_ps(u, fw), half), minusOne));
        const __m256 y = _mm256_min_ps(fh, _mm256_max_ps(_mm256_sub_ps(_mm256_mul_ps(v, fh), half), minusOne));
        // Adding 1 before truncating gives the floor for x in [-1, width], as in sampleBlock.
        const __m256i x0 = _mm256_sub_epi32(_mm256_cvttps_epi32(_mm256_add_ps(x, one)), oneI);
        const __m256i y0 = _mm256_sub_epi32(_mm256_cvttps_epi32(_mm256_add_ps(y, one)), oneI);
        const __m256 ax = _mm256_sub_ps(x, _mm256_cvtepi32_ps(x0));
        const __m256 ay = _mm256_sub_ps(y, _mm256_cvtepi32_ps(y0));
        // Row offsets clamp like sampleBlock's and are multiplied by the pitch in 32 bits, which
        // checkFragmentMain keeps from overflowing.
        const __m256i upper = _mm256_mullo_epi32(_mm256_min_epi32(_mm256_max_epi32(y0, zero), lastY), pitch);
        const __m256i lower = _mm256_mullo_epi32(_mm256_min_epi32(_mm256_add_epi32(y0, oneI), lastY), pitch);
        {
            // The next row of the target mostly samples one texel row further down: ask for it
            // now, while the shading of this row hides the wait.
            const int32_t row = std::min(_mm256_extract_epi32(y0, 0) + 2, frame.height - 1);
            // Lane 0 stands for the group: the row is two below its y0 and clamped to the last
            // row, and the column is clamped into the frame, so the prefetched address lies in the
            // texture.
            const int32_t column = std::min(std::max(_mm256_extract_epi32(x0, 0), 0), frame.width - 1);
            _mm_prefetch(reinterpret_cast<const char*>(texels + row * frame.pitch + column), _MM_HINT_T0);
        }
        // Away from the frame's edges the right texel follows the left one and the lower row
        // the upper one.
        const __m256i paired =
            _mm256_and_si256(_mm256_andnot_si256(_mm256_cmpgt_epi32(zero, x0), _mm256_cmpgt_epi32(lastX, x0)),
                             _mm256_andnot_si256(_mm256_cmpgt_epi32(zero, y0), _mm256_cmpgt_epi32(lastY, y0)));
        __m256 a, b, c, d;
        // Takes the pair loads only when every real fragment is paired; missing lanes count as
        // paired, since their results are never stored, and movemask_epi8 is -1 only when all 32
        // bytes are set.
        if (_mm256_movemask_epi8(_mm256_or_si256(paired, _mm256_xor_si256(inside, _mm256_set1_epi32(-1)))) == -1) {
            // Missing fragments read the first texels of the first two rows.
            _mm256_store_si256(reinterpret_cast<__m256i*>(top0), _mm256_and_si256(_mm256_add_epi32(upper, x0), inside));
            // a and b come from row y0 at x0 and x0 + 1, c and d from the next row; lane 0 is
            // always real, so this branch implies a paired lane, hence width and height of at
            // least 2, and the missing lanes' reads stay inside the frame.
            kernels::loadPairs(texels, top0, a, b);
            kernels::loadPairs(texels + frame.pitch, top0, c, d);
        } else {
            const __m256i x1 = _mm256_add_epi32(x0, oneI);
            __m256i left, right;
            if constexpr (clampU) {
                left = _mm256_min_epi32(_mm256_max_epi32(x0, zero), lastX);
                right = _mm256_min_epi32(x1, lastX);
            } else {
                // The wrap of sampleBlock without branches: add width where x0 < 0, take it away
                // where x0 > lastX, and take it from x1 where x1 passes lastX.
                left = _mm256_add_epi32(x0, _mm256_and_si256(_mm256_cmpgt_epi32(zero, x0), width));
                left = _mm256_sub_epi32(left, _mm256_and_si256(_mm256_cmpgt_epi32(x0, lastX), width));
                right = _mm256_sub_epi32(x1, _mm256_and_si256(_mm256_cmpgt_epi32(x1, lastX), width));
            }
            _mm256_store_si256(reinterpret_cast<__m256i*>(top0), _mm256_add_epi32(upper, left));
            _mm256_store_si256(reinterpret_cast<__m256i*>(top1), _mm256_add_epi32(upper, right));
            _mm256_store_si256(reinterpret_cast<__m256i*>(bottom0), _mm256_add_epi32(lower, left));
            _mm256_store_si256(reinterpret_cast<__m256i*>(bottom1), _mm256_add_epi32(lower, right));
            a = loadTexels(texels, top0);
            b = loadTexels(texels, top1);
            c = loadTexels(texels, bottom0);
            d = loadTexels(texels, bottom1);
        }
        const __m256 top = _mm256_add_ps(a, _mm256_mul_ps(ax, _mm256_sub_ps(b, a)));
        const __m256 bottom = _mm256_add_ps(c, _mm256_mul_ps(ax, _mm256_sub_ps(d, c)));
        const __m256 sample = _mm256_add_ps(top, _mm256_mul_ps(ay, _mm256_sub_ps(bottom, top)));
        // The masked store leaves colour beyond count untouched.
        if (whole)
            _mm256_storeu_ps(colour + i, sample);
        else
            _mm256_maskstore_ps(colour + i, inside, sample);
    }
}

// Samples count fragments into colour, one float each; varyings holds u for all fragments, then v
// starting stride floats later.
void fragmentMain(const gpu::FragmentArguments& args, const float* varyings, size_t stride, uint32_t count,
                  float* colour) {
    // Probed once per process; plainVariants forces the plain path even where AVX2 exists.
    static const bool hasAvx2 = __builtin_cpu_supports("avx2");
    const gpu::TextureBinding& texture = args.textures[0];
    const gpu::BufferBinding& mode = args.buffers[0];
    uint32_t clampMode = 0;
    // Absent or short fragment bytes leave clampMode 0, so u wraps; memcpy reads the uint32
    // whatever the buffer's alignment.
    if (mode.data != nullptr && mode.length >= sizeof(uint32_t)) std::memcpy(&clampMode, mode.data, sizeof clampMode);
    // rowPitch is in bytes; checkFragmentMain requires it to be a multiple of sizeof(float), so
    // the division is exact.
    const Frame frame{static_cast<const float*>(texture.data), static_cast<int32_t>(texture.width),
                      static_cast<int32_t>(texture.height), static_cast<int32_t>(texture.rowPitch / sizeof(float))};
    const float* us = varyings;
    const float* vs = varyings + stride;
    if (hasAvx2 && !args.plainVariants) {
        if (clampMode != 0)
            sampleAvx2<true>(frame, us, vs, count, colour);
        else
            sampleAvx2<false>(frame, us, vs, count, colour);
    } else if (clampMode != 0) {
        samplePlain<true>(frame, us, vs, count, colour);
    } else {
        samplePlain<false>(frame, us, vs, count, colour);
    }
}

const char* checkFragmentMain(const gpu::FragmentArguments& args) {
    const gpu::TextureBinding& frame = args.textures[0];
    if (!frame.bound()) return "needs the frame as texture 0.";
    if (frame.format != gpu::PixelFormat::R32Float) return "texture 0 must be R32Float.";
    // Indices are int32_t, so the pitch in floats times the height must fit: a 16384-float pitch
    // allows at most 131071 rows.
    if (frame.rowPitch % sizeof(float) != 0 || frame.rowPitch / sizeof(float) * frame.height > INT32_MAX)
        return "texture 0 is too large.";
    return nullptr;
}

} // namespace

// Both declare two varyings: the u and v that vertexMainERP writes first and fragmentMain reads.
ZELM_VERTEX_FUNCTION("vertex_main_ERP", 2, vertexMainERP, checkVertexMainERP);
ZELM_FRAGMENT_FUNCTION("fragment_main", 2, fragmentMain, checkFragmentMain);

#include "gpu/Rasteriser.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "gpu/KernelVariants.h"
#include "gpu/Parallel.h"

namespace gpu::detail {

namespace {

constexpr int kSubpixelBits = 8;
constexpr int64_t kSubpixels = int64_t{1} << kSubpixelBits;
// Snapped coordinates stay within +-2^20 pixels, so edge products stay far inside 64 bits.
constexpr double kGuardPixels = double(1 << 20) - 1.0;
constexpr uint32_t kBandRows = 16;    // rows drawn by one task
constexpr uint32_t kSpanChunk = 256;  // fragments shaded per call
constexpr uint64_t kTrianglesPerSetupTask = 256;

int64_t floorDiv(int64_t n, int64_t d) {  // d > 0
    const int64_t q = n / d;
    return (n % d != 0 && n < 0) ? q - 1 : q;
}

// floorDiv(n, d) clamped to [low, high] (low <= high, |low|, |high| < 2^22, d < 2^40), without
// a 64-bit division: the quotient in double precision is within one of the true floor, and
// the integers settle it exactly.
int64_t floorDivWithin(int64_t n, int64_t d, int64_t low, int64_t high) {
    const double estimate = std::floor(static_cast<double>(n) / static_cast<double>(d));
    if (estimate <= static_cast<double>(low - 2)) return low;
    if (estimate >= static_cast<double>(high + 2)) return high;
    auto q = static_cast<int64_t>(estimate);
    if (q * d > n) --q;
    else if ((q + 1) * d <= n) ++q;
    return std::clamp(q, low, high);
}

// Signed distance of a clip-space point to the inside of clip plane `plane` (inside >= 0):
// near z >= 0, far z <= w, then the guard band |x|, |y| <= g w.
float planeDistance(int plane, const float* p, float g) {
    switch (plane) {
    case 0: return p[2];
    case 1: return p[3] - p[2];
    case 2: return p[0] + g * p[3];
    case 3: return g * p[3] - p[0];
    case 4: return p[1] + g * p[3];
    default: return g * p[3] - p[1];
    }
}
constexpr int kClipPlanes = 6;

template <CompareFunction compare>
bool depthPasses(float incoming, float stored) {
    if constexpr (compare == CompareFunction::never) return false;
    if constexpr (compare == CompareFunction::less) return incoming < stored;
    if constexpr (compare == CompareFunction::equal) return incoming == stored;
    if constexpr (compare == CompareFunction::lessEqual) return incoming <= stored;
    if constexpr (compare == CompareFunction::greater) return incoming > stored;
    if constexpr (compare == CompareFunction::notEqual) return incoming != stored;
    if constexpr (compare == CompareFunction::greaterEqual) return incoming >= stored;
    return true;
}

// Hands the chunk's passing fragments to the fragment function in runs of neighbours.
// The chunk holds pixels first .. first + count - 1.
void shadeRuns(int32_t first, uint32_t count, const unsigned char* passes, const float* z, const float* interpolated,
               float* colour, float* depth, bool depthWrite, const RasterState& state) {
    for (uint32_t i = 0; i < count;) {
        if (!passes[i]) {
            ++i;
            continue;
        }
        uint32_t end = i + 1;
        while (end < count && passes[end]) ++end;
        if (depthWrite) std::copy(z + i, z + end, depth + first + i);
        state.fragment(*state.fragmentArgs, interpolated + i, kSpanChunk, end - i, colour + first + i);
        i = end;
    }
}

// Shades pixels [xBegin, xEnd] of row y of one triangle. The SIMD twin below does the same
// operations in the same order, so it gives the same bits.
template <CompareFunction compare>
void shadeSpan(const ScreenTriangle& t, uint32_t y, int32_t xBegin, int32_t xEnd, float* colour, float* depth,
               const RasterState& state) {
    const float dy = static_cast<float>(y) + 0.5f - t.oy;
    const float z0 = t.depth.f0 + t.depth.fy * dy;
    const float w0 = t.inverseW.f0 + t.inverseW.fy * dy;
    float v0[kMaxVaryings];
    const uint32_t varyings = state.varyingCount;
    for (uint32_t k = 0; k < varyings; ++k) v0[k] = t.varyings[k].f0 + t.varyings[k].fy * dy;

    float interpolated[kMaxVaryings][kSpanChunk];
    float z[kSpanChunk];
    unsigned char passes[kSpanChunk];
    const bool depthTest = depth != nullptr;
    const bool depthWrite = depthTest && state.depthStencil.depthWriteEnabled;

    for (int32_t first = xBegin; first <= xEnd; first += static_cast<int32_t>(kSpanChunk)) {
        const uint32_t n = static_cast<uint32_t>(std::min<int64_t>(kSpanChunk, int64_t{xEnd} - first + 1));
        const float dx0 = static_cast<float>(first) + 0.5f - t.ox;
        uint32_t passed = n;
        for (uint32_t i = 0; i < n; ++i) z[i] = z0 + t.depth.fx * (dx0 + static_cast<float>(i));
        if (depthTest) {
            const float* stored = depth + first;
            passed = 0;
            for (uint32_t i = 0; i < n; ++i) {
                passes[i] = depthPasses<compare>(z[i], stored[i]);
                passed += passes[i];
            }
        }
        float w[kSpanChunk];
        for (uint32_t i = 0; i < n; ++i) w[i] = 1.0f / (w0 + t.inverseW.fx * (dx0 + static_cast<float>(i)));
        for (uint32_t k = 0; k < varyings; ++k) {
            const float base = v0[k], slope = t.varyings[k].fx;
            float* out = interpolated[k];
            for (uint32_t i = 0; i < n; ++i) out[i] = (base + slope * (dx0 + static_cast<float>(i))) * w[i];
        }
        if (passed == n) {  // the usual case: one run
            if (depthWrite) std::copy(z, z + n, depth + first);
            state.fragment(*state.fragmentArgs, &interpolated[0][0], kSpanChunk, n, colour + first);
            continue;
        }
        shadeRuns(first, n, passes, z, &interpolated[0][0], colour, depth, depthWrite, state);
    }
}

template <CompareFunction compare>
[[gnu::target("avx2")]] inline __m256 depthPassesAvx2(__m256 incoming, __m256 stored) {
    if constexpr (compare == CompareFunction::never) return _mm256_setzero_ps();
    if constexpr (compare == CompareFunction::less) return _mm256_cmp_ps(incoming, stored, _CMP_LT_OQ);
    if constexpr (compare == CompareFunction::equal) return _mm256_cmp_ps(incoming, stored, _CMP_EQ_OQ);
    if constexpr (compare == CompareFunction::lessEqual) return _mm256_cmp_ps(incoming, stored, _CMP_LE_OQ);
    if constexpr (compare == CompareFunction::greater) return _mm256_cmp_ps(incoming, stored, _CMP_GT_OQ);
    if constexpr (compare == CompareFunction::notEqual) return _mm256_cmp_ps(incoming, stored, _CMP_NEQ_UQ);
    if constexpr (compare == CompareFunction::greaterEqual) return _mm256_cmp_ps(incoming, stored, _CMP_GE_OQ);
    return _mm256_castsi256_ps(_mm256_set1_epi32(-1));
}

// shadeSpan eight pixels at a time, in one pass over the chunk.
template <CompareFunction compare>
[[gnu::target("avx2")]] void shadeSpanAvx2(const ScreenTriangle& t, uint32_t y, int32_t xBegin, int32_t xEnd,
                                           float* colour, float* depth, const RasterState& state) {
    const float dy = static_cast<float>(y) + 0.5f - t.oy;
    const __m256 z0 = _mm256_set1_ps(t.depth.f0 + t.depth.fy * dy), zx = _mm256_set1_ps(t.depth.fx);
    const __m256 w0 = _mm256_set1_ps(t.inverseW.f0 + t.inverseW.fy * dy), wx = _mm256_set1_ps(t.inverseW.fx);
    __m256 v0[kMaxVaryings], vx[kMaxVaryings];
    const uint32_t varyings = state.varyingCount;
    for (uint32_t k = 0; k < varyings; ++k) {
        v0[k] = _mm256_set1_ps(t.varyings[k].f0 + t.varyings[k].fy * dy);
        vx[k] = _mm256_set1_ps(t.varyings[k].fx);
    }
    alignas(32) float interpolated[kMaxVaryings][kSpanChunk];
    unsigned char passBits[kSpanChunk / 8];  // bit j of entry g: pixel 8 g + j passed
    const bool depthTest = depth != nullptr;
    const bool depthWrite = depthTest && state.depthStencil.depthWriteEnabled;
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256 one = _mm256_set1_ps(1.0f);

    for (int32_t first = xBegin; first <= xEnd; first += static_cast<int32_t>(kSpanChunk)) {
        const uint32_t n = static_cast<uint32_t>(std::min<int64_t>(kSpanChunk, int64_t{xEnd} - first + 1));
        const float dx0 = static_cast<float>(first) + 0.5f - t.ox;
        const __m256 dx0v = _mm256_set1_ps(dx0);
        bool allPass = true;
        for (uint32_t i = 0; i < n; i += 8) {
            const __m256i inside = _mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<int32_t>(n - i)), lane);
            const __m256i index = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int32_t>(i)), lane);
            const __m256 dx = _mm256_add_ps(dx0v, _mm256_cvtepi32_ps(index));
            const __m256 zi = _mm256_add_ps(z0, _mm256_mul_ps(zx, dx));
            if (depthTest) {
                const __m256 stored = _mm256_maskload_ps(depth + first + i, inside);
                const __m256i pass = _mm256_and_si256(_mm256_castps_si256(depthPassesAvx2<compare>(zi, stored)), inside);
                if (depthWrite) _mm256_maskstore_ps(depth + first + i, pass, zi);
                const int bits = _mm256_movemask_ps(_mm256_castsi256_ps(pass));
                if (bits != _mm256_movemask_ps(_mm256_castsi256_ps(inside))) allPass = false;
                passBits[i / 8] = static_cast<unsigned char>(bits);
            }
            const __m256 w = _mm256_div_ps(one, _mm256_add_ps(w0, _mm256_mul_ps(wx, dx)));
            for (uint32_t k = 0; k < varyings; ++k)
                _mm256_store_ps(interpolated[k] + i, _mm256_mul_ps(_mm256_add_ps(v0[k], _mm256_mul_ps(vx[k], dx)), w));
        }
        if (allPass) {
            state.fragment(*state.fragmentArgs, &interpolated[0][0], kSpanChunk, n, colour + first);
            continue;
        }
        // Depth was written above, lane by lane.
        unsigned char passes[kSpanChunk];
        for (uint32_t i = 0; i < n; ++i) passes[i] = (passBits[i / 8] >> (i % 8)) & 1;
        shadeRuns(first, n, passes, nullptr, &interpolated[0][0], colour, depth, false, state);
    }
}

// The span shaders of every depth comparison, indexed by CompareFunction. Both tables are
// made at compile time; which one the processor runs is decided once, at start-up, as dav1d
// fills its DSP tables.
constexpr size_t kCompareFunctions = static_cast<size_t>(CompareFunction::always) + 1;
struct SpanShaderTable {
    SpanShader byCompare[kCompareFunctions];
};

template <bool avx2, size_t... compare>
constexpr SpanShaderTable spanShaderTable(std::index_sequence<compare...>) {
    if constexpr (avx2) return {{shadeSpanAvx2<static_cast<CompareFunction>(compare)>...}};
    else return {{shadeSpan<static_cast<CompareFunction>(compare)>...}};
}
constexpr SpanShaderTable kPlainSpanShaders = spanShaderTable<false>(std::make_index_sequence<kCompareFunctions>());
constexpr SpanShaderTable kAvx2SpanShaders = spanShaderTable<true>(std::make_index_sequence<kCompareFunctions>());

const SpanShaderTable& processorSpanShaders() {
    __builtin_cpu_init();  // static initialisers may run before the compiler's own
    return __builtin_cpu_supports("avx2") ? kAvx2SpanShaders : kPlainSpanShaders;
}
const SpanShaderTable& kProcessorSpanShaders = processorSpanShaders();

// Writes a row without reading the target's lines first (rows start 64-byte aligned).
void streamRow(float* target, const float* source, uint32_t count) {
    uint32_t x = 0;
    if (reinterpret_cast<uintptr_t>(target) % 16 == 0)
        for (; x + 4 <= count; x += 4) _mm_stream_ps(target + x, _mm_loadu_ps(source + x));
    for (; x < count; ++x) target[x] = source[x];
}

// The pixels [left, right] of row y whose centres are inside t; false when there are none.
bool spanInRow(const ScreenTriangle& t, uint32_t y, int32_t& left, int32_t& right) {
    if (static_cast<int32_t>(y) < t.minY || static_cast<int32_t>(y) > t.maxY) return false;
    int64_t first = t.minX, last = t.maxX;
    for (int e = 0; e < 3; ++e) {
        // step * x + c >= 0 for the row's constant c.
        const int64_t c = t.rowStart[e] + t.rowStep[e] * static_cast<int64_t>(y);
        const int64_t s = t.step[e];
        // Bounds beyond the span by more than one pixel cannot change it.
        if (s > 0)
            first = std::max(first, -floorDivWithin(c, s, -last - 1, -first));
        else if (s < 0)
            last = std::min(last, floorDivWithin(c, -s, first - 1, last));
        else if (c < 0)
            return false;
    }
    left = static_cast<int32_t>(first);
    right = static_cast<int32_t>(last);
    return first <= last;
}

// One row of the targets, drawn in the drawing thread's tile: it stays in the first-level
// cache, as a tiling GPU keeps a pass in tile memory, and is written out once with streaming
// stores, so the targets' lines are never read.
struct TileRow {
    float* colour;
    float* depth;
};

TileRow threadTileRow(uint32_t width) {
    thread_local std::vector<float> colour, depth;
    if (colour.size() < width) {
        colour.resize(width);
        depth.resize(width);
    }
    return {colour.data(), depth.data()};
}

void loadTileRow(const TileRow& tile, uint32_t y, uint32_t width, const RasterTargets& targets) {
    if (targets.clearColour)
        std::fill_n(tile.colour, width, targets.clearColourValue);
    else
        std::copy_n(targets.colour->row<float>(y), width, tile.colour);
    if (!targets.depth) return;
    if (targets.clearDepth || targets.depthInTileOnly)
        std::fill_n(tile.depth, width, targets.clearDepthValue);
    else
        std::copy_n(targets.depth->row<float>(y), width, tile.depth);
}

void storeTileRow(const TileRow& tile, uint32_t y, uint32_t width, const RasterTargets& targets) {
    streamRow(targets.colour->row<float>(y), tile.colour, width);
    if (targets.depth && !targets.depthInTileOnly) streamRow(targets.depth->row<float>(y), tile.depth, width);
}

} // namespace

Rasteriser& threadRasteriser() {
    thread_local Rasteriser rasteriser;
    return rasteriser;
}

template <class Index>
void Rasteriser::setup(const VertexOutput* vertices, const Index* indices, uint64_t indexCount, uint32_t width,
                       uint32_t height, CullMode cullMode, uint32_t varyingCount) {
    triangles_.clear();
    width_ = width;
    height_ = height;
    cullMode_ = cullMode;
    varyingCount_ = varyingCount;
    guardBand_ = static_cast<float>(kGuardPixels / std::max(width, height));
    const uint64_t triangles = indexCount / 3;
    const auto setUp = [&](uint64_t begin, uint64_t end, std::vector<ScreenTriangle>& out) {
        for (uint64_t i = 3 * begin; i < 3 * end; i += 3) {
            ClipVertex corners[3];
            for (int k = 0; k < 3; ++k) {
                const VertexOutput& v = vertices[indices[i + k]];
                std::copy(v.position, v.position + 4, corners[k].p);
                std::copy(v.varyings, v.varyings + kMaxVaryings, corners[k].v);
            }
            clipAndAdd(corners[0], corners[1], corners[2], out);
        }
    };
    const auto threads = static_cast<uint64_t>(std::max(workerThreadCount(), 1));
    const uint64_t parts = std::min<uint64_t>(threads, triangles / kTrianglesPerSetupTask);
    if (parts <= 1) {
        setUp(0, triangles, triangles_);
    } else {
        // In parts on the workers; joined in primitive order, as the depth test needs.
        if (setupParts_.size() < parts) setupParts_.resize(parts);
        runBands(parts, [&](uint64_t part) {
            setupParts_[part].clear();
            setUp(triangles * part / parts, triangles * (part + 1) / parts, setupParts_[part]);
        });
        for (uint64_t part = 0; part < parts; ++part)
            triangles_.insert(triangles_.end(), setupParts_[part].begin(), setupParts_[part].end());
    }
    binToBands();
}

void Rasteriser::binToBands() {
    const uint32_t bands = (height_ + kBandRows - 1) / kBandRows;
    bandStart_.assign(bands + 1, 0);
    for (const ScreenTriangle& t : triangles_)
        for (auto b = static_cast<uint32_t>(t.minY) / kBandRows; b <= static_cast<uint32_t>(t.maxY) / kBandRows; ++b)
            ++bandStart_[b + 1];
    for (uint32_t b = 0; b < bands; ++b) bandStart_[b + 1] += bandStart_[b];
    bandTriangles_.resize(bandStart_[bands]);
    bandFill_.assign(bandStart_.begin(), bandStart_.end() - 1);
    for (uint32_t i = 0; i < triangles_.size(); ++i) {
        const ScreenTriangle& t = triangles_[i];
        for (auto b = static_cast<uint32_t>(t.minY) / kBandRows; b <= static_cast<uint32_t>(t.maxY) / kBandRows; ++b)
            bandTriangles_[bandFill_[b]++] = i;
    }
}

template void Rasteriser::setup<uint16_t>(const VertexOutput*, const uint16_t*, uint64_t, uint32_t, uint32_t, CullMode,
                                          uint32_t);
template void Rasteriser::setup<uint32_t>(const VertexOutput*, const uint32_t*, uint64_t, uint32_t, uint32_t, CullMode,
                                          uint32_t);

void Rasteriser::clipAndAdd(const ClipVertex& a, const ClipVertex& b, const ClipVertex& c,
                            std::vector<ScreenTriangle>& out) const {
    const ClipVertex* corners[3] = {&a, &b, &c};
    unsigned outside[3] = {0, 0, 0};
    for (int k = 0; k < 3; ++k) {
        const float* p = corners[k]->p;
        for (int plane = 0; plane < kClipPlanes; ++plane)
            if (!(planeDistance(plane, p, guardBand_) >= 0.0f)) outside[k] |= 1u << plane;
        // Beyond a side of the target: a triangle wholly there covers no pixel centre.
        outside[k] |= (p[0] < -p[3] ? 1u << kClipPlanes : 0u) | (p[0] > p[3] ? 2u << kClipPlanes : 0u) |
                      (p[1] < -p[3] ? 4u << kClipPlanes : 0u) | (p[1] > p[3] ? 8u << kClipPlanes : 0u);
    }
    if (outside[0] & outside[1] & outside[2]) return;  // wholly outside one plane
    const unsigned clipped = (1u << kClipPlanes) - 1;
    for (unsigned& bits : outside) bits &= clipped;
    if ((outside[0] | outside[1] | outside[2]) == 0) {
        addTriangle(a, b, c, out);
        return;
    }
    // Sutherland-Hodgman; an edge's crossing is always computed from its inside end, so that
    // two triangles sharing the edge get the same point and no crack opens between them.
    ClipVertex buffers[2][3 + kClipPlanes];
    ClipVertex* polygon = buffers[0];
    ClipVertex* next = buffers[1];
    int count = 3;
    polygon[0] = a;
    polygon[1] = b;
    polygon[2] = c;
    for (int plane = 0; plane < kClipPlanes && count >= 3; ++plane) {
        int kept = 0;
        for (int k = 0; k < count; ++k) {
            const ClipVertex& current = polygon[k];
            const ClipVertex& following = polygon[(k + 1) % count];
            const float dc = planeDistance(plane, current.p, guardBand_);
            const float df = planeDistance(plane, following.p, guardBand_);
            const bool currentIn = dc >= 0.0f, followingIn = df >= 0.0f;
            if (currentIn) next[kept++] = current;
            if (currentIn != followingIn) {
                const ClipVertex& in = currentIn ? current : following;
                const ClipVertex& away = currentIn ? following : current;
                const float din = currentIn ? dc : df, daway = currentIn ? df : dc;
                const float s = din / (din - daway);
                ClipVertex& crossing = next[kept++];
                for (int j = 0; j < 4; ++j) crossing.p[j] = in.p[j] + s * (away.p[j] - in.p[j]);
                for (int j = 0; j < kMaxVaryings; ++j) crossing.v[j] = in.v[j] + s * (away.v[j] - in.v[j]);
            }
        }
        std::swap(polygon, next);
        count = kept;
    }
    for (int k = 1; k + 1 < count; ++k) addTriangle(polygon[0], polygon[k], polygon[k + 1], out);
}

void Rasteriser::addTriangle(const ClipVertex& a, const ClipVertex& b, const ClipVertex& c,
                             std::vector<ScreenTriangle>& out) const {
    const ClipVertex* v[3] = {&a, &b, &c};
    int64_t X[3], Y[3];
    double x[3], y[3], z[3], inverseW[3];
    for (int k = 0; k < 3; ++k) {
        const float w = v[k]->p[3];
        if (!(w > 0.0f)) return;  // only a point on the eye plane gets here
        inverseW[k] = 1.0 / w;
        const double px = (v[k]->p[0] * inverseW[k] + 1.0) * 0.5 * width_;
        const double py = (1.0 - v[k]->p[1] * inverseW[k]) * 0.5 * height_;
        X[k] = std::llround(px * kSubpixels);
        Y[k] = std::llround(py * kSubpixels);
        x[k] = static_cast<double>(X[k]) / kSubpixels;
        y[k] = static_cast<double>(Y[k]) / kSubpixels;
        z[k] = v[k]->p[2] * inverseW[k];
    }
    // Positive area: clockwise on the screen (y down), the front face by default.
    const int64_t area = (X[1] - X[0]) * (Y[2] - Y[0]) - (X[2] - X[0]) * (Y[1] - Y[0]);
    if (area == 0) return;
    if ((cullMode_ == CullMode::back && area < 0) || (cullMode_ == CullMode::front && area > 0)) return;
    int order[3] = {0, 1, 2};
    if (area < 0) std::swap(order[1], order[2]);

    ScreenTriangle t{};
    const int64_t minXf = std::min({X[0], X[1], X[2]}), maxXf = std::max({X[0], X[1], X[2]});
    const int64_t minYf = std::min({Y[0], Y[1], Y[2]}), maxYf = std::max({Y[0], Y[1], Y[2]});
    const int64_t half = kSubpixels / 2;
    // Pixel p's centre is at p * 256 + 128.
    const int64_t firstX = -floorDiv(-(minXf - half), kSubpixels), lastX = floorDiv(maxXf - half, kSubpixels);
    const int64_t firstY = -floorDiv(-(minYf - half), kSubpixels), lastY = floorDiv(maxYf - half, kSubpixels);
    if (lastX < 0 || lastY < 0 || firstX >= width_ || firstY >= height_ || firstX > lastX || firstY > lastY) return;
    t.minX = static_cast<int32_t>(std::max<int64_t>(firstX, 0));
    t.maxX = static_cast<int32_t>(std::min<int64_t>(lastX, width_ - 1));
    t.minY = static_cast<int32_t>(std::max<int64_t>(firstY, 0));
    t.maxY = static_cast<int32_t>(std::min<int64_t>(lastY, height_ - 1));

    for (int e = 0; e < 3; ++e) {
        const int i0 = order[e], i1 = order[(e + 1) % 3];
        const int64_t dx = X[i1] - X[i0], dy = Y[i1] - Y[i0];
        // E(P) = dx (Py - Y0) - dy (Px - X0), >= 0 inside. A pixel centre on an edge belongs to
        // the triangle only when the edge is a top edge (horizontal, inside below) or a left
        // edge (inside to its right).
        const bool topLeft = dy < 0 || (dy == 0 && dx > 0);
        const int64_t constant = dy * X[i0] - dx * Y[i0] + (topLeft ? 0 : -1);
        t.step[e] = -dy * kSubpixels;
        t.rowStep[e] = dx * kSubpixels;
        t.rowStart[e] = -dy * half + dx * half + constant;
    }

    // Attribute planes from the snapped corners, relative to the first pixel centre.
    t.ox = static_cast<float>(t.minX) + 0.5f;
    t.oy = static_cast<float>(t.minY) + 0.5f;
    const double det = (x[1] - x[0]) * (y[2] - y[0]) - (x[2] - x[0]) * (y[1] - y[0]);
    const auto plane = [&](double a0, double a1, double a2) {
        const double fx = ((a1 - a0) * (y[2] - y[0]) - (a2 - a0) * (y[1] - y[0])) / det;
        const double fy = ((a2 - a0) * (x[1] - x[0]) - (a1 - a0) * (x[2] - x[0])) / det;
        const double f0 = a0 + fx * (t.ox - x[0]) + fy * (t.oy - y[0]);
        return Plane{static_cast<float>(f0), static_cast<float>(fx), static_cast<float>(fy)};
    };
    t.depth = plane(z[0], z[1], z[2]);
    t.inverseW = plane(inverseW[0], inverseW[1], inverseW[2]);
    for (uint32_t k = 0; k < varyingCount_; ++k)
        t.varyings[k] = plane(v[0]->v[k] * inverseW[0], v[1]->v[k] * inverseW[1], v[2]->v[k] * inverseW[2]);
    out.push_back(t);
}

void Rasteriser::drawBand(uint32_t band, const RasterTargets& targets, const RasterState& state,
                          SpanShader shade) const {
    const TileRow tile = threadTileRow(width_);
    const uint32_t* first = bandTriangles_.data() + bandStart_[band];
    const uint32_t* last = bandTriangles_.data() + bandStart_[band + 1];
    const uint32_t rowBegin = band * kBandRows, rowEnd = std::min(height_, rowBegin + kBandRows);
    // Row by row across the band's triangles in primitive order: the frame is read along its
    // rows, as the hardware prefetcher likes.
    for (uint32_t y = rowBegin; y < rowEnd; ++y) {
        loadTileRow(tile, y, width_, targets);
        for (const uint32_t* i = first; i != last; ++i) {
            const ScreenTriangle& t = triangles_[*i];
            int32_t left, right;
            if (spanInRow(t, y, left, right)) shade(t, y, left, right, tile.colour, targets.depth ? tile.depth : nullptr, state);
        }
        storeTileRow(tile, y, width_, targets);
    }
    _mm_sfence();
}

void Rasteriser::draw(const RasterTargets& targets, const RasterState& state) const {
    const uint32_t bands = static_cast<uint32_t>(bandStart_.size() - 1);
    const SpanShaderTable& shaders = plainKernels() ? kPlainSpanShaders : kProcessorSpanShaders;
    const SpanShader shade = shaders.byCompare[static_cast<size_t>(state.depthStencil.depthCompareFunction)];
    const auto band = [&](uint64_t b) { drawBand(static_cast<uint32_t>(b), targets, state, shade); };
    if (workerThreadCount() <= 1 || bands <= 1) {
        for (uint32_t b = 0; b < bands; ++b) band(b);
        return;
    }
    runBands(bands, band);
}

} // namespace gpu::detail

// Converts a normalised frame in place from its transfer characteristics to an HLG signal:
// input clamped to [0, 1], display light by the input's EOTF with the bound black level,
// white level and gamma, then the BT.2100 HLG inverse EOTF at a 1000 cd/m2 nominal peak.
#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "kernels/KernelRegistry.h"
#include "kernels/PairLoads.h"
#include "kernels/ZELMBindings.h"
#include "kernels/ZELMKernelSupport.h"

namespace {

using gpu::KernelArguments;

enum class Curve { bt1886, hlg, pq, sRGB };

struct DisplayParameters {
    float lb, lw, gamma;
    bool operator==(const DisplayParameters&) const = default;
};

double clampSignal(double v) {
    v = v > 0.0 ? v : 0.0;  // also maps NaN to black
    return v < 1.0 ? v : 1.0;
}

// Display light in cd/m2 of a signal value in [0, 1].
double displayLight(Curve curve, double v, const DisplayParameters& p) {
    const double lb = p.lb, lw = p.lw, gamma = p.gamma;
    switch (curve) {
    case Curve::bt1886: {
        const double span = std::pow(lw, 1.0 / gamma) - std::pow(lb, 1.0 / gamma);
        const double a = std::pow(span, gamma);
        const double b = std::pow(lb, 1.0 / gamma) / span;
        return a * std::pow(std::max(v + b, 0.0), gamma);
    }
    case Curve::sRGB: {
        const double linear = v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        return lb + (lw - lb) * linear;
    }
    case Curve::pq: {
        constexpr double m1 = 2610.0 / 16384.0, m2 = 2523.0 / 4096.0 * 128.0;
        constexpr double c1 = 3424.0 / 4096.0, c2 = 2413.0 / 4096.0 * 32.0, c3 = 2392.0 / 4096.0 * 32.0;
        const double e = std::pow(v, 1.0 / m2);
        return 10000.0 * std::pow(std::max(e - c1, 0.0) / (c2 - c3 * e), 1.0 / m1);
    }
    case Curve::hlg: break;
    }
    return 0.0;
}

// BT.2100 HLG inverse EOTF for a 1000 cd/m2 display with zero black: inverse OOTF (system
// gamma 1.2), then the OETF.
double hlgSignal(double light) {
    const double displayed = std::clamp(light / 1000.0, 0.0, 1.0);
    const double scene = std::pow(displayed, 1.0 / 1.2);
    constexpr double a = 0.17883277, b = 0.28466892, c = 0.55991073;
    return scene <= 1.0 / 12.0 ? std::sqrt(3.0 * scene) : a * std::log(12.0 * scene - b) + c;
}

double convert(Curve curve, double v, const DisplayParameters& p) {
    v = clampSignal(v);
    return curve == Curve::hlg ? v : hlgSignal(displayLight(curve, v, p));
}

// The conversion is smooth, so a table with linear interpolation is exact to float
// precision; the first steps above black are computed directly because the sRGB curve is
// steep there (black itself is exact in the table).
constexpr int kSteps = 8192;
constexpr float kExactBelow = 4.0f / kSteps;

struct Table {
    Curve curve;
    DisplayParameters parameters;
    std::vector<float> values;  // kSteps + 1 samples over [0, 1]
    // BT.1886 with gamma 2.4 and zero black becomes scene light k v^2, on which the OETF's
    // square root is linear: v * linearSlope up to linearBelow (-1 when there is no such part).
    float linearSlope = 0.0f;
    float linearBelow = -1.0f;
};

std::unique_ptr<const Table> makeTable(Curve curve, const DisplayParameters& p) {
    auto table = std::make_unique<Table>(Table{curve, p, std::vector<float>(kSteps + 1)});
    for (int i = 0; i <= kSteps; ++i)
        table->values[i] = static_cast<float>(convert(curve, static_cast<double>(i) / kSteps, p));
    if (curve == Curve::bt1886 && p.lb == 0.0f && p.gamma == 2.4f && p.lw > 0.0f && p.lw <= 1000.0f) {
        const double k = std::pow(p.lw / 1000.0, 1.0 / 1.2);
        table->linearSlope = static_cast<float>(std::sqrt(3.0 * k));
        table->linearBelow = static_cast<float>(std::sqrt(1.0 / (12.0 * k)));
    }
    return table;
}

// A pipeline's tables, one per set of display parameters it was dispatched with (a metric
// uses one); kept while the pipeline lives, so bands of pending dispatches can still use them.
struct TableCache {
    std::vector<std::unique_ptr<const Table>> tables;
};

void* createTableCache() { return new TableCache; }
void destroyTableCache(void* cache) { delete static_cast<TableCache*>(cache); }

template <Curve curve>
const void* prepareTable(void* state, const KernelArguments& args) {
    if constexpr (curve == Curve::hlg) return nullptr;
    const auto* bytes = args.buffers[0].as<float>();
    const DisplayParameters p{bytes[0], bytes[1], bytes[2]};
    auto& cache = *static_cast<TableCache*>(state);
    for (const auto& table : cache.tables)
        if (table->parameters == p) return table.get();
    cache.tables.push_back(makeTable(curve, p));
    return cache.tables.back().get();
}

// The first steps above black are marked by their negated input for the exact conversion.
inline float lookUp(const Table& table, float input) {
    const float* values = table.values.data();
    float v = input > 0.0f ? input : 0.0f;
    v = v < 1.0f ? v : 1.0f;
    if (v <= table.linearBelow) return v * table.linearSlope;
    if (v < kExactBelow && v > 0.0f) return -v;
    const float position = v * kSteps;
    const int index = std::min(static_cast<int>(position), kSteps - 1);
    const float fraction = position - static_cast<float>(index);
    return values[index] + fraction * (values[index + 1] - values[index]);
}

// lookUp eight pixels at a time with the same operations, so the same bits; returns how many
// pixels of the row it did and sets `marked` when one of them needs the exact conversion.
__attribute__((target("avx2"))) uint64_t lookUpAvx2(const Table& table, float* row, uint64_t width, bool& marked) {
    const float* values = table.values.data();
    const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f), steps = _mm256_set1_ps(kSteps);
    const __m256 slope = _mm256_set1_ps(table.linearSlope), linearBelow = _mm256_set1_ps(table.linearBelow);
    const __m256 exactBelow = _mm256_set1_ps(kExactBelow);
    const __m256i lastIndex = _mm256_set1_epi32(kSteps - 1);
    __m256 anyExact = zero;
    uint64_t x = 0;
    for (; x + 8 <= width; x += 8) {
        __m256 v = _mm256_max_ps(_mm256_loadu_ps(row + x), zero);  // NaN and below black to 0
        v = _mm256_min_ps(v, one);
        const __m256 linearLanes = _mm256_cmp_ps(v, linearBelow, _CMP_LE_OQ);
        const __m256 linear = _mm256_mul_ps(v, slope);
        if (_mm256_movemask_ps(linearLanes) == 0xff) {  // dark groups need no lookups
            _mm256_storeu_ps(row + x, linear);
            continue;
        }
        const __m256 position = _mm256_mul_ps(v, steps);
        const __m256i index = _mm256_min_epi32(_mm256_cvttps_epi32(position), lastIndex);
        const __m256 fraction = _mm256_sub_ps(position, _mm256_cvtepi32_ps(index));
        alignas(32) int32_t at[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(at), index);
        __m256 a, b;
        kernels::loadPairs(values, at, a, b);
        const __m256 looked = _mm256_add_ps(a, _mm256_mul_ps(fraction, _mm256_sub_ps(b, a)));
        const __m256 exact = _mm256_andnot_ps(
            linearLanes, _mm256_and_ps(_mm256_cmp_ps(v, exactBelow, _CMP_LT_OQ), _mm256_cmp_ps(v, zero, _CMP_GT_OQ)));
        const __m256 result = _mm256_blendv_ps(looked, _mm256_sub_ps(zero, v), exact);
        _mm256_storeu_ps(row + x, _mm256_blendv_ps(result, linear, linearLanes));
        anyExact = _mm256_or_ps(anyExact, exact);
    }
    marked = _mm256_movemask_ps(anyExact) != 0;
    return x;
}

template <Curve curve>
void convertRows(const KernelArguments& args, uint64_t rowBegin, uint64_t rowEnd) {
    const gpu::TextureBinding& frame = args.textures[kernels::zelm::TransferSlots::frame];
    const uint64_t width = kernels::zelm::columnsInside(args, frame);
    const uint64_t end = kernels::zelm::rowsEnd(rowEnd, frame);
    if constexpr (curve == Curve::hlg) {
        for (uint64_t y = rowBegin; y < end; ++y) {
            float* row = frame.row<float>(y);
            for (uint64_t x = 0; x < width; ++x) {
                const float v = row[x] > 0.0f ? row[x] : 0.0f;
                row[x] = v < 1.0f ? v : 1.0f;
            }
        }
        return;
    }
    const auto* table = static_cast<const Table*>(args.prepared);
    const DisplayParameters& p = table->parameters;
    static const bool hasAvx2 = __builtin_cpu_supports("avx2");
    const bool gathers = hasAvx2 && !args.plainVariants;
    for (uint64_t y = rowBegin; y < end; ++y) {
        float* row = frame.row<float>(y);
        bool marked = false;
        const uint64_t done = gathers ? lookUpAvx2(*table, row, width, marked) : 0;
        for (uint64_t x = done; x < width; ++x) {
            row[x] = lookUp(*table, row[x]);
            marked |= row[x] < 0.0f;
        }
        if (marked) [[unlikely]]
            for (uint64_t x = 0; x < width; ++x)
                if (row[x] < 0.0f) row[x] = static_cast<float>(convert(curve, -row[x], p));
    }
}

const char* checkTransfer(const KernelArguments& args) {
    if (!kernels::zelm::isFloatTexture(args.textures[kernels::zelm::TransferSlots::frame])) return "texture 0 must be an R32Float frame";
    if (!kernels::zelm::hasBytes(args, 0, 3 * sizeof(float))) return "buffer 0 must hold lb, lw and gamma";
    return nullptr;
}

// In place, row by row.
constexpr gpu::KernelFootprint kFootprint =
    kernels::zelm::footprintFor<kernels::zelm::TransferSlots>({gpu::readsAndWrites()});

} // namespace

ZELM_KERNEL("bt1886ToHLG", convertRows<Curve::bt1886>, checkTransfer, &kFootprint, createTableCache,
            destroyTableCache, prepareTable<Curve::bt1886>);
ZELM_KERNEL("hlgToHLG", convertRows<Curve::hlg>, checkTransfer, &kFootprint, createTableCache, destroyTableCache,
            prepareTable<Curve::hlg>);
ZELM_KERNEL("pqToHLG", convertRows<Curve::pq>, checkTransfer, &kFootprint, createTableCache, destroyTableCache,
            prepareTable<Curve::pq>);
ZELM_KERNEL("sRGBToHLG", convertRows<Curve::sRGB>, checkTransfer, &kFootprint, createTableCache, destroyTableCache,
            prepareTable<Curve::sRGB>);

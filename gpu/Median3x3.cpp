/*
 * Computes a 3x3 median of a float texture into a distinct float texture of the same size,
 * clamping at the edges and handling NaN. `encode` validates both textures. It then either records
 * a fused stage that runs `medianRows` over row ranges, or runs `medianRows` directly in bands.
 * `medianRows` builds three clamped row views per output row and calls `medianRow`, which picks
 * the AVX2 or plain build of one body. That body sorts each column of three, and then takes the
 * median of nine as the median of max-of-lows, median-of-mids and min-of-highs. NaN is ranked as
 * +infinity, and any +infinity result is re-examined.
 */
#include <algorithm>
#include <cmath>
#include <limits>

#include "gpu/FusedPass.h"
#include "gpu/ImagePrimitives.h"
#include "gpu/KernelVariants.h"
#include "gpu/Parallel.h"
#include "gpu/PrimitiveChecks.h"

namespace gpu {

namespace {

// This sets the chunk width; the three column arrays hold `kChunk` plus two halo columns on the
// stack.
constexpr uint64_t kChunk = 256;
constexpr float kInf = std::numeric_limits<float>::infinity();

// NaN is ranked as +infinity by the sorting network and told apart afterwards.
inline float ranked(float v) { return v != v ? kInf : v; }
inline float lesser(float a, float b) { return b < a ? b : a; }
inline float greater(float a, float b) { return a < b ? b : a; }
// This is max(min(a,b), min(max(a,b),c)); for example, a=3, b=1, c=2 gives max(1, min(3,2)) = 2.
inline float median3(float a, float b, float c) { return greater(lesser(a, b), lesser(greater(a, b), c)); }

struct Rows {
    const float* above;
    const float* centre;
    const float* below;
};

// A three-element sorting network leaves lo ≤ mid ≤ hi; for example, 5, 2, 3 gives low=2, high=5,
// lo=2, t=3, mid=3, hi=5.
inline void sortColumn(const Rows& r, uint64_t x, float& lo, float& mid, float& hi) {
    const float a = ranked(r.above[x]), b = ranked(r.centre[x]), c = ranked(r.below[x]);
    const float low = lesser(a, b), high = greater(a, b);
    lo = lesser(low, c);
    const float t = greater(low, c);
    mid = lesser(high, t);
    hi = greater(high, t);
}

// Where the ranked median is +infinity, it is NaN exactly when five of the nine are NaN.
float nanAwareMedian(const Rows& r, uint64_t x, uint64_t width) {
    // Columns clamp like rows, so an edge pixel counts twice here just as it does in the network.
    // The ranked median is the fifth smallest of nine, so it is +infinity exactly when five or
    // more values are NaN or +infinity. Fewer than five NaN means real +infinity values made it.
    const uint64_t left = x == 0 ? 0 : x - 1, right = std::min(x + 1, width - 1);
    int nans = 0;
    for (const float* row : {r.above, r.centre, r.below})
        nans += std::isnan(row[left]) + std::isnan(row[x]) + std::isnan(row[right]);
    return nans >= 5 ? std::numeric_limits<float>::quiet_NaN() : kInf;
}

// min and max only: the AVX2 build gives the same bits as the baseline. Compiled twice, plain and
// for AVX2, and picked per row (gpu/KernelVariants.h).
[[gnu::always_inline]] inline void medianRowBody(const Rows& r, uint64_t width, float* __restrict out) {
    // Sorted columns x0 - 1 .. x1 of one chunk; each column serves three outputs.
    float lo[kChunk + 2], mid[kChunk + 2], hi[kChunk + 2];
    for (uint64_t x0 = 0; x0 < width; x0 += kChunk) {
        const uint64_t n = std::min(kChunk, width - x0);
        // This is the left halo column, clamped to column 0 on the first chunk.
        sortColumn(r, x0 == 0 ? 0 : x0 - 1, lo[0], mid[0], hi[0]);
        // This inlines `sortColumn` for the chunk's own columns, stored one slot right of their
        // offset.
        for (uint64_t i = 0; i < n; ++i) {
            const uint64_t x = x0 + i;
            const float a = ranked(r.above[x]), b = ranked(r.centre[x]), c = ranked(r.below[x]);
            const float low = lesser(a, b), high = greater(a, b);
            lo[i + 1] = lesser(low, c);
            const float t = greater(low, c);
            mid[i + 1] = lesser(high, t);
            hi[i + 1] = greater(high, t);
        }
        // This is the right halo column, clamped to the last column when the chunk ends at the
        // edge.
        sortColumn(r, std::min(x0 + n, width - 1), lo[n + 1], mid[n + 1], hi[n + 1]);
        float* __restrict dst = out + x0;
        for (uint64_t j = 0; j < n; ++j) {
            // For example, sorted columns {1,2,3}, {4,5,6} and {7,8,9} give maxLo=7, mid median=5
            // and minHi=3, and median3 gives 5.
            const float maxLo = greater(greater(lo[j], lo[j + 1]), lo[j + 2]);
            const float minHi = lesser(lesser(hi[j], hi[j + 1]), hi[j + 2]);
            dst[j] = median3(maxLo, median3(mid[j], mid[j + 1], mid[j + 2]), minHi);
        }
        // The exact median is already written; only +infinity results need the NaN count.
        for (uint64_t j = 0; j < n; ++j)
            if (dst[j] == kInf) dst[j] = nanAwareMedian(r, x0 + j, width);
    }
}

void medianRowPlain(const Rows& r, uint64_t width, float* out) { medianRowBody(r, width, out); }
// The same body is compiled for AVX2; min and max keep its bits equal to the plain build.
[[gnu::target("avx2")]] void medianRowAvx2(const Rows& r, uint64_t width, float* out) { medianRowBody(r, width, out); }

void medianRow(const Rows& r, uint64_t width, float* out) {
    if (detail::useAvx2())
        medianRowAvx2(r, width, out);
    else
        medianRowPlain(r, width, out);
}

// Rows [begin, end) of the median of `source` into `destination`, edges clamped.
void medianRows(const TextureBinding& source, const TextureBinding& destination, uint64_t begin, uint64_t end) {
    const uint64_t width = source.width, height = source.height;
    for (uint64_t y = begin; y < end; ++y) {
        // Rows above and below clamp to the first and last rows.
        const Rows rows{source.row<float>(y == 0 ? 0 : y - 1), source.row<float>(y),
                        source.row<float>(std::min(y + 1, height - 1))};
        medianRow(rows, width, destination.row<float>(y));
    }
}

} // namespace

void Median3x3::encode(CommandBuffer& commandBuffer, const Texture& source, Texture& destination) {
    constexpr const char* kName = "Median 3x3";
    detail::requireFloat(kName, source, "source");
    detail::requireFloat(kName, destination, "destination");
    // The source and destination must differ, because rows are read from the source while other
    // rows of the destination are written.
    detail::requireDistinct(kName, source, destination);
    if (source.width() != destination.width() || source.height() != destination.height())
        throw GpuError(std::string(kName) + ": source " + detail::sizeText(source) + " and destination " +
                       detail::sizeText(destination) + " differ in size.");
    const TextureBinding in = source.binding(), out = destination.binding();
    // The fused path only records a stage and returns, so the storage checks below apply only to
    // immediate execution.
    if (commandBuffer.isFused()) {
        detail::FusedStage stage;
        stage.name = kName;
        stage.rows = [](const KernelArguments& args, uint64_t begin, uint64_t end) {
            medianRows(args.textures[0], args.textures[1], begin, end);
        };
        stage.args.textures[0] = in;
        stage.args.textures[1] = out;
        stage.args.gridWidth = in.width;
        stage.args.gridHeight = in.height;
        stage.footprint = footprintOf({reads(1, 1), writes()});
        stage.rowCount = in.height;
        // A texture without storage is flagged memoryless for the fused stage.
        stage.memoryless[0] = !source.hasStorage();
        stage.memoryless[1] = !destination.hasStorage();
        commandBuffer.record(std::move(stage));
        return;
    }
    detail::requireStored(kName, source, "source");
    detail::requireStored(kName, destination, "destination");
    detail::countPrimitiveTraffic(source, destination);
    // Bands write disjoint destination rows and only read the source, so they can run
    // independently.
    detail::forEachBand(in.height, in.width * 8, [&](uint64_t begin, uint64_t end) { medianRows(in, out, begin, end); });
}

} // namespace gpu

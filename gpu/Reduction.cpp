#include <omp.h>

#include <algorithm>

#include "gpu/ImagePrimitives.h"
#include "gpu/Parallel.h"
#include "gpu/PrimitiveChecks.h"
#include "gpu/RowSum.h"

namespace gpu {

void ReduceRowSum::encode(CommandBuffer&, const Texture& source, Texture& destination) {
    constexpr const char* kName = "Row sum";
    detail::requireFloat(kName, source, "source");
    detail::requireFloat(kName, destination, "destination");
    detail::requireDistinct(kName, source, destination);
    if (destination.height() != source.height())
        throw GpuError(std::string(kName) + ": the destination must be 1x" + std::to_string(source.height()) +
                       " for a " + detail::sizeText(source) + " source, not " + detail::sizeText(destination) + ".");
    const uint64_t width = source.width();
    detail::forEachBand(source.height(), width, [&](uint64_t begin, uint64_t end) {
        for (uint64_t y = begin; y < end; ++y)
            destination.row<float>(y)[0] = static_cast<float>(detail::sumRow(source.row<float>(y), width));
    });
}

void ReduceColumnSum::encode(CommandBuffer&, const Texture& source, Texture& destination) {
    constexpr const char* kName = "Column sum";
    detail::requireFloat(kName, source, "source");
    detail::requireFloat(kName, destination, "destination");
    detail::requireDistinct(kName, source, destination);
    if (destination.width() != source.width())
        throw GpuError(std::string(kName) + ": the destination must be " + std::to_string(source.width()) +
                       "x1 for a " + detail::sizeText(source) + " source, not " + detail::sizeText(destination) + ".");
    const uint64_t width = source.width(), height = source.height();
    columnSums_.assign(width, 0.0);
    double* __restrict sums = columnSums_.data();
    // Threads take blocks of columns and each column is summed top row first, so the bits do
    // not depend on the split.
    const int threads = (omp_in_parallel() || width * height < detail::kSerialWork) ? 1 : omp_get_max_threads();
    const uint64_t block = std::max<uint64_t>(16, (width / static_cast<uint64_t>(threads) + 15) / 16 * 16);
    const int64_t blocks = static_cast<int64_t>((width + block - 1) / block);
#pragma omp parallel for schedule(static) num_threads(threads) if (threads > 1)
    for (int64_t b = 0; b < blocks; ++b) {
        const uint64_t begin = static_cast<uint64_t>(b) * block;
        const uint64_t end = std::min(width, begin + block);
        // Rows are added four at a time (grouped from the top row), a quarter of the traffic on
        // the sums; the grouping depends only on the height.
        uint64_t y = 0;
        for (; y + 4 <= height; y += 4) {
            const float* __restrict r0 = source.row<float>(y);
            const float* __restrict r1 = source.row<float>(y + 1);
            const float* __restrict r2 = source.row<float>(y + 2);
            const float* __restrict r3 = source.row<float>(y + 3);
            for (uint64_t x = begin; x < end; ++x)
                sums[x] += (static_cast<double>(r0[x]) + static_cast<double>(r1[x])) +
                           (static_cast<double>(r2[x]) + static_cast<double>(r3[x]));
        }
        for (; y < height; ++y) {
            const float* __restrict row = source.row<float>(y);
            for (uint64_t x = begin; x < end; ++x) sums[x] += static_cast<double>(row[x]);
        }
    }
    float* out = destination.row<float>(0);
    for (uint64_t x = 0; x < width; ++x) out[x] = static_cast<float>(sums[x]);
}

} // namespace gpu

#include <algorithm>

#include "gpu/ImagePrimitives.h"
#include "gpu/Parallel.h"
#include "gpu/PrimitiveChecks.h"
#include "gpu/RowSum.h"

namespace gpu {

namespace {

constexpr uint64_t kColumnBand = 32;

// Column sums of rows [begin, end) into sums, four rows per pass over the sums.
void sumColumns(const Texture& source, uint64_t begin, uint64_t end, double* __restrict sums) {
    const uint64_t width = source.width();
    for (uint64_t x = 0; x < width; ++x) sums[x] = 0.0;
    uint64_t y = begin;
    for (; y + 4 <= end; y += 4) {
        const float* __restrict r0 = source.row<float>(y);
        const float* __restrict r1 = source.row<float>(y + 1);
        const float* __restrict r2 = source.row<float>(y + 2);
        const float* __restrict r3 = source.row<float>(y + 3);
        for (uint64_t x = 0; x < width; ++x)
            sums[x] += (static_cast<double>(r0[x]) + static_cast<double>(r1[x])) +
                       (static_cast<double>(r2[x]) + static_cast<double>(r3[x]));
    }
    for (; y < end; ++y) {
        const float* __restrict row = source.row<float>(y);
        for (uint64_t x = 0; x < width; ++x) sums[x] += static_cast<double>(row[x]);
    }
}

} // namespace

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
    // Fixed bands of rows, each summed into its own partial row, the partials then added in band
    // order: the bits depend on the height only, never on the thread count.
    const uint64_t bands = (height + kColumnBand - 1) / kColumnBand;
    columnSums_.resize(bands * width);
    double* partials = columnSums_.data();
    detail::forEachBand(bands, width * kColumnBand, [&](uint64_t first, uint64_t last) {
        for (uint64_t band = first; band < last; ++band)
            sumColumns(source, band * kColumnBand, std::min(height, (band + 1) * kColumnBand), partials + band * width);
    });
    float* out = destination.row<float>(0);
    constexpr uint64_t kColumns = 256;
    detail::forEachBand((width + kColumns - 1) / kColumns, bands * kColumns, [&](uint64_t first, uint64_t last) {
        const uint64_t begin = first * kColumns, end = std::min(width, last * kColumns);
        for (uint64_t band = 1; band < bands; ++band) {
            const double* __restrict partial = partials + band * width;
            for (uint64_t x = begin; x < end; ++x) partials[x] += partial[x];
        }
        for (uint64_t x = begin; x < end; ++x) out[x] = static_cast<float>(partials[x]);
    });
}

} // namespace gpu

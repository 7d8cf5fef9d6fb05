#include <algorithm>

#include "gpu/ImagePrimitives.h"
#include "gpu/Parallel.h"
#include "gpu/PrimitiveChecks.h"
#include "gpu/RowSum.h"

namespace gpu {

namespace {

constexpr uint64_t kColumnBand = 32;

void sumColumns(const Texture& source, uint64_t begin, uint64_t end, double* sums) {
    const float* rows[kColumnBand];
    for (uint64_t y = begin; y < end; ++y) rows[y - begin] = source.row<float>(y);
    detail::sumColumns(rows, end - begin, source.width(), sums);
}

} // namespace

void ReduceRowSum::encode(CommandBuffer& commandBuffer, const Texture& source, Texture& destination) {
    constexpr const char* kName = "Row sum";
    commandBuffer.runRecorded();
    detail::requireStored(kName, source, "source");
    detail::requireStored(kName, destination, "destination");
    detail::requireFloat(kName, source, "source");
    detail::requireFloat(kName, destination, "destination");
    detail::requireDistinct(kName, source, destination);
    if (destination.height() != source.height())
        throw GpuError(std::string(kName) + ": the destination must be 1x" + std::to_string(source.height()) +
                       " for a " + detail::sizeText(source) + " source, not " + detail::sizeText(destination) + ".");
    detail::countPrimitiveTraffic(source, destination);
    const uint64_t width = source.width();
    detail::forEachBand(source.height(), width, [&](uint64_t begin, uint64_t end) {
        for (uint64_t y = begin; y < end; ++y)
            destination.row<float>(y)[0] = static_cast<float>(detail::sumRow(source.row<float>(y), width));
    });
}

void ReduceColumnSum::encode(CommandBuffer& commandBuffer, const Texture& source, Texture& destination) {
    constexpr const char* kName = "Column sum";
    commandBuffer.runRecorded();
    detail::requireStored(kName, source, "source");
    detail::requireStored(kName, destination, "destination");
    detail::requireFloat(kName, source, "source");
    detail::requireFloat(kName, destination, "destination");
    detail::requireDistinct(kName, source, destination);
    if (destination.width() != source.width())
        throw GpuError(std::string(kName) + ": the destination must be " + std::to_string(source.width()) +
                       "x1 for a " + detail::sizeText(source) + " source, not " + detail::sizeText(destination) + ".");
    detail::countPrimitiveTraffic(source, destination);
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

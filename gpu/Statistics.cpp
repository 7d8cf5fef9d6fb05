#include <cmath>

#include "gpu/ImagePrimitives.h"
#include "gpu/Parallel.h"
#include "gpu/PrimitiveChecks.h"
#include "gpu/RowSum.h"

namespace gpu {

namespace {

// Per-row sums combined in row order: the same bits for any number of threads.
double meanOf(const Texture& source, std::vector<double>& rowSums) {
    const uint64_t width = source.width(), height = source.height();
    rowSums.resize(height);
    detail::forEachBand(height, width, [&](uint64_t begin, uint64_t end) {
        for (uint64_t y = begin; y < end; ++y) rowSums[y] = detail::sumRow(source.row<float>(y), width);
    });
    double total = 0.0;
    for (uint64_t y = 0; y < height; ++y) total += rowSums[y];
    return total / (static_cast<double>(width) * static_cast<double>(height));
}

} // namespace

void StatisticsMean::encode(CommandBuffer&, const Texture& source, Texture& destination) {
    constexpr const char* kName = "Statistics mean";
    detail::requireFloat(kName, source, "source");
    detail::requireFloat(kName, destination, "destination");
    detail::requireDistinct(kName, source, destination);
    detail::countPrimitiveTraffic(source, destination);
    destination.row<float>(0)[0] = static_cast<float>(meanOf(source, rowSums_));
}

void StatisticsMeanAndVariance::encode(CommandBuffer&, const Texture& source, Texture& destination) {
    constexpr const char* kName = "Statistics mean and variance";
    detail::requireFloat(kName, source, "source");
    detail::requireFloat(kName, destination, "destination");
    detail::requireAtLeast(kName, destination, 2, 1, "destination");
    detail::requireDistinct(kName, source, destination);
    detail::countPrimitiveTraffic(source, destination, 2);
    const uint64_t width = source.width(), height = source.height();
    const double mean = meanOf(source, rowSums_);
    detail::forEachBand(height, width, [&](uint64_t begin, uint64_t end) {
        for (uint64_t y = begin; y < end; ++y)
            rowSums_[y] = detail::sumSquaredDeviationRow(source.row<float>(y), width, mean);
    });
    double squares = 0.0;
    for (uint64_t y = 0; y < height; ++y) squares += rowSums_[y];
    const double count = static_cast<double>(width) * static_cast<double>(height);
    const double variance = count > 1.0 ? squares / (count - 1.0) : 0.0;
    destination.row<float>(0)[0] = static_cast<float>(mean);
    destination.row<float>(0)[1] = static_cast<float>(variance);
}

} // namespace gpu

/*
 * Computes the mean, and the mean and sample variance, of a float texture into the first pixels of
 * the destination's first row. Each reduction takes per-row sums in parallel bands and then adds
 * them in row order on one thread, so the number of threads never changes the result. In a fused
 * command buffer the row sums are recorded as a FusedStage, and its finish callback computes and
 * writes the result later. Otherwise the work runs at once. Each object's rowSums_ is reused as
 * scratch between calls.
 */
#include <cmath>
#include <functional>
#include <memory>

#include "gpu/FusedPass.h"
#include "gpu/ImagePrimitives.h"
#include "gpu/Parallel.h"
#include "gpu/PrimitiveChecks.h"
#include "gpu/RowSum.h"

namespace gpu {

namespace {

// rowSums must hold at least height entries. Every texture passes checkSize, so width × height is
// at least 1 and the division is never by zero.
double meanFrom(const std::vector<double>& rowSums, uint64_t width, uint64_t height) {
    double total = 0.0;
    for (uint64_t y = 0; y < height; ++y) total += rowSums[y];
    return total / (static_cast<double>(width) * static_cast<double>(height));
}

// Per-row sums combined in row order: the same bits for any number of threads.
double meanOf(const Texture& source, std::vector<double>& rowSums) {
    const uint64_t width = source.width(), height = source.height();
    // Resizing before the bands start means each thread writes only its own, already existing
    // entries.
    rowSums.resize(height);
    detail::forEachBand(height, width, [&](uint64_t begin, uint64_t end) {
        for (uint64_t y = begin; y < end; ++y) rowSums[y] = detail::sumRow(source.row<float>(y), width);
    });
    return meanFrom(rowSums, width, height);
}

double varianceOf(const Texture& source, double mean, std::vector<double>& rowSums) {
    const uint64_t width = source.width(), height = source.height();
    // Writes rowSums by index, so callers must have sized it to height already.
    detail::forEachBand(height, width, [&](uint64_t begin, uint64_t end) {
        for (uint64_t y = begin; y < end; ++y)
            rowSums[y] = detail::sumSquaredDeviationRow(source.row<float>(y), width, mean);
    });
    double squares = 0.0;
    for (uint64_t y = 0; y < height; ++y) squares += rowSums[y];
    const double count = static_cast<double>(width) * static_cast<double>(height);
    // Divides by n − 1 for the sample variance. For the 2x2 pixels 1, 2, 3, 4: the mean is 2.5,
    // the squares sum to 5, and the variance is 5 / 3 ≈ 1.667. A 1x1 texture gives 0.
    return count > 1.0 ? squares / (count - 1.0) : 0.0;
}

// In a fused pass the row sums are taken as the sweep passes and combined once it is done;
// `finish` receives them. Each recorded reduction has its own sums.
void recordRowSums(CommandBuffer& commandBuffer, const char* name, const Texture& source,
                   std::function<void(const std::vector<double>&)> finish) {
    // The shared_ptr lets the row lambda and the finish lambda share one vector that outlives this
    // call.
    auto sums = std::make_shared<std::vector<double>>(source.height());
    detail::FusedStage stage;
    stage.name = name;
    const uint64_t width = source.width();
    stage.rows = [sums, width](const KernelArguments& args, uint64_t begin, uint64_t end) {
        for (uint64_t y = begin; y < end; ++y) (*sums)[y] = detail::sumRow(args.textures[0].row<float>(y), width);
    };
    stage.args.textures[0] = source.binding();
    stage.args.gridWidth = width;
    stage.args.gridHeight = source.height();
    stage.footprint = footprintOf({reads()});
    stage.rowCount = source.height();
    // Marks the source binding as rows-only when the texture has no storage.
    stage.memoryless[0] = !source.hasStorage();
    stage.finish = [sums, finish = std::move(finish)] { finish(*sums); };
    commandBuffer.record(std::move(stage));
}

} // namespace

void StatisticsMean::encode(CommandBuffer& commandBuffer, const Texture& source, Texture& destination) {
    constexpr const char* kName = "Statistics mean";
    detail::requireFloat(kName, source, "source");
    detail::requireFloat(kName, destination, "destination");
    detail::requireDistinct(kName, source, destination);
    detail::requireStored(kName, destination, "destination");
    // Fused, the source is read only row by row as the sweep passes, so only the unfused path
    // requires it to be stored.
    if (commandBuffer.isFused()) {
        const uint64_t width = source.width(), height = source.height();
        Texture* out = &destination;
        // The finish runs later and writes through this pointer, so the destination must still be
        // alive when it does.
        recordRowSums(commandBuffer, kName, source, [out, width, height](const std::vector<double>& sums) {
            out->row<float>(0)[0] = static_cast<float>(meanFrom(sums, width, height));
        });
        return;
    }
    detail::requireStored(kName, source, "source");
    // Traffic is counted here only on the unfused path.
    detail::countPrimitiveTraffic(source, destination);
    destination.row<float>(0)[0] = static_cast<float>(meanOf(source, rowSums_));
}

void StatisticsMeanAndVariance::encode(CommandBuffer& commandBuffer, const Texture& source, Texture& destination) {
    constexpr const char* kName = "Statistics mean and variance";
    detail::requireFloat(kName, source, "source");
    detail::requireFloat(kName, destination, "destination");
    // At least 2x1, because the mean goes to pixel 0 and the variance to pixel 1.
    detail::requireAtLeast(kName, destination, 2, 1, "destination");
    detail::requireDistinct(kName, source, destination);
    // The deviations need the mean of the whole source first: a second pass over stored pixels.
    detail::requireStored(kName, source, "source");
    detail::requireStored(kName, destination, "destination");
    // Fused, the first pass is the sweep's (gpu/FusedPass.cpp counts it).
    detail::countPrimitiveTraffic(source, destination, commandBuffer.isFused() ? 1 : 2);
    if (commandBuffer.isFused()) {
        const Texture* in = &source;
        Texture* out = &destination;
        // The finish uses this object's rowSums_, so the object must outlive the command buffer's
        // run. The variance pass inside it reads the stored source again.
        std::vector<double>* scratch = &rowSums_;
        recordRowSums(commandBuffer, kName, source, [in, out, scratch](const std::vector<double>& sums) {
            const double mean = meanFrom(sums, in->width(), in->height());
            // varianceOf writes by index, so the scratch vector is sized first.
            scratch->resize(in->height());
            const double variance = varianceOf(*in, mean, *scratch);
            out->row<float>(0)[0] = static_cast<float>(mean);
            out->row<float>(0)[1] = static_cast<float>(variance);
        });
        return;
    }
    // meanOf resizes rowSums_, which lets varianceOf reuse it without another resize.
    const double mean = meanOf(source, rowSums_);
    const double variance = varianceOf(source, mean, rowSums_);
    destination.row<float>(0)[0] = static_cast<float>(mean);
    destination.row<float>(0)[1] = static_cast<float>(variance);
}

} // namespace gpu

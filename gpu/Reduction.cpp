#include <algorithm>

#include "gpu/FusedPass.h"
#include "gpu/ImagePrimitives.h"
#include "gpu/Parallel.h"
#include "gpu/PrimitiveChecks.h"
#include "gpu/RowSum.h"

namespace gpu {

namespace {

constexpr uint64_t kColumnBand = 32;

// The sums of bands [first, last) of kColumnBand rows each, band b into partials + b * width.
void sumColumnBands(const TextureBinding& source, uint64_t first, uint64_t last, double* partials) {
    const float* rows[kColumnBand];
    for (uint64_t band = first; band < last; ++band) {
        const uint64_t begin = band * kColumnBand, end = std::min(source.height, begin + kColumnBand);
        for (uint64_t y = begin; y < end; ++y) rows[y - begin] = source.row<float>(y);
        detail::sumColumns(rows, end - begin, source.width, partials + band * source.width);
    }
}

// The bands' partials added in band order, the same bits for any thread count.
void addColumnBands(double* partials, uint64_t bands, uint64_t width, float* out) {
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

// A sweep's stage that reads the source row for row (rows in blocks of `granule`).
detail::FusedStage readingStage(const char* name, const Texture& source, uint64_t granule) {
    detail::FusedStage stage;
    stage.name = name;
    stage.args.textures[0] = source.binding();
    stage.args.gridWidth = source.width();
    stage.args.gridHeight = source.height();
    stage.footprint = footprintOf({reads()});
    stage.rowCount = source.height();
    stage.rowGranule = granule;
    return stage;
}

} // namespace

void ReduceRowSum::encode(CommandBuffer& commandBuffer, const Texture& source, Texture& destination) {
    constexpr const char* kName = "Row sum";
    detail::requireStored(kName, source, "source");
    detail::requireStored(kName, destination, "destination");
    detail::requireFloat(kName, source, "source");
    detail::requireFloat(kName, destination, "destination");
    detail::requireDistinct(kName, source, destination);
    if (destination.height() != source.height())
        throw GpuError(std::string(kName) + ": the destination must be 1x" + std::to_string(source.height()) +
                       " for a " + detail::sizeText(source) + " source, not " + detail::sizeText(destination) + ".");
    const uint64_t width = source.width();
    if (commandBuffer.isFused()) {
        // The sums are taken as the sweep passes (before an in-place conversion of the source).
        detail::FusedStage stage = readingStage(kName, source, 1);
        const TextureBinding out = destination.binding();
        stage.rows = [out, width](const KernelArguments& args, uint64_t begin, uint64_t end) {
            for (uint64_t y = begin; y < end; ++y)
                out.row<float>(y)[0] = static_cast<float>(detail::sumRow(args.textures[0].row<float>(y), width));
        };
        commandBuffer.record(std::move(stage));
        return;
    }
    detail::countPrimitiveTraffic(source, destination);
    detail::forEachBand(source.height(), width, [&](uint64_t begin, uint64_t end) {
        for (uint64_t y = begin; y < end; ++y)
            destination.row<float>(y)[0] = static_cast<float>(detail::sumRow(source.row<float>(y), width));
    });
}

void ReduceColumnSum::encode(CommandBuffer& commandBuffer, const Texture& source, Texture& destination) {
    constexpr const char* kName = "Column sum";
    detail::requireStored(kName, source, "source");
    detail::requireStored(kName, destination, "destination");
    detail::requireFloat(kName, source, "source");
    detail::requireFloat(kName, destination, "destination");
    detail::requireDistinct(kName, source, destination);
    if (destination.width() != source.width())
        throw GpuError(std::string(kName) + ": the destination must be " + std::to_string(source.width()) +
                       "x1 for a " + detail::sizeText(source) + " source, not " + detail::sizeText(destination) + ".");
    const uint64_t width = source.width(), height = source.height();
    // Fixed bands of rows, each summed into its own partial row, the partials then added in band
    // order: the bits depend on the height only, never on the thread count or the stripes.
    const uint64_t bands = (height + kColumnBand - 1) / kColumnBand;
    // A sum still recorded in a pass keeps its partials; the next one takes fresh ones.
    if (!columnSums_ || columnSums_.use_count() > 1) columnSums_ = std::make_shared<std::vector<double>>();
    columnSums_->resize(bands * width);
    double* partials = columnSums_->data();
    float* out = destination.row<float>(0);
    if (commandBuffer.isFused()) {
        detail::FusedStage stage = readingStage(kName, source, kColumnBand);
        stage.rows = [partials](const KernelArguments& args, uint64_t begin, uint64_t end) {
            sumColumnBands(args.textures[0], begin / kColumnBand, (end + kColumnBand - 1) / kColumnBand, partials);
        };
        stage.finish = [keep = columnSums_, bands, width, out] { addColumnBands(keep->data(), bands, width, out); };
        commandBuffer.record(std::move(stage));
        return;
    }
    detail::countPrimitiveTraffic(source, destination);
    const TextureBinding in = source.binding();
    detail::forEachBand(bands, width * kColumnBand,
                        [&](uint64_t first, uint64_t last) { sumColumnBands(in, first, last, partials); });
    addColumnBands(partials, bands, width, out);
}

} // namespace gpu

/*
 * Owns the ZELMBlockiness metrics of one analysis and averages their per-location frame results
 * into one result per eye. Each metric is fed a single stream of frames (one eye of one location,
 * or one eye overall), so its temporal state stays with that stream. The texture-map overloads
 * wrap their maps in a ViewsOfLocation callback and delegate to the callback overloads. Those look
 * up each location's metric by name, score its test and reference pair, sum the first five fields
 * and divide by the number of locations.
 */
#include "analysis/iZELM.h"

#include <array>

namespace {

// Indexes 0 to 4 of a frame result: the ones an aggregate averages.
constexpr size_t kAveraged = 5;

// The order here fixes the sum indexes that average reads back.
std::array<double, kAveraged> averagedValues(const ZELMFrameResult& r) {
    return {r.score, r.rawScore, r.f1, r.f1MaskedMean, r.f2};
}

void add(std::array<double, kAveraged>& sums, const ZELMFrameResult& r) {
    const std::array<double, kAveraged> values = averagedValues(r);
    for (size_t i = 0; i < kAveraged; ++i) sums[i] += values[i];
}

// The averages at indexes 0 to 4, zero at 5 to 7; no locations give 0 / 0.
ZELMFrameResult average(const std::array<double, kAveraged>& sums, size_t count) {
    const double n = static_cast<double>(count);
    ZELMFrameResult result;
    result.score = sums[0] / n;
    result.rawScore = sums[1] / n;
    result.f1 = sums[2] / n;
    result.f1MaskedMean = sums[3] / n;
    result.f2 = sums[4] / n;
    return result;
}

} // namespace

iZELM::iZELM(gpu::DevicePtr device, gpu::LibraryPtr library, int64_t width, int64_t height,
             TransferCharacteristics transferCharacteristics, Projection projection,
             const std::vector<std::string>& locations, double framerate)
    : device_(std::move(device)), library_(std::move(library)) {
    commandQueue_ = device_->newCommandQueue();
    // Each call makes a separate metric from the same arguments, so no two streams share one.
    auto metric = [&] {
        return std::make_unique<ZELMBlockiness>(device_, library_, width, height, transferCharacteristics, framerate);
    };
    leftZELM_ = metric();
    rightZELM_ = metric();
    // For rectilinear frames the per-location maps stay empty, so any aggregate call naming a
    // location throws from at().
    if (projection == Projection::rectilinear) return;
    for (const std::string& name : locations) {
        leftZELMs_[name] = metric();
        rightZELMs_[name] = metric();
    }
}

std::pair<ZELMFrameResult, ZELMFrameResult> iZELM::aggregateMonoScores(const std::vector<std::string>& locations,
                                                                       const ViewportTextures& test,
                                                                       const ViewportTextures& reference) {
    return aggregateMonoScores(locations, [&](const std::string& name) {
        // .get() lends raw pointers while the maps keep ownership, and the lambda refers to the
        // maps only for the length of this call.
        return LocationViews{test.at(name).get(), reference.at(name).get()};
    });
}

std::pair<ZELMFrameResult, ZELMFrameResult> iZELM::aggregateStereoScores(const std::vector<std::string>& locations,
                                                                         const ViewportTextures& leftTest,
                                                                         const ViewportTextures& leftReference,
                                                                         const ViewportTextures& rightTest,
                                                                         const ViewportTextures& rightReference) {
    return aggregateStereoScores(locations, [&](const std::string& name) {
        return LocationViews{leftTest.at(name).get(), leftReference.at(name).get(), rightTest.at(name).get(),
                             rightReference.at(name).get()};
    });
}

std::pair<ZELMFrameResult, ZELMFrameResult> iZELM::aggregateMonoScores(const std::vector<std::string>& locations,
                                                                       const ViewsOfLocation& views) {
    std::array<double, kAveraged> sums{};
    for (const std::string& name : locations) {
        // Mono scoring uses only the left-eye metrics, and the one average is returned as both
        // eyes.
        ZELMBlockiness& metric = *leftZELMs_.at(name);
        const LocationViews v = views(name);
        add(sums, metric.computeFrameScore(*v.leftTest, *v.leftReference));
    }
    const ZELMFrameResult result = average(sums, locations.size());
    return {result, result};
}

std::pair<ZELMFrameResult, ZELMFrameResult> iZELM::aggregateStereoScores(const std::vector<std::string>& locations,
                                                                         const ViewsOfLocation& views) {
    std::array<double, kAveraged> leftSums{};
    std::array<double, kAveraged> rightSums{};
    for (const std::string& name : locations) {
        ZELMBlockiness& left = *leftZELMs_.at(name);
        ZELMBlockiness& right = *rightZELMs_.at(name);
        const LocationViews v = views(name);
        // Each eye's result goes to its own sums, and each location's metrics see only their own
        // eye.
        add(leftSums, left.computeFrameScore(*v.leftTest, *v.leftReference));
        add(rightSums, right.computeFrameScore(*v.rightTest, *v.rightReference));
    }
    return {average(leftSums, locations.size()), average(rightSums, locations.size())};
}

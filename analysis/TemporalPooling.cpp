/*
 * Splits a frame-score list into consecutive segments of framesPerSegment_ frames, the last one
 * possibly shorter, and reduces each segment to one value. The value is an arithmetic or harmonic
 * mean, or the mean of the worst or best 10 % or 90 % of the segment. For the last four, the
 * segment is first sorted with NaN placed at the bad end.
 */
#include "analysis/TemporalPooling.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "base/Logger.h"

namespace {

// A total order in which a score that is not a number ranks as the worst: it lands among
// the scores the worst algorithms average (and shows there as NaN) and is left out of the
// best ones. Plain < on NaN is no ordering at all and leaves std::sort undefined.
struct WorstFirst {
    bool lowerIsBetter;
    // Ascending by value, NaN at the bad end.
    bool operator()(double a, double b) const {
        if (std::isnan(a)) return !std::isnan(b) && !lowerIsBetter;
        if (std::isnan(b)) return lowerIsBetter;
        return a < b;
    }
};

}  // namespace

// Rounds c × fraction and keeps at least 1: 25 scores at 10 % give round(2.5) = 3, and 4 scores
// give round(0.4) = 0, raised to 1.
int64_t pooledCount(int64_t c, double fraction) {
    const auto k = static_cast<int64_t>(std::round(static_cast<double>(c) * fraction));
    return std::max<int64_t>(k, 1);
}

TemporalPooling::TemporalPooling(PoolingAlgorithm poolingAlgorithm, double segmentDuration, double framerate)
    : poolingAlgorithm_(poolingAlgorithm), segmentDuration_(segmentDuration), framerate_(framerate) {
    const double frames = std::round(segmentDuration * framerate);
    // NaN and infinity fail both comparisons. The bounds are -2^63 and 2^63, so any value that
    // passes converts to int64 without overflow.
    if (!(frames >= -9223372036854775808.0 && frames < 9223372036854775808.0)) {
        logAndThrow("Invalid segment length: " + std::to_string(segmentDuration) + " seconds at " +
                    std::to_string(framerate) + " frames per second.");
    }
    // A zero duration rounds to 0 frames and is raised to one frame per segment; 2 s at 29.97 fps
    // gives round(59.94) = 60.
    framesPerSegment_ = std::max<int64_t>(static_cast<int64_t>(frames), 1);
}

double TemporalPooling::combine(const double* scores, int64_t count, bool lowerIsBetter) const {
    double sum = 0.0;
    switch (poolingAlgorithm_) {
        case PoolingAlgorithm::arithmeticMean:
            for (int64_t i = 0; i < count; ++i) sum += scores[i];
            return sum / static_cast<double>(count);
        case PoolingAlgorithm::harmonicMean:
            // A zero score makes the sum infinite and the segment's harmonic mean 0.
            for (int64_t i = 0; i < count; ++i) sum += 1.0 / scores[i];
            return static_cast<double>(count) / sum;
        case PoolingAlgorithm::worst10:
        case PoolingAlgorithm::worst90:
        case PoolingAlgorithm::best10:
        case PoolingAlgorithm::best90:
            break;
    }
    const bool worst = poolingAlgorithm_ == PoolingAlgorithm::worst10 || poolingAlgorithm_ == PoolingAlgorithm::worst90;
    const bool tenth = poolingAlgorithm_ == PoolingAlgorithm::worst10 || poolingAlgorithm_ == PoolingAlgorithm::best10;
    const int64_t k = pooledCount(count, tenth ? 0.1 : 0.9);
    std::vector<double> sorted(scores, scores + count);
    std::sort(sorted.begin(), sorted.end(), WorstFirst{lowerIsBetter});
    // After the ascending sort, the front holds the wanted end only when worst differs from
    // lowerIsBetter, as with worst and higher-is-better, where the lowest come first. Otherwise
    // the list is reversed, so the first k entries are the ones averaged.
    if (worst == lowerIsBetter) std::reverse(sorted.begin(), sorted.end());
    for (int64_t i = 0; i < k; ++i) sum += sorted[static_cast<size_t>(i)];
    return sum / static_cast<double>(k);
}

std::vector<double> TemporalPooling::pool(const std::vector<double>& scores, bool lowerIsBetter) const {
    std::vector<double> pooled;
    const auto n = static_cast<int64_t>(scores.size());
    for (int64_t s = 0; s < n; s += framesPerSegment_) {
        const int64_t e = std::min(s + framesPerSegment_ - 1, n - 1);
        const int64_t c = e - s + 1;
        logger().info("Temporal Pooling: Segment Length: %f, Start Frame: %ld, End Frame: %ld",
                      static_cast<double>(c), static_cast<long>(s), static_cast<long>(e));
        pooled.push_back(combine(scores.data() + s, c, lowerIsBetter));
        // Stops once a segment was short. The loop would end anyway, but s += framesPerSegment_
        // could overflow for a very long segment. For example, 10 scores at 4 per segment give
        // 0-3, 4-7 and 8-9.
        if (framesPerSegment_ > n - s) break;
    }
    return pooled;
}

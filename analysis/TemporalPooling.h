#pragma once
// Cuts one metric's frame scores into segments of a fixed number of frames and combines each
// segment's scores into one.
#include <cstdint>
#include <vector>

#include "analysis/AnalysisOptions.h"

class TemporalPooling {
public:
    // framesPerSegment = round(segmentDuration x framerate), at least 1. A product that is not
    // finite or does not fit a 64-bit integer logs and throws VQError.
    TemporalPooling(PoolingAlgorithm poolingAlgorithm, double segmentDuration, double framerate);

    // One pooled score per segment, in order; logs one line per segment. lowerIsBetter tells
    // the worst and best algorithms which end of the scale is bad.
    std::vector<double> pool(const std::vector<double>& scores, bool lowerIsBetter) const;

    PoolingAlgorithm poolingAlgorithm() const { return poolingAlgorithm_; }
    double segmentDuration() const { return segmentDuration_; }
    double framerate() const { return framerate_; }
    int64_t framesPerSegment() const { return framesPerSegment_; }

private:
    double combine(const double* scores, int64_t count, bool lowerIsBetter) const;

    PoolingAlgorithm poolingAlgorithm_;
    double segmentDuration_;
    double framerate_;
    int64_t framesPerSegment_;
};

// How many of a segment's c sorted scores the 10 % and 90 % algorithms average.
int64_t pooledCount(int64_t c, double fraction);

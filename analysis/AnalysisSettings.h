#pragma once
#include <cstdint>
#include <optional>
#include <vector>

#include "analysis/AnalysisOptions.h"

// What the standard run hands to the analyzer; the analyzer keeps its own copy.
struct AnalysisSettings {
    std::vector<Metric> metrics;  // as the user gave them, repeats allowed
    double segmentDuration = kDefaultSegmentDuration;  // seconds
    PoolingAlgorithm poolingAlgorithm = PoolingAlgorithm::arithmeticMean;
    int64_t displayWidth = 1920;
    int64_t displayHeight = 1080;
    double viewingDistance = 3.0;  // display heights
    // Set both or neither: a forced analysis size counts only when both are present.
    std::optional<int64_t> analysisWidth;
    std::optional<int64_t> analysisHeight;
};

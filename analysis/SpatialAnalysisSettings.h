#pragma once
#include <cstdint>
#include <optional>

#include "analysis/AnalysisOptions.h"
#include "input/StereoLayout.h"
#include "input/ViewportConfig.h"

// What the spatial run hands to the analyzer; the run leaves viewportConfig absent and the
// analyzer fills in its own copy.
struct SpatialAnalysisSettings {
    double segmentDuration = 6.0;  // seconds
    PoolingAlgorithm temporalPoolingAlgorithm = PoolingAlgorithm::arithmeticMean;
    double viewingDistance = 3.0;  // display heights
    std::optional<int64_t> analysisWidth;
    std::optional<int64_t> analysisHeight;
    AnalysisMode analysisMode = AnalysisMode::mov_mov;
    Projection projection = Projection::rectilinear;
    std::optional<ViewportConfig> viewportConfig;
};

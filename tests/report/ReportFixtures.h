#pragma once
// Plain results of small analyses, as the run driver would hand them to the writers.
#include "report/SpatialResults.h"
#include "report/StandardResults.h"

namespace reportfixtures {

inline MetricScores scores(Metric metric, std::vector<double> frames, std::vector<double> segments) {
    return {metric, defaultPrecision(metric), std::move(frames), std::move(segments)};
}

// The tool, the two inputs' sizes and frame rates and the segment duration that the standard
// and the spatial fixtures share.
template <typename Results>
void setSharedFixtureFields(Results& results) {
    results.toolName = "CLI";
    results.toolVersion = "2.0.0";
    results.testAttributes.width = 1920;
    results.testAttributes.height = 1080;
    results.testAttributes.framerate = 30000.0 / 1001.0;
    results.referenceAttributes.width = 3840;
    results.referenceAttributes.height = 2160;
    results.referenceAttributes.framerate = 60.0;
    results.analysisSettings.segmentDuration = 6.0;
}

inline StandardResults baseResults() {
    StandardResults results;
    setSharedFixtureFields(results);
    results.testFile = "clips/test.mp4";
    results.referenceFile = "/data/ref/reference.mov";
    results.analysisSettings.poolingAlgorithm = PoolingAlgorithm::harmonicMean;
    results.analysisSettings.displayWidth = 1920;
    results.analysisSettings.displayHeight = 1080;
    results.analysisSettings.viewingDistance = 3.0;
    results.framerate = 25.0;
    results.framesPerSegment = 2;
    return results;
}

// ZELM then PSNR, five frames in three segments, no frame options, no analysis size.
inline StandardResults zelmPsnrResults() {
    StandardResults results = baseResults();
    results.analysisSettings.metrics = {Metric::zelm, Metric::psnr};
    results.scores.metrics = {
        scores(Metric::zelm, {4.5678, 5.0, 3.004999, 1.0, 2.5}, {4.78, 2.0024999, 2.5}),
        scores(Metric::psnr, {41.06321, 100.0, 38.205, 20.0, 35.5}, {70.53, 29.1, 35.5}),
    };
    results.scores.numFrames = 5;
    results.scores.numSegments = 3;
    return results;
}

// PSNR, MSE with a forced analysis size and a typed test range, three frames in two segments.
inline StandardResults psnrMseResults() {
    StandardResults results = baseResults();
    results.analysisSettings.metrics = {Metric::psnr, Metric::mse, Metric::psnr};
    results.analysisSettings.segmentDuration = 0.5;
    results.analysisSettings.poolingAlgorithm = PoolingAlgorithm::worst10;
    results.analysisSettings.viewingDistance = 1.5;
    results.analysisSettings.analysisWidth = 1280;
    results.analysisSettings.analysisHeight = 720;
    results.testStartFrame = 10;
    results.testEndFrame = 109;
    results.scores.metrics = {
        scores(Metric::psnr, {100.0, 45.125, 39.999}, {72.56, 39.999}),
        scores(Metric::mse, {0.0000004, 0.00012345, 0.0100005}, {0.00006, 0.0100005}),
    };
    results.scores.numFrames = 3;
    results.scores.numSegments = 2;
    return results;
}

// A spatial run's plain results: overall ZELM scores of five frames in three segments.
inline SpatialResults spatialBaseResults() {
    SpatialResults results;
    setSharedFixtureFields(results);
    results.testFile = "clips/left test.mov";
    results.rightTestFile = "clips/right test.mov";
    results.referenceFile = "/data/ref/left_ref.mov";
    results.rightReferenceFile = "/data/ref/right_ref.mov";
    results.analysisSettings.temporalPoolingAlgorithm = PoolingAlgorithm::arithmeticMean;
    results.analysisSettings.viewingDistance = 2.5;
    results.analysisSettings.analysisMode = AnalysisMode::mov_x4;
    results.analysisSettings.projection = Projection::rectilinear;
    results.scores.metrics = {scores(Metric::zelm, {4.5678, 5.0, 3.456, 1.0, 2.5}, {4.78, 2.0024999, 2.5})};
    results.scores.numFrames = 5;
    results.scores.numSegments = 3;
    results.framerate = 25.0;
    results.framesPerSegment = 2;
    return results;
}

// Split files on both sides, rectilinear at 2.5 display heights, nothing optional.
inline SpatialResults splitRectilinearResults() { return spatialBaseResults(); }

// One side-by-side equirectangular test file against split reference files, with every
// optional line: analysis size, viewport and typed frame options.
inline SpatialResults packedEquirectangularResults() {
    SpatialResults results = spatialBaseResults();
    results.rightTestFile = results.testFile;
    results.testAttributes.framepacking = FramePacking::sideBySide;
    results.analysisSettings.analysisMode = AnalysisMode::sbs_mov;
    results.analysisSettings.projection = Projection::equirectangular;
    results.analysisSettings.segmentDuration = 0.5;
    results.analysisSettings.temporalPoolingAlgorithm = PoolingAlgorithm::worst10;
    results.analysisSettings.analysisWidth = 3840;
    results.analysisSettings.analysisHeight = 1920;
    results.analysisResolutionGiven = true;
    results.viewport = "Front";
    results.testStartFrame = 10;
    results.testEndFrame = 109;
    results.referenceStartFrame = 1;
    return results;
}

// Two over/under and side-by-side half-equirectangular files; the analyzer chose its own
// analysis size, which the file must not show.
inline SpatialResults packedHalfEquirectangularResults() {
    SpatialResults results = spatialBaseResults();
    results.rightTestFile = results.testFile;
    results.rightReferenceFile = results.referenceFile;
    results.testAttributes.framepacking = FramePacking::overUnder;
    results.referenceAttributes.framepacking = FramePacking::sideBySide;
    results.analysisSettings.analysisMode = AnalysisMode::sbs_sbs;
    results.analysisSettings.projection = Projection::half_equirectangular;
    results.analysisSettings.analysisWidth = 4320;
    results.analysisSettings.analysisHeight = 2160;
    results.analysisSettings.temporalPoolingAlgorithm = PoolingAlgorithm::best90;
    return results;
}

}  // namespace reportfixtures

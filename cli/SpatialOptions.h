/*
 * Declares the plain record that the spatial option table writes into through member pointers, and
 * the function that returns that table.
 */
#pragma once
// The options of the spatial command: numbers and paths as given, choices and sizes beside
// their text as typed; validation checks them and the run reads the typed values.
#include <cstdint>
#include <optional>
#include <string>

#include "analysis/AnalysisOptions.h"
#include "cli/OptionTable.h"
#include "cli/ResolutionOption.h"
#include "input/SampleLayout.h"
#include "input/TransferCharacteristics.h"
#include "input/StereoLayout.h"
#include "input/ViewportConfig.h"

// An empty optional means the option was not given; fields that are not optional start at the
// defaults shown.
struct SpatialOptions {
    std::optional<std::string> testVideo;
    std::optional<std::string> referenceVideo;
    // When empty, openInputs treats files that declare no projection as rectilinear.
    std::optional<Choice<Projection>> projection;
    // Accepted only when the test side is a single file; checkStereoLayout compares it with the
    // left test reader alone.
    std::optional<Choice<FramePacking>> tstFramePacking;
    std::optional<Choice<FramePacking>> refFramePacking;
    std::optional<Choice<ViewportLocation>> viewport;
    std::optional<std::string> resultsFile;
    Choice<ResultFormat, LetterCase::upperCased> resultsFormat{ResultFormat::CSV};
    bool visualize = false;
    double segmentDuration = kDefaultSegmentDuration;
    Choice<PoolingAlgorithm> temporalPoolingAlgorithm{PoolingAlgorithm::arithmeticMean};
    Choice<RectilinearViewingDistance> viewingDistance{RectilinearViewingDistance::VD2_5H};
    std::optional<ResolutionOption> analysisResolution;
    bool force = false;
    // Zero-based frame indexes; the run turns the four of them into one reader frame range.
    std::optional<uint64_t> testStartFrame;
    std::optional<uint64_t> testEndFrame;
    std::optional<uint64_t> referenceStartFrame;
    std::optional<uint64_t> referenceEndFrame;
    // Split fields count only in pairs: openInputs rejects a left file without its right partner.
    std::optional<std::string> leftTestVideo;
    std::optional<std::string> rightTestVideo;
    std::optional<ResolutionOption> testResolution;
    std::optional<Choice<Bitdepth>> testBitdepth;
    std::optional<Choice<ChromaSubsampling>> testChromaSubsampling;
    std::optional<double> testFramerate;
    std::optional<Choice<TransferCharacteristics>> testTransferCharacteristics;
    std::optional<std::string> leftReferenceVideo;
    std::optional<std::string> rightReferenceVideo;
    std::optional<ResolutionOption> referenceResolution;
    std::optional<Choice<Bitdepth>> referenceBitdepth;
    std::optional<Choice<ChromaSubsampling>> referenceChromaSubsampling;
    std::optional<double> referenceFramerate;
    std::optional<Choice<TransferCharacteristics>> referenceTransferCharacteristics;
};

// The 32 options, in help-screen order.
const OptionTable<SpatialOptions>& spatialOptionTable();

/*
 * Holds every value the standard command's options can set. Fields that are not optional start at
 * the default the run uses when the option is absent. Optional fields stand for options whose
 * absence the run checks for itself. standardOptionTable maps the command line onto these fields.
 */
#pragma once
// The options of the standard command: numbers and paths as given, choices and sizes beside
// their text as typed; validation checks them and the run reads the typed values.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "analysis/AnalysisOptions.h"
#include "cli/OptionTable.h"
#include "cli/ResolutionOption.h"
#include "input/SampleLayout.h"
#include "input/TransferCharacteristics.h"

struct StandardOptions {
    std::string testVideo;
    std::string referenceVideo;
    // When absent, the run reserves a default path only after the analysis succeeds and stores
    // that path back here.
    std::optional<std::string> resultsFile;
    Choice<ResultFormat, LetterCase::upperCased> resultsFormat{ResultFormat::CSV};
    bool visualize = false;
    // Starts with ZELM alone. The run passes the list through validateMetrics and needs ZELM or
    // PSNR in it before a visualization report is made.
    std::vector<Choice<Metric, LetterCase::upperCased>> metrics{Metric::zelm};
    double segmentDuration = kDefaultSegmentDuration;
    Choice<PoolingAlgorithm> temporalPoolingAlgorithm{PoolingAlgorithm::arithmeticMean};
    Choice<DisplayResolution> displayResolution{kDefaultDisplayResolution};
    Choice<ViewingDistance> viewingDistance{kDefaultViewingDistance};
    // When absent, the analysis settings keep their own size; when present, its value sets both
    // the width and the height.
    std::optional<ResolutionOption> analysisResolution;
    bool force = false;
    // All four frame bounds go to readerFrameRange together, which settles the ranges of both
    // readers.
    std::optional<uint64_t> testStartFrame;
    std::optional<uint64_t> testEndFrame;
    std::optional<uint64_t> referenceStartFrame;
    std::optional<uint64_t> referenceEndFrame;
    // These test fields and the reference fields below reach the readers through rawInputFormats.
    std::optional<ResolutionOption> testResolution;
    std::optional<Choice<Bitdepth>> testBitdepth;
    std::optional<Choice<ChromaSubsampling>> testChromaSubsampling;
    std::optional<double> testFramerate;
    std::optional<Choice<TransferCharacteristics>> testTransferCharacteristics;
    std::optional<ResolutionOption> referenceResolution;
    std::optional<Choice<Bitdepth>> referenceBitdepth;
    std::optional<Choice<ChromaSubsampling>> referenceChromaSubsampling;
    std::optional<double> referenceFramerate;
    std::optional<Choice<TransferCharacteristics>> referenceTransferCharacteristics;
};

// The 26 options, in help-screen order.
const OptionTable<StandardOptions>& standardOptionTable();

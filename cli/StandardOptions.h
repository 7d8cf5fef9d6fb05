#pragma once
// The options of the standard command: numbers and paths as given, choices with the case they
// name beside their text as typed; validation checks them and the run reads the cases.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "analysis/AnalysisOptions.h"
#include "cli/OptionTable.h"

struct StandardOptions {
    std::string testVideo;
    std::string referenceVideo;
    std::optional<std::string> resultsFile;
    Choice<ResultFormat, LetterCase::upperCased> resultsFormat{ResultFormat::CSV};
    bool visualize = false;
    std::vector<std::string> metrics{std::string(rawValue(Metric::zelm))};
    double segmentDuration = kDefaultSegmentDuration;
    Choice<PoolingAlgorithm> temporalPoolingAlgorithm{PoolingAlgorithm::arithmeticMean};
    Choice<DisplayResolution> displayResolution{kDefaultDisplayResolution};
    Choice<ViewingDistance> viewingDistance{kDefaultViewingDistance};
    std::optional<std::string> analysisResolution;
    bool force = false;
    std::optional<uint64_t> testStartFrame;
    std::optional<uint64_t> testEndFrame;
    std::optional<uint64_t> referenceStartFrame;
    std::optional<uint64_t> referenceEndFrame;
    std::optional<std::string> testResolution;
    std::optional<std::string> testBitdepth;
    std::optional<std::string> testChromaSubsampling;
    std::optional<double> testFramerate;
    std::optional<std::string> testTransferCharacteristics;
    std::optional<std::string> referenceResolution;
    std::optional<std::string> referenceBitdepth;
    std::optional<std::string> referenceChromaSubsampling;
    std::optional<double> referenceFramerate;
    std::optional<std::string> referenceTransferCharacteristics;
};

// The 26 options, in help-screen order.
const OptionTable<StandardOptions>& standardOptionTable();

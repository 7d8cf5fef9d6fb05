#pragma once
// The options of the standard command as plain values, exactly as typed; validation and the
// run interpret them.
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
    std::string resultsFormat{rawValue(ResultFormat::CSV)};
    bool visualize = false;
    std::vector<std::string> metrics{std::string(rawValue(Metric::zelm))};
    double segmentDuration = kDefaultSegmentDuration;
    std::string temporalPoolingAlgorithm{rawValue(PoolingAlgorithm::arithmeticMean)};
    std::string displayResolution{rawValue(kDefaultDisplayResolution)};
    std::string viewingDistance{rawValue(kDefaultViewingDistance)};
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

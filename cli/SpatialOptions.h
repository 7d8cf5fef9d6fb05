#pragma once
// The options of the spatial command as plain values, exactly as typed; validation and the
// run interpret them.
#include <cstdint>
#include <optional>
#include <string>

#include "analysis/AnalysisOptions.h"
#include "cli/OptionTable.h"

struct SpatialOptions {
    std::optional<std::string> testVideo;
    std::optional<std::string> referenceVideo;
    std::optional<std::string> projection;
    std::optional<std::string> tstFramePacking;
    std::optional<std::string> refFramePacking;
    std::optional<std::string> viewport;
    std::optional<std::string> resultsFile;
    std::string resultsFormat{rawValue(ResultFormat::CSV)};
    bool visualize = false;
    double segmentDuration = kDefaultSegmentDuration;
    std::string temporalPoolingAlgorithm{rawValue(PoolingAlgorithm::arithmeticMean)};
    std::string viewingDistance{rawValue(RectilinearViewingDistance::VD2_5H)};
    std::optional<std::string> analysisResolution;
    bool force = false;
    std::optional<uint64_t> testStartFrame;
    std::optional<uint64_t> testEndFrame;
    std::optional<uint64_t> referenceStartFrame;
    std::optional<uint64_t> referenceEndFrame;
    std::optional<std::string> leftTestVideo;
    std::optional<std::string> rightTestVideo;
    std::optional<std::string> testResolution;
    std::optional<std::string> testBitdepth;
    std::optional<std::string> testChromaSubsampling;
    std::optional<double> testFramerate;
    std::optional<std::string> testTransferCharacteristics;
    std::optional<std::string> leftReferenceVideo;
    std::optional<std::string> rightReferenceVideo;
    std::optional<std::string> referenceResolution;
    std::optional<std::string> referenceBitdepth;
    std::optional<std::string> referenceChromaSubsampling;
    std::optional<double> referenceFramerate;
    std::optional<std::string> referenceTransferCharacteristics;
};

// The 32 options, in help-screen order.
const OptionTable<SpatialOptions>& spatialOptionTable();

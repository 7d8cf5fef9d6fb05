#pragma once
// Everything the spatial results files, the segment summary and the spatial report read from a
// finished spatial analysis, as plain data: the run driver fills it from the analyzer and the
// readers.
#include <cstdint>
#include <optional>
#include <string>

#include "analysis/SpatialAnalysisSettings.h"
#include "input/VideoAttributes.h"
#include "report/StandardResults.h"

struct SpatialResults {
    std::string toolName;     // "CLI"
    std::string toolVersion;  // the program's version string
    // The file names of the four reader roles exactly as typed; with one file on a side the
    // left and right names are the same.
    std::string testFile;
    std::string referenceFile;
    std::string rightTestFile;
    std::string rightReferenceFile;
    // Of the left test and left reference inputs: size, frame rate and frame packing.
    VideoAttributes testAttributes;
    VideoAttributes referenceAttributes;
    SpatialAnalysisSettings analysisSettings;
    // The four frame options exactly as typed (never lowered by the start-frame rule).
    std::optional<uint64_t> testStartFrame;
    std::optional<uint64_t> testEndFrame;
    std::optional<uint64_t> referenceStartFrame;
    std::optional<uint64_t> referenceEndFrame;
    // The analysis-resolution option was on the command line: only then is the size shown.
    bool analysisResolutionGiven = false;
    // The viewport option as typed.
    std::optional<std::string> viewport;
    // The overall ZELM scores only (over eyes and viewports), two places.
    ScoreTables scores;
    double framerate = 0.0;        // places the report's points in time
    int64_t framesPerSegment = 1;  // the temporal pooling's frames per segment
};

// How the inputs of an analysis mode are named: one file per side, or left and right files.
enum class InputNaming { oneTestOneReference, oneTestSplitReference, splitTestSplitReference };

constexpr InputNaming inputNaming(AnalysisMode mode) {
    switch (mode) {
        case AnalysisMode::mvhevc_mov:
        case AnalysisMode::sbs_mov: return InputNaming::oneTestSplitReference;
        case AnalysisMode::mov_x4: return InputNaming::splitTestSplitReference;
        case AnalysisMode::mvhevc_sbs:
        case AnalysisMode::mvhevc_mvhevc:
        case AnalysisMode::sbs_sbs:
        case AnalysisMode::mov_mov: break;
    }
    return InputNaming::oneTestOneReference;
}

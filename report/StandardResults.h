#pragma once
// Everything the standard results files, the segment summary and the visualization report
// read from a finished analysis, as plain data: the run driver fills it from the analyzer and
// the readers, and nothing here knows the compute layer.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "analysis/AnalysisOptions.h"
#include "analysis/AnalysisSettings.h"
#include "input/VideoAttributes.h"

// Decimal places of a metric's scores in results files and segment summaries.
constexpr int defaultPrecision(Metric metric) { return metric == Metric::mse ? 6 : 2; }

struct MetricScores {
    Metric metric = Metric::zelm;
    int precision = 2;                  // defaultPrecision(metric)
    std::vector<double> frameScores;    // one per analysed frame, in frame order
    std::vector<double> segmentScores;  // one per segment, in segment order
};

// The score tables of one analysis: what the frame loop and pooling leave, or what a CSV
// results file holds.
struct ScoreTables {
    // The analysed metrics without repeats, in the order first given; fixes column order.
    std::vector<MetricScores> metrics;
    // Rows of the two tables; every metric holds at least this many scores.
    int64_t numFrames = 0;
    int64_t numSegments = 0;

    const MetricScores* find(Metric metric) const {
        for (const auto& entry : metrics) {
            if (entry.metric == metric) return &entry;
        }
        return nullptr;
    }
};

struct StandardResults {
    std::string toolName;     // "CLI"
    std::string toolVersion;  // the program's version string
    // The --test and --reference values exactly as typed.
    std::string testFile;
    std::string referenceFile;
    VideoAttributes testAttributes;
    VideoAttributes referenceAttributes;
    AnalysisSettings analysisSettings;
    // The four frame options exactly as typed (never lowered by the start-frame rule).
    std::optional<uint64_t> testStartFrame;
    std::optional<uint64_t> testEndFrame;
    std::optional<uint64_t> referenceStartFrame;
    std::optional<uint64_t> referenceEndFrame;
    ScoreTables scores;
    double framerate = 0.0;        // the analyzer's frame rate: places the report's points in time
    int64_t framesPerSegment = 1;  // the temporal pooling's frames per segment
};

#include "report/StandardResultsWriter.h"

#include <algorithm>
#include <cmath>
#include <iostream>

#include "base/Logger.h"
#include "base/RunUtilities.h"
#include "report/NumberText.h"
#include "report/ResultsFile.h"
#include "report/ResultsJson.h"

namespace {

constexpr const char* kBanner = "Fidelane (ZELM) - ";

// The frames after the start that the end frame option covers; the analysed frames when absent.
uint64_t framesAfterStart(std::optional<uint64_t> start, std::optional<uint64_t> end, int64_t numFrames) {
    const uint64_t first = start.value_or(0);
    if (!end) return static_cast<uint64_t>(numFrames - 1);
    return *end >= first ? *end - first : 0;
}

// File names never break a CSV line.
std::string csvLineText(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else out += c;
    }
    return out;
}

void checkScores(const ScoreTables& scores) {
    for (const auto& entry : scores.metrics) {
        if (static_cast<int64_t>(entry.frameScores.size()) < scores.numFrames ||
            static_cast<int64_t>(entry.segmentScores.size()) < scores.numSegments) {
            logAndThrow("Missing scores for metric " + std::string(rawValue(entry.metric)));
        }
    }
}

void appendTable(std::string& out, const char* title, const ScoreTables& scores, bool segments) {
    out += title;
    for (const auto& entry : scores.metrics) {
        out += ',';
        out += rawValue(entry.metric);
    }
    out += '\n';
    const int64_t rows = segments ? scores.numSegments : scores.numFrames;
    for (int64_t row = 0; row < rows; ++row) {
        out += std::to_string(row);
        for (const auto& entry : scores.metrics) {
            const auto& list = segments ? entry.segmentScores : entry.frameScores;
            out += ',';
            out += scoreText(list[static_cast<size_t>(row)], entry.precision);
        }
        out += '\n';
    }
}

// The exact decimal of the score text; JSON has no value for a score that is not finite.
ResultsJson jsonScores(const std::vector<double>& scores, int64_t count, int precision) {
    ResultsJson::Array elements;
    elements.reserve(static_cast<size_t>(count));
    for (int64_t i = 0; i < count; ++i) {
        const double score = scores[static_cast<size_t>(i)];
        if (!std::isfinite(score)) {
            elements.push_back(ResultsJson::null());
        } else {
            elements.push_back(ResultsJson::number(decimalNumberText(scoreText(score, precision))));
        }
    }
    return ResultsJson::array(std::move(elements));
}

ResultsJson jsonDouble(double value) {
    return std::isfinite(value) ? ResultsJson::number(jsonDoubleText(value)) : ResultsJson::null();
}

}  // namespace

WrittenFrameRange writtenFrameRange(const StandardResults& results) {
    if (results.scores.numFrames < 1) logAndThrow("No analysed frames to write");
    const uint64_t span = std::min(
        framesAfterStart(results.testStartFrame, results.testEndFrame, results.scores.numFrames),
        framesAfterStart(results.referenceStartFrame, results.referenceEndFrame, results.scores.numFrames));
    WrittenFrameRange range;
    range.testStart = results.testStartFrame.value_or(0);
    range.referenceStart = results.referenceStartFrame.value_or(0);
    // Neither sum passes the end it was measured against, so neither overflows.
    range.testEnd = range.testStart + span;
    range.referenceEnd = range.referenceStart + span;
    return range;
}

std::string standardResultsCsv(const StandardResults& results) {
    checkScores(results.scores);
    const WrittenFrameRange range = writtenFrameRange(results);
    const AnalysisSettings& settings = results.analysisSettings;
    std::string out;
    out += kBanner + results.toolName + "\n";
    out += "Version: " + results.toolVersion + "\n";
    out += "Test file: " + csvLineText(results.testFile) + "\n";
    out += "Reference file: " + csvLineText(results.referenceFile) + "\n";
    out += "Segment Duration: " + shortestDoubleText(settings.segmentDuration) + "\n";
    out += "Temporal Pooling: " + std::string(displayName(settings.poolingAlgorithm)) + "\n";
    out += "Display Width: " + std::to_string(settings.displayWidth) + "\n";
    out += "Display Height: " + std::to_string(settings.displayHeight) + "\n";
    out += "Viewing Distance: " + shortestDoubleText(settings.viewingDistance) + "\n";
    if (settings.analysisWidth && settings.analysisHeight) {
        out += "Analysis Width: " + std::to_string(*settings.analysisWidth) + "\n";
        out += "Analysis Height: " + std::to_string(*settings.analysisHeight) + "\n";
    }
    out += "Test Start Frame: " + std::to_string(range.testStart) + "\n";
    out += "Test End Frame: " + std::to_string(range.testEnd) + "\n";
    out += "Reference Start Frame: " + std::to_string(range.referenceStart) + "\n";
    out += "Reference End Frame: " + std::to_string(range.referenceEnd) + "\n";
    appendTable(out, "Frame Index", results.scores, false);
    appendTable(out, "Segment Index", results.scores, true);
    return out;
}

std::string standardResultsJson(const StandardResults& results) {
    checkScores(results.scores);
    const WrittenFrameRange range = writtenFrameRange(results);
    const AnalysisSettings& settings = results.analysisSettings;
    const auto integer = [](auto value) { return ResultsJson::number(std::to_string(value)); };

    ResultsJson::Object settingsObject{
        {"tool", ResultsJson::string(kBanner + results.toolName)},
        {"version", ResultsJson::string(results.toolVersion)},
        {"test", ResultsJson::string(results.testFile)},
        {"reference", ResultsJson::string(results.referenceFile)},
        {"segment_duration", jsonDouble(settings.segmentDuration)},
        {"temporal_pooling", ResultsJson::string(std::string(displayName(settings.poolingAlgorithm)))},
        {"display_width", integer(settings.displayWidth)},
        {"display_height", integer(settings.displayHeight)},
        {"viewing_distance", jsonDouble(settings.viewingDistance)},
        {"test_start_frame", integer(range.testStart)},
        {"test_end_frame", integer(range.testEnd)},
        {"reference_start_frame", integer(range.referenceStart)},
        {"reference_end_frame", integer(range.referenceEnd)},
    };
    if (settings.analysisWidth && settings.analysisHeight) {
        settingsObject.emplace("analysis_width", integer(*settings.analysisWidth));
        settingsObject.emplace("analysis_height", integer(*settings.analysisHeight));
    }
    ResultsJson::Object frames, segments;
    for (const auto& entry : results.scores.metrics) {
        const std::string key(rawValue(entry.metric));
        frames.emplace(key, jsonScores(entry.frameScores, results.scores.numFrames, entry.precision));
        segments.emplace(key, jsonScores(entry.segmentScores, results.scores.numSegments, entry.precision));
    }
    return ResultsJson::object({
        {"settings", ResultsJson::object(std::move(settingsObject))},
        {"frames", ResultsJson::object(std::move(frames))},
        {"segments", ResultsJson::object(std::move(segments))},
    }).dump();
}

std::string segmentSummary(const ScoreTables& scores) {
    std::string out = "\n";
    for (int64_t segment = 0; segment < scores.numSegments; ++segment) {
        out += "Segment[" + std::to_string(segment) + "]: ";
        for (size_t m = 0; m < scores.metrics.size(); ++m) {
            const MetricScores& entry = scores.metrics[m];
            if (m > 0) out += ", ";
            out += rawValue(entry.metric);
            out += ": ";
            out += scoreText(entry.segmentScores[static_cast<size_t>(segment)], entry.precision);
        }
        out += '\n';
    }
    return out;
}

void writeResults(const StandardResults& results, const std::string& path, ResultFormat format, std::ostream& out) {
    const std::string document =
        format == ResultFormat::JSON ? standardResultsJson(results) : standardResultsCsv(results);
    writeResultsFile(path, document);
    out << segmentSummary(results.scores) << std::flush;
}

void writeResults(const StandardResults& results, const std::string& path, ResultFormat format) {
    writeResults(results, path, format, std::cout);
}

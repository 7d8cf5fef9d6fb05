/*
 * Writes the parts that results documents share. writtenFrameRange reduces the four frame options
 * to one common span, which appendFrameRangeLines and addFrameRangeMembers state in CSV or JSON
 * form. The CSV tables, the JSON score arrays and the segment summary index each metric's lists up
 * to numFrames or numSegments, and checkScores verifies that the lists are that long.
 * writeResultsDocument writes the finished text and then prints the summary.
 */
#include "report/ResultsDocumentText.h"

#include <algorithm>
#include <cmath>
#include <ostream>

#include "base/Logger.h"
#include "report/NumberText.h"
#include "report/ResultsFile.h"

namespace {

// The frames after the start that the end frame option covers; the analysed frames when absent.
uint64_t framesAfterStart(std::optional<uint64_t> start, std::optional<uint64_t> end, int64_t numFrames) {
    // With no end option the span is numFrames - 1, the last analysed index; the caller has
    // already rejected numFrames below 1, so this does not wrap. An end before the start gives 0
    // rather than wrapping below zero.
    const uint64_t first = start.value_or(0);
    if (!end) return static_cast<uint64_t>(numFrames - 1);
    return *end >= first ? *end - first : 0;
}

void appendTable(std::string& out, const char* title, const ScoreTables& scores, bool segments) {
    out += title;
    for (const auto& entry : scores.metrics) {
        out += ',';
        out += rawValue(entry.metric);
    }
    out += '\n';
    // Rows run from 0 to one less than numFrames or numSegments, and each row reads every metric's
    // list at that index, so every list must be at least that long, as checkScores requires.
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
    // Only the first count scores are written; any further entries in the list are ignored.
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

ResultsJson jsonScoreTable(const ScoreTables& scores, bool segments) {
    ResultsJson::Object members;
    for (const auto& entry : scores.metrics) {
        members.emplace(std::string(rawValue(entry.metric)),
                        segments ? jsonScores(entry.segmentScores, scores.numSegments, entry.precision)
                                 : jsonScores(entry.frameScores, scores.numFrames, entry.precision));
    }
    return ResultsJson::object(std::move(members));
}

}  // namespace

WrittenFrameRange writtenFrameRange(std::optional<uint64_t> testStart, std::optional<uint64_t> testEnd,
                                    std::optional<uint64_t> referenceStart, std::optional<uint64_t> referenceEnd,
                                    int64_t numFrames) {
    if (numFrames < 1) logAndThrow("No analysed frames to write");
    // Both inputs advance together, so the shorter span wins. Example: test start 10 and end 40
    // give 30; a reference with no options and numFrames 25 gives 24. The span is 24, so the test
    // ends at 34 and the reference at 24.
    const uint64_t span = std::min(framesAfterStart(testStart, testEnd, numFrames),
                                   framesAfterStart(referenceStart, referenceEnd, numFrames));
    WrittenFrameRange range;
    range.testStart = testStart.value_or(0);
    range.referenceStart = referenceStart.value_or(0);
    // Neither sum passes the end it was measured against, so neither overflows.
    range.testEnd = range.testStart + span;
    range.referenceEnd = range.referenceStart + span;
    return range;
}

void appendFrameRangeLines(std::string& csv, const WrittenFrameRange& range) {
    csv += "Test Start Frame: " + std::to_string(range.testStart) + "\n";
    csv += "Test End Frame: " + std::to_string(range.testEnd) + "\n";
    csv += "Reference Start Frame: " + std::to_string(range.referenceStart) + "\n";
    csv += "Reference End Frame: " + std::to_string(range.referenceEnd) + "\n";
}

void addFrameRangeMembers(ResultsJson::Object& settings, const WrittenFrameRange& range) {
    // Each frame number goes in as text from std::to_string, so the full 64-bit value is written
    // exactly.
    settings.emplace("test_start_frame", ResultsJson::number(std::to_string(range.testStart)));
    settings.emplace("test_end_frame", ResultsJson::number(std::to_string(range.testEnd)));
    settings.emplace("reference_start_frame", ResultsJson::number(std::to_string(range.referenceStart)));
    settings.emplace("reference_end_frame", ResultsJson::number(std::to_string(range.referenceEnd)));
}

std::string csvHeaderLine(const std::string& label, const std::string& text) {
    std::string line = label;
    for (char c : text) {
        if (c == '\n') line += "\\n";
        else if (c == '\r') line += "\\r";
        else line += c;
    }
    // Quoting wraps the whole line, label included. Example: label File: with text a,b"c becomes
    // "File: a,b""c", with the inner quote doubled and the whole line in quotes.
    if (line.find_first_of(",\"") == std::string::npos) return line;
    std::string quoted = "\"";
    for (char c : line) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

ResultsJson jsonDouble(double value) {
    return std::isfinite(value) ? ResultsJson::number(jsonDoubleText(value)) : ResultsJson::null();
}

void checkScores(const ScoreTables& scores) {
    for (const auto& entry : scores.metrics) {
        if (static_cast<int64_t>(entry.frameScores.size()) < scores.numFrames ||
            static_cast<int64_t>(entry.segmentScores.size()) < scores.numSegments) {
            logAndThrow("Missing scores for metric " + std::string(rawValue(entry.metric)));
        }
    }
}

void appendScoreTables(std::string& csv, const ScoreTables& scores) {
    appendTable(csv, "Frame Index", scores, false);
    appendTable(csv, "Segment Index", scores, true);
}

ResultsJson jsonFrameScores(const ScoreTables& scores) { return jsonScoreTable(scores, false); }

ResultsJson jsonSegmentScores(const ScoreTables& scores) { return jsonScoreTable(scores, true); }

std::string segmentSummary(const ScoreTables& scores) {
    std::string out = "\n";
    // With no segments, the summary is just the leading empty line.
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

void writeResultsDocument(const std::string& path, const std::string& document, const ScoreTables& scores,
                          std::ostream& out) {
    writeResultsFile(path, document);
    // Reached only once the file is written, since writeResultsFile throws on failure; the flush
    // makes the summary appear at once.
    out << segmentSummary(scores) << std::flush;
}

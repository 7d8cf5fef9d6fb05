/*
 * Parses a CSV results file back into score tables. The whole file is read into memory and split
 * into non-empty lines, and each line is matched by substring against the header labels and the
 * two title rows; once a title row has been seen, any other line is a score row. A title row
 * resets the metric list and the columns it names, and score rows append their values by position
 * to the table last opened. After the scan, the columns of the last title row's metrics must exist
 * in both tables with equal lengths before they are copied out.
 */
#include "report/ResultsReader.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "base/Logger.h"

namespace {

// Lines split at each line feed, empty lines dropped; a carriage return followed by a line
// feed is one character of its own and does not end a line.
std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    for (size_t i = 0; i < text.size(); ++i) {
        // Example: "a\r\nb\nc" gives "a\r\nb" and "c"; the carriage return stays inside the line.
        if (text[i] == '\n' && !(i > 0 && text[i - 1] == '\r')) {
            if (!line.empty()) lines.push_back(std::move(line));
            line.clear();
        } else {
            line += text[i];
        }
    }
    if (!line.empty()) lines.push_back(std::move(line));
    return lines;
}

std::vector<std::string> splitDroppingEmpty(const std::string& line, char separator) {
    std::vector<std::string> pieces;
    size_t start = 0;
    // The loop runs while start <= size so that a last piece with no separator after it is kept,
    // and empty pieces between adjacent separators are skipped: ",,1.5,,2" gives "1.5" and "2".
    while (start <= line.size()) {
        size_t end = line.find(separator, start);
        if (end == std::string::npos) end = line.size();
        if (end > start) pieces.push_back(line.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

bool contains(const std::string& line, const char* text) { return line.find(text) != std::string::npos; }

// strtod in the "C" locale consuming the whole piece, with no leading blank.
bool readDouble(const std::string& piece, double& value) {
    if (piece.empty() || std::isspace(static_cast<unsigned char>(piece[0]))) return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtod(piece.c_str(), &end);
    // Succeeds only if strtod consumed every character, so "1.5x" and "1.5 " fail; an empty piece
    // or one with a leading blank was already rejected above.
    return end == piece.c_str() + piece.size();
}

using ScoreMap = std::map<Metric, std::vector<double>>;

}  // namespace

ScoreTables readResults(const std::string& path) {
    struct stat info {};
    // stat alone decides the "does not exist" message, before any open is tried; a directory
    // passes stat and is rejected after the read.
    if (::stat(path.c_str(), &info) != 0) logAndThrow("Results File " + path + " does not exist");
    std::ifstream file(path, std::ios::binary);
    std::ostringstream buffer;
    if (file) buffer << file.rdbuf();
    if (!file || file.bad() || S_ISDIR(info.st_mode)) logAndThrow("Can not read file: " + path);
    const std::string text = buffer.str();

    std::string testName, referenceName;
    std::vector<Metric> metrics;
    ScoreMap frameScores, segmentScores;
    bool inFrameTable = false, inSegmentTable = false;

    const auto readTitleRow = [&](const std::string& line, ScoreMap& scores) {
        const auto pieces = splitDroppingEmpty(line, ',');
        // Each title row replaces the metric list, so after the scan it holds the columns of the
        // last table read; the first piece is the index column and is not a metric.
        metrics.clear();
        for (size_t k = 1; k < pieces.size(); ++k) {
            const auto metric = fromRawValue<Metric>(pieces[k]);
            if (!metric) logAndThrow("Unrecognized metric name");
            metrics.push_back(*metric);
            // Clearing drops any scores that an earlier table of the same kind collected for this
            // metric.
            scores[*metric].clear();
        }
    };

    for (const std::string& line : splitLines(text)) {
        // Banner and version lines are dropped before any other test, even inside a table.
        if (contains(line, "Fidelane (ZELM)") || contains(line, "Version:")) continue;
        if (contains(line, "Test file:")) {
            // The name is the text between the first and second colon, with its leading blank:
            // "Test file: a.mov" gives " a.mov".
            const auto pieces = splitDroppingEmpty(line, ':');
            if (pieces.size() < 2) logAndThrow("Failed to parse test file name");
            testName = pieces[1];
        } else if (contains(line, "Reference file:")) {
            const auto pieces = splitDroppingEmpty(line, ':');
            if (pieces.size() < 2) logAndThrow("Failed to parse reference file name");
            referenceName = pieces[1];
        } else if (contains(line, "Frame Index,")) {
            readTitleRow(line, frameScores);
            inFrameTable = true;
            inSegmentTable = false;
        } else if (contains(line, "Segment Index,")) {
            readTitleRow(line, segmentScores);
            inSegmentTable = true;
            inFrameTable = false;
        } else if (inFrameTable || inSegmentTable) {
            const auto pieces = splitDroppingEmpty(line, ',');
            // A row that has an index but no values is skipped.
            if (pieces.size() == 1) continue;
            // A row of commas only, more values than metric columns, or a value that is no
            // number: not a file this program wrote.
            if (pieces.empty() || pieces.size() - 1 > metrics.size()) logAndThrow("Unrecognized format");
            ScoreMap& scores = inFrameTable ? frameScores : segmentScores;
            for (size_t k = 1; k < pieces.size(); ++k) {
                double value = 0.0;
                if (!readDouble(pieces[k], value)) logAndThrow("Unrecognized format");
                // Values go to metrics by position, so a row may carry fewer values than there are
                // columns; uneven columns are caught after the scan.
                scores[metrics[k - 1]].push_back(value);
            }
        }
    }

    if (testName.empty() || referenceName.empty() || metrics.empty() || frameScores.empty() ||
        segmentScores.empty()) {
        logAndThrow("Unrecognized format");
    }
    ScoreTables tables;
    const auto firstFrames = frameScores.find(metrics.front());
    const auto firstSegments = segmentScores.find(metrics.front());
    if (firstFrames == frameScores.end() || firstSegments == segmentScores.end()) logAndThrow("Unrecognized format");
    tables.numFrames = static_cast<int64_t>(firstFrames->second.size());
    tables.numSegments = static_cast<int64_t>(firstSegments->second.size());
    for (Metric metric : metrics) {
        const auto frames = frameScores.find(metric);
        const auto segments = segmentScores.find(metric);
        // Every column must be as long as the first, or the tables cannot be written again.
        if (frames == frameScores.end() || segments == segmentScores.end() ||
            static_cast<int64_t>(frames->second.size()) != tables.numFrames ||
            static_cast<int64_t>(segments->second.size()) != tables.numSegments) {
            logAndThrow("Unrecognized format");
        }
        // The print precision comes from defaultPrecision, not from the digits in the file.
        tables.metrics.push_back({metric, defaultPrecision(metric), frames->second, segments->second});
    }
    return tables;
}

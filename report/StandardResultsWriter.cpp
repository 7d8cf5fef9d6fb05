/*
 * Turns a StandardResults into the text of its results file, as CSV or JSON, and writes it. Both
 * document builders check the score tables first and work out the written frame range. They then
 * emit the same settings in the same order, followed by the frame range and the score tables.
 * writeResults picks the document for the format and hands it, with the scores, to
 * writeResultsDocument, which writes the file and prints the summary.
 */
#include "report/StandardResultsWriter.h"

#include <iostream>

#include "base/RunUtilities.h"
#include "report/NumberText.h"
#include "report/ResultsJson.h"

WrittenFrameRange writtenFrameRange(const StandardResults& results) {
    // The written range depends only on the four frame options as typed and on the number of frame
    // rows in the score tables.
    return writtenFrameRange(results.testStartFrame, results.testEndFrame, results.referenceStartFrame,
                             results.referenceEndFrame, results.scores.numFrames);
}

std::string standardResultsCsv(const StandardResults& results) {
    // The scores are checked before any text is built, the same first step the JSON document
    // takes.
    checkScores(results.scores);
    const WrittenFrameRange range = writtenFrameRange(results);
    const AnalysisSettings& settings = results.analysisSettings;
    std::string out;
    out += kResultsBanner + results.toolName + "\n";
    out += "Version: " + results.toolVersion + "\n";
    out += csvHeaderLine("Test file: ", results.testFile) + "\n";
    out += csvHeaderLine("Reference file: ", results.referenceFile) + "\n";
    out += "Segment Duration: " + shortestDoubleText(settings.segmentDuration) + "\n";
    out += "Temporal Pooling: " + std::string(displayName(settings.poolingAlgorithm)) + "\n";
    out += "Display Width: " + std::to_string(settings.displayWidth) + "\n";
    out += "Display Height: " + std::to_string(settings.displayHeight) + "\n";
    out += "Viewing Distance: " + shortestDoubleText(settings.viewingDistance) + "\n";
    // The analysis size lines appear only when both width and height are set. If only one of them
    // is set, neither line is written.
    if (settings.analysisWidth && settings.analysisHeight) {
        out += "Analysis Width: " + std::to_string(*settings.analysisWidth) + "\n";
        out += "Analysis Height: " + std::to_string(*settings.analysisHeight) + "\n";
    }
    appendFrameRangeLines(out, range);
    appendScoreTables(out, results.scores);
    return out;
}

std::string standardResultsJson(const StandardResults& results) {
    checkScores(results.scores);
    const WrittenFrameRange range = writtenFrameRange(results);
    const AnalysisSettings& settings = results.analysisSettings;
    // Integers are written as the exact decimal digits from std::to_string. The two doubles go
    // through jsonDouble instead.
    const auto integer = [](auto value) { return ResultsJson::number(std::to_string(value)); };

    ResultsJson::Object settingsObject{
        {"tool", ResultsJson::string(kResultsBanner + results.toolName)},
        {"version", ResultsJson::string(results.toolVersion)},
        {"test", ResultsJson::string(results.testFile)},
        {"reference", ResultsJson::string(results.referenceFile)},
        {"segment_duration", jsonDouble(settings.segmentDuration)},
        {"temporal_pooling", ResultsJson::string(std::string(displayName(settings.poolingAlgorithm)))},
        {"display_width", integer(settings.displayWidth)},
        {"display_height", integer(settings.displayHeight)},
        {"viewing_distance", jsonDouble(settings.viewingDistance)},
    };
    // The frame range members, and the analysis size when both dimensions are set, are added after
    // the fixed settings members.
    addFrameRangeMembers(settingsObject, range);
    if (settings.analysisWidth && settings.analysisHeight) {
        settingsObject.emplace("analysis_width", integer(*settings.analysisWidth));
        settingsObject.emplace("analysis_height", integer(*settings.analysisHeight));
    }
    return ResultsJson::object({
        {"settings", ResultsJson::object(std::move(settingsObject))},
        {"frames", jsonFrameScores(results.scores)},
        {"segments", jsonSegmentScores(results.scores)},
    }).dump();
}

std::string standardResultsDocument(const StandardResults& results, ResultFormat format) {
    // Any format other than JSON gets the CSV document.
    return format == ResultFormat::JSON ? standardResultsJson(results) : standardResultsCsv(results);
}

void writeResults(const StandardResults& results, const std::string& path, ResultFormat format, std::ostream& out) {
    writeResultsDocument(path, standardResultsDocument(results, format), results.scores, out);
}

void writeResults(const StandardResults& results, const std::string& path, ResultFormat format) {
    // This form prints the segment summary to standard output.
    writeResults(results, path, format, std::cout);
}

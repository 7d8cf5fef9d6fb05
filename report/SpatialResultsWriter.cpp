/*
 * Renders the spatial analysis results as CSV or JSON text and passes it to the shared results
 * writer. Both renderings first run checkedFrameRange, so incomplete scores throw before any text
 * is built. Both also take their input names from namedInputs, so the CSV labels and the JSON keys
 * follow the analysis mode together. The CSV is a fixed sequence of header lines followed by the
 * frame range and score tables; the JSON puts the same facts in a settings object beside frame and
 * segment score members.
 */
#include "report/SpatialResultsWriter.h"

#include <utility>
#include <vector>

#include "base/RunUtilities.h"
#include "report/ResultsDocumentText.h"

namespace {

// Ties a CSV line label to its JSON key and to the name it reports; name points into the
// SpatialResults passed to namedInputs, so the list must not outlive it.
struct NamedInput {
    const char* csvLabel;
    const char* jsonKey;
    const std::string* name;
};

// Entries come in CSV line order: test side before reference side, left before right.
std::vector<NamedInput> namedInputs(const SpatialResults& r) {
    switch (inputNaming(r.analysisSettings.analysisMode)) {
        case InputNaming::oneTestSplitReference:
            return {{"Test file: ", "test", &r.testFile},
                    {"Reference file (left): ", "reference_left", &r.referenceFile},
                    {"Reference file (right): ", "reference_right", &r.rightReferenceFile}};
        case InputNaming::splitTestSplitReference:
            return {{"Test file (left): ", "test_left", &r.testFile},
                    {"Test file (right): ", "test_right", &r.rightTestFile},
                    {"Reference file (left): ", "reference_left", &r.referenceFile},
                    {"Reference file (right): ", "reference_right", &r.rightReferenceFile}};
        case InputNaming::oneTestOneReference: break;
    }
    return {{"Test file: ", "test", &r.testFile}, {"Reference file: ", "reference", &r.referenceFile}};
}

bool showsAnalysisSize(const SpatialResults& r) {
    // The same condition the report tables use: the option was typed and both dimensions are set.
    return r.analysisResolutionGiven && r.analysisSettings.analysisWidth && r.analysisSettings.analysisHeight;
}

// The frame numbers to state, once the scores are known to be complete.
WrittenFrameRange checkedFrameRange(const SpatialResults& r) {
    checkScores(r.scores);
    // numFrames is read only after checkScores has accepted the tables.
    return writtenFrameRange(r.testStartFrame, r.testEndFrame, r.referenceStartFrame, r.referenceEndFrame,
                             r.scores.numFrames);
}

}  // namespace

std::string spatialResultsCsv(const SpatialResults& results) {
    const WrittenFrameRange range = checkedFrameRange(results);
    const SpatialAnalysisSettings& settings = results.analysisSettings;
    std::string out;
    // The first line is the banner followed by the tool name, the same text the JSON writes as
    // "tool".
    out += kResultsBanner + results.toolName + "\n";
    out += "Version: " + results.toolVersion + "\n";
    for (const NamedInput& input : namedInputs(results)) out += csvHeaderLine(input.csvLabel, *input.name) + "\n";
    out += "Segment Duration: " + shortestDoubleText(settings.segmentDuration) + "\n";
    out += "Temporal Pooling: " + std::string(displayName(settings.temporalPoolingAlgorithm)) + "\n";
    // Unlike the report table, the CSV gives the distance as a bare number.
    out += "Viewing Distance: " +
           (settings.projection == Projection::rectilinear ? shortestDoubleText(settings.viewingDistance)
                                                           : std::string("Not Applicable")) +
           "\n";
    if (showsAnalysisSize(results)) {
        out += "Analysis Width: " + std::to_string(*settings.analysisWidth) + "\n";
        out += "Analysis Height: " + std::to_string(*settings.analysisHeight) + "\n";
    }
    out += "Projection: " + std::string(displayName(settings.projection)) + "\n";
    // Each side's frame-packing line appears only when that side has a packing.
    if (const auto& packing = results.testAttributes.framepacking) {
        out += "Test Frame-Packing: " + std::string(displayName(*packing)) + "\n";
    }
    if (const auto& packing = results.referenceAttributes.framepacking) {
        out += "Reference Frame-Packing: " + std::string(displayName(*packing)) + "\n";
    }
    if (results.viewport) out += csvHeaderLine("Viewport: ", *results.viewport) + "\n";
    appendFrameRangeLines(out, range);
    appendScoreTables(out, results.scores);
    return out;
}

std::string spatialResultsJson(const SpatialResults& results) {
    const WrittenFrameRange range = checkedFrameRange(results);
    const SpatialAnalysisSettings& settings = results.analysisSettings;
    // Integers go through to_string so their JSON digits are exact; doubles use jsonDouble.
    const auto integer = [](auto value) { return ResultsJson::number(std::to_string(value)); };
    const auto text = [](std::string_view value) { return ResultsJson::string(std::string(value)); };

    ResultsJson::Object settingsObject{
        {"tool", ResultsJson::string(kResultsBanner + results.toolName)},
        {"version", ResultsJson::string(results.toolVersion)},
        {"segment_duration", jsonDouble(settings.segmentDuration)},
        {"temporal_pooling", text(displayName(settings.temporalPoolingAlgorithm))},
        {"viewing_distance", settings.projection == Projection::rectilinear ? jsonDouble(settings.viewingDistance)
                                                                            : text("Not Applicable")},
        {"projection", text(displayName(settings.projection))},
    };
    // Members are held in a map and written in ascending key order, so the order of insertion here
    // does not shape the output; emplace keeps the first value if a key is already present.
    addFrameRangeMembers(settingsObject, range);
    for (const NamedInput& input : namedInputs(results)) settingsObject.emplace(input.jsonKey, text(*input.name));
    if (showsAnalysisSize(results)) {
        settingsObject.emplace("analysis_width", integer(*settings.analysisWidth));
        settingsObject.emplace("analysis_height", integer(*settings.analysisHeight));
    }
    if (const auto& packing = results.testAttributes.framepacking) {
        settingsObject.emplace("test_frame_packing", text(displayName(*packing)));
    }
    if (const auto& packing = results.referenceAttributes.framepacking) {
        settingsObject.emplace("reference_frame_packing", text(displayName(*packing)));
    }
    if (results.viewport) settingsObject.emplace("viewport", text(*results.viewport));
    return ResultsJson::object({
        {"settings", ResultsJson::object(std::move(settingsObject))},
        {"frames", jsonFrameScores(results.scores)},
        {"segments", jsonSegmentScores(results.scores)},
    }).dump();
}

std::string spatialResultsDocument(const SpatialResults& results, ResultFormat format) {
    // Any format other than JSON yields CSV.
    return format == ResultFormat::JSON ? spatialResultsJson(results) : spatialResultsCsv(results);
}

void writeSpatialResults(const SpatialResults& results, const std::string& path, ResultFormat format,
                         std::ostream& out) {
    // The document is built, checks included, as an argument before writeResultsDocument runs, so
    // a check that throws leaves both the file and out untouched.
    writeResultsDocument(path, spatialResultsDocument(results, format), results.scores, out);
}

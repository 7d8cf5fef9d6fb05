/*
 * Fills the two tables above the spatial report's plots and hands them to makeReportTablesFromRows
 * with the number of metric plots. One table holds rows about the input videos, whose labels and
 * count follow how the analysis mode names its inputs. The other holds the analysis settings.
 */
#include "report/SpatialReportTables.h"

#include "base/RunUtilities.h"
#include "report/NumberText.h"

namespace {

std::string packingText(const std::optional<FramePacking>& packing) {
    // An input with no frame packing shows "Not Applicable".
    return packing ? std::string(displayName(*packing)) : "Not Applicable";
}

// File names are shown as they are: no markup, no TeX.
std::string nameText(const std::string& path) { return plotlyLiteralText(lastPathComponent(path)); }

ReportTableRows videoRows(const SpatialResults& r) {
    const VideoAttributes& test = r.testAttributes;
    const VideoAttributes& reference = r.referenceAttributes;
    // The size and rate rows are built once and shared by all three layouts; rates are shown with
    // three places.
    const std::pair<std::string, std::string> testSize{"Test Resolution", resolutionText(test.width, test.height)};
    const std::pair<std::string, std::string> testRate{"Test Frame Rate", fixedText(test.framerate, 3)};
    const std::pair<std::string, std::string> referenceSize{"Reference Resolution",
                                                            resolutionText(reference.width, reference.height)};
    const std::pair<std::string, std::string> referenceRate{"Reference Frame Rate",
                                                            fixedText(reference.framerate, 3)};
    switch (inputNaming(r.analysisSettings.analysisMode)) {
        case InputNaming::oneTestSplitReference:
            // One test file and split references: the test packing is shown, the reference packing
            // is not.
            return {{"Test Video", nameText(r.testFile)},
                    testSize,
                    testRate,
                    {"Test Frame-Packing", packingText(test.framepacking)},
                    {"Reference Video (left)", nameText(r.referenceFile)},
                    {"Reference Video (right)", nameText(r.rightReferenceFile)},
                    referenceSize,
                    referenceRate};
        case InputNaming::splitTestSplitReference:
            // Split inputs on both sides: neither frame-packing row is shown.
            return {{"Test Video (left)", nameText(r.testFile)},
                    {"Test Video (right)", nameText(r.rightTestFile)},
                    testSize,
                    testRate,
                    {"Reference Video (left)", nameText(r.referenceFile)},
                    {"Reference Video (right)", nameText(r.rightReferenceFile)},
                    referenceSize,
                    referenceRate};
        // This case leaves the switch and takes the two-file layout below, the only one that shows
        // both packings.
        case InputNaming::oneTestOneReference: break;
    }
    return {{"Test Video", nameText(r.testFile)},
            testSize,
            testRate,
            {"Test Frame-Packing", packingText(test.framepacking)},
            {"Reference Video", nameText(r.referenceFile)},
            referenceSize,
            referenceRate,
            {"Reference Frame-Packing", packingText(reference.framepacking)}};
}

}  // namespace

ReportTables makeSpatialReportTables(const SpatialResults& results, int metricPlotCount) {
    const SpatialAnalysisSettings& settings = results.analysisSettings;
    // The size is shown only when the option was typed and both dimensions are set; otherwise the
    // row reads "Not Specified".
    const bool showSize = results.analysisResolutionGiven && settings.analysisWidth && settings.analysisHeight;
    const ReportTableRows settingsRows{
        {"Version", plotlyLiteralText(results.toolVersion)},
        {"Viewing Distance", settings.projection == Projection::rectilinear
                                 ? shortestDoubleText(settings.viewingDistance) + " x Display Height"
                                 : "Not Applicable"},
        {"Temporal Pooling", std::string(displayName(settings.temporalPoolingAlgorithm))},
        {"Segment Duration", shortestDoubleText(settings.segmentDuration) + " seconds"},
        {"Analysis Resolution",
         showSize ? resolutionText(*settings.analysisWidth, *settings.analysisHeight) : "Not Specified"},
        {"Projection", std::string(displayName(settings.projection))},
    };
    return makeReportTablesFromRows(videoRows(results), settingsRows, metricPlotCount);
}

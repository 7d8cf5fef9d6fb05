/*
 * Builds the four table traces at the top of a report. makeReportTables turns the results into
 * label and value rows. makeReportTablesFromRows then places a title table and a parameter table
 * in each of two side-by-side columns, taking their vertical bands from the page layout for the
 * number of metric plot rows.
 */
#include "report/ReportTables.h"


#include "base/RunUtilities.h"
#include "report/NumberText.h"
#include "report/ReportPageTables.h"

namespace {

using nlohmann::json;

struct Column {
    double left;
    double right;
};

// These are horizontal paper fractions: the video tables take the left 70 %, and the settings
// tables start 0.01 further right, leaving a small gap.
constexpr Column kVideoColumn{0, 0.7};
constexpr Column kSettingsColumn{0.71, 1.0};

json domain(Column column, DomainBand band) {
    return {{"x", json::array({column.left, column.right})}, {"y", json::array({band.bottom, band.top})}};
}

// A header of one empty cell with height 0, so the table shows only its cells.
json emptyHeader() { return {{"values", json::array({""})}, {"height", 0}}; }

PlotlyTrace titleTable(const char* title, Column column, DomainBand band) {
    PlotlyTrace trace;
    trace.attributes = {
        {"type", "table"},
        {"domain", domain(column, band)},
        {"columnwidth", json::array({550})},
        {"header", emptyHeader()},
        {"cells",
         {{"values", json::array({title})},
          {"height", 0},
          {"align", "center"},
          {"line", {{"color", "black"}, {"width", 2}}},
          {"fill", {{"color", "black"}}},
          {"font", {{"family", "Arial"}, {"size", 16}, {"color", "white"}}}}},
    };
    return trace;
}

// Plotly takes cell values column by column, so the rows are split into a label column and a value
// column. The two fill colours apply to those columns in order, and columnWidths gives their
// relative widths.
PlotlyTrace parameterTable(const ReportTableRows& rows, Column column, DomainBand band, json columnWidths) {
    json labels = json::array(), values = json::array();
    for (const auto& [label, value] : rows) {
        labels.push_back(label);
        values.push_back(value);
    }
    PlotlyTrace trace;
    trace.attributes = {
        {"type", "table"},
        {"domain", domain(column, band)},
        {"columnwidth", std::move(columnWidths)},
        {"header", emptyHeader()},
        {"cells",
         {{"values", json::array({labels, values})},
          {"height", 25},
          {"align", "left"},
          {"line", {{"color", "black"}, {"width", 2}}},
          {"fill", {{"color", json::array({"rgb(133, 144, 158)", "rgb(200, 200, 200)"})}}},
          {"font", {{"family", "Arial"}, {"size", 12}, {"color", "black"}}}}},
    };
    return trace;
}

}  // namespace

std::string resolutionText(int64_t width, int64_t height) {
    return std::to_string(width) + " x " + std::to_string(height);
}

ReportTables makeReportTablesFromRows(const ReportTableRows& videoRows, const ReportTableRows& settingsRows,
                                      int metricPlotCount) {
    // Throws std::out_of_range before any trace is built when metricPlotCount is not 1 or 2.
    const ReportPageLayout& layout = reportPageLayout(metricPlotCount);
    ReportTables tables;
    tables.videoParametersTitle = titleTable("Video Parameters", kVideoColumn, layout.header);
    tables.videoParametersTable = parameterTable(videoRows, kVideoColumn, layout.table, json::array({100, 450}));
    tables.analysisSettingsTitle = titleTable("Analysis Settings", kSettingsColumn, layout.header);
    tables.analysisSettingsTable =
        parameterTable(settingsRows, kSettingsColumn, layout.table, json::array({75, 125}));
    return tables;
}

// Trailing slashes are dropped but never the first character, so "/" and "///" both give "/",
// while "a/b//" trims to "a/b" and yields "b". A path with no slash, the empty one included, comes
// back whole.
std::string lastPathComponent(const std::string& path) {
    size_t end = path.size();
    while (end > 1 && path[end - 1] == '/') --end;
    const std::string trimmed = path.substr(0, end);
    if (trimmed == "/") return trimmed;
    const size_t slash = trimmed.rfind('/');
    return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

ReportTables makeReportTables(const StandardResults& results, int metricPlotCount) {
    const VideoAttributes& test = results.testAttributes;
    const VideoAttributes& reference = results.referenceAttributes;
    const AnalysisSettings& settings = results.analysisSettings;
    // A set analysis width means the analysis size was forced. Then the display size and viewing
    // distance rows read "Not Applicable", and the analysis row shows the forced size, with a
    // missing height written as 0.
    const bool forcedSize = settings.analysisWidth.has_value();

    // File names are shown as they are: no markup, no TeX.
    const ReportTableRows videoRows{
        {"Test Video", plotlyLiteralText(lastPathComponent(results.testFile))},
        {"Test Resolution", resolutionText(test.width, test.height)},
        {"Test Frame Rate", fixedText(test.framerate, 3)},
        {"Reference Video", plotlyLiteralText(lastPathComponent(results.referenceFile))},
        {"Reference Resolution", resolutionText(reference.width, reference.height)},
        {"Reference Frame Rate", fixedText(reference.framerate, 3)},
    };
    const ReportTableRows settingsRows{
        {"Version", plotlyLiteralText(results.toolVersion)},
        {"Display Resolution",
         forcedSize ? "Not Applicable" : resolutionText(settings.displayWidth, settings.displayHeight)},
        {"Viewing Distance", forcedSize ? "Not Applicable" : shortestDoubleText(settings.viewingDistance) + " x Display Height"},
        {"Temporal Pooling", std::string(displayName(settings.poolingAlgorithm))},
        {"Segment Duration", shortestDoubleText(settings.segmentDuration) + " seconds"},
        {"Analysis Resolution",
         forcedSize ? resolutionText(*settings.analysisWidth, settings.analysisHeight.value_or(0)) : "Not Specified"},
    };

    return makeReportTablesFromRows(videoRows, settingsRows, metricPlotCount);
}

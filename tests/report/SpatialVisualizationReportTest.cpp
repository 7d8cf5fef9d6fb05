/*
 * Tests the spatial HTML report. It checks which rows the video-parameters and analysis-settings
 * tables show for each analysis mode, frame packing and projection. It also checks the layout of
 * the figure with its single ZELM row, and the writing of the page file. rowsOf turns a Plotly
 * table trace back into label and value pairs, so whole tables can be compared at once.
 */
#include "report/SpatialVisualizationReport.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "base/VQError.h"
#include "report/ReportPageTables.h"
#include "report/SpatialReportTables.h"
#include "tests/report/ReportFixtures.h"
#include "tests/support/TestSupport.h"

using namespace reportfixtures;
using nlohmann::json;
using testsupport::TempDir;
namespace fs = std::filesystem;

namespace {

using Rows = std::vector<std::pair<std::string, std::string>>;

// Zips the two cell columns of a table trace, labels from values[0] and entries from values[1],
// into pairs. The row count comes from the label column.
Rows rowsOf(const PlotlyTrace& table) {
    const json& values = table.attributes["cells"]["values"];
    Rows rows;
    for (size_t i = 0; i < values[0].size(); ++i) rows.emplace_back(values[0][i], values[1][i]);
    return rows;
}

}  // namespace

TEST(SpatialReportTables, VideoRowsFollowTheAnalysisMode) {
    struct Case {
        AnalysisMode mode;
        Rows rows;
    };
    // With one reference file each side gets a frame-packing row: the test side shows the Over
    // Under set in the loop, and the base reference shows Not Applicable.
    const Rows one{{"Test Video", "left test.mov"},
                   {"Test Resolution", "1920 x 1080"},
                   {"Test Frame Rate", "29.970"},
                   {"Test Frame-Packing", "Over Under"},
                   {"Reference Video", "left_ref.mov"},
                   {"Reference Resolution", "3840 x 2160"},
                   {"Reference Frame Rate", "60.000"},
                   {"Reference Frame-Packing", "Not Applicable"}};
    // Modes with a two-file reference list both reference names and drop the reference
    // frame-packing row, so the table still has eight rows.
    const Rows splitReference{{"Test Video", "left test.mov"},
                              {"Test Resolution", "1920 x 1080"},
                              {"Test Frame Rate", "29.970"},
                              {"Test Frame-Packing", "Over Under"},
                              {"Reference Video (left)", "left_ref.mov"},
                              {"Reference Video (right)", "right_ref.mov"},
                              {"Reference Resolution", "3840 x 2160"},
                              {"Reference Frame Rate", "60.000"}};
    // mov_x4 splits both inputs and shows no frame-packing row at all, so the overUnder set on the
    // test attributes does not appear there.
    const Case cases[] = {
        {AnalysisMode::mov_mov, one},
        {AnalysisMode::sbs_sbs, one},
        {AnalysisMode::mvhevc_sbs, one},
        {AnalysisMode::mvhevc_mvhevc, one},
        {AnalysisMode::sbs_mov, splitReference},
        {AnalysisMode::mvhevc_mov, splitReference},
        {AnalysisMode::mov_x4,
         {{"Test Video (left)", "left test.mov"},
          {"Test Video (right)", "right test.mov"},
          {"Test Resolution", "1920 x 1080"},
          {"Test Frame Rate", "29.970"},
          {"Reference Video (left)", "left_ref.mov"},
          {"Reference Video (right)", "right_ref.mov"},
          {"Reference Resolution", "3840 x 2160"},
          {"Reference Frame Rate", "60.000"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        SpatialResults results = spatialBaseResults();
        results.testAttributes.framepacking = FramePacking::overUnder;
        results.analysisSettings.analysisMode = c.mode;
        EXPECT_EQ(rowsOf(makeSpatialReportTables(results, 1).videoParametersTable), c.rows);
    }
    // Row 7 of a single-reference table follows the reference attributes: side-by-side packing on
    // the reference shows Side By Side instead of Not Applicable.
    SpatialResults packed = spatialBaseResults();
    packed.referenceAttributes.framepacking = FramePacking::sideBySide;
    packed.analysisSettings.analysisMode = AnalysisMode::sbs_sbs;
    EXPECT_EQ(rowsOf(makeSpatialReportTables(packed, 1).videoParametersTable)[7],
              (std::pair<std::string, std::string>{"Reference Frame-Packing", "Side By Side"}));
}

TEST(SpatialReportTables, SettingsShowProjectionAndOnlyATypedAnalysisSize) {
    // Rectilinear projection shows a viewing distance in display heights. The equirectangular case
    // below shows Not Applicable there, along with its typed 3840 x 1920 analysis size.
    const Rows rectilinear{{"Version", "2.0.0"},
                           {"Viewing Distance", "2.5 x Display Height"},
                           {"Temporal Pooling", "Arithmetic Mean"},
                           {"Segment Duration", "6.0 seconds"},
                           {"Analysis Resolution", "Not Specified"},
                           {"Projection", "Rectilinear"}};
    EXPECT_EQ(rowsOf(makeSpatialReportTables(splitRectilinearResults(), 1).analysisSettingsTable), rectilinear);

    const Rows typed{{"Version", "2.0.0"},
                     {"Viewing Distance", "Not Applicable"},
                     {"Temporal Pooling", "Worst 10%"},
                     {"Segment Duration", "0.5 seconds"},
                     {"Analysis Resolution", "3840 x 1920"},
                     {"Projection", "Equirectangular"}};
    EXPECT_EQ(rowsOf(makeSpatialReportTables(packedEquirectangularResults(), 1).analysisSettingsTable), typed);

    // The analyzer's own analysis size is not shown.
    const Rows chosen = rowsOf(makeSpatialReportTables(packedHalfEquirectangularResults(), 1).analysisSettingsTable);
    // Rows 4 and 5 are Analysis Resolution and Projection.
    EXPECT_EQ(chosen[4].second, "Not Specified");
    EXPECT_EQ(chosen[5].second, "Half Equirectangular");
}

TEST(SpatialReport, OneZELMRowOnTheStandardPage) {
    for (SpatialResults (*make)() : {splitRectilinearResults, packedEquirectangularResults}) {
        const json figure = makeSpatialReportFigure(make()).toJson();
        const json& data = figure.at("data");
        // Four table traces, then the ZELM frame, segment and pie traces, for either projection.
        ASSERT_EQ(data.size(), 7u);
        EXPECT_EQ(figure["layout"]["height"], 1000.0);
        EXPECT_EQ(figure["layout"]["legend"]["y"], 0.6);
        EXPECT_EQ(data.at(0).at("domain").at("y"), json::array({0.95, 1.0}));
        EXPECT_EQ(data.at(1).at("domain").at("y"), json::array({0.7, 0.95}));
        // The plotted y values keep the full scores, such as 4.5678, not their two-decimal text.
        EXPECT_EQ(data.at(4).at("y"), json::array({4.5678, 5.0, 3.456, 1.0, 2.5}));
        EXPECT_EQ(data.at(6).at("type"), "pie");
        // The one metric row fills the lower 60 percent of the plot area.
        EXPECT_EQ(figure.at("layout").at("yaxis1").at("domain"), json::array({0.0, 0.6}));
    }
}

TEST(SpatialReport, WritesThePageOrFailsWithoutOne) {
    TempDir dir;
    const std::string path = (dir / "spatial.html").string();
    writeSpatialVisualizationReport(packedEquirectangularResults(), path);
    const std::string page = testsupport::readFile(path);
    // rfind starting at position 0 can only match at the start, so this checks that the page
    // begins with the doctype.
    EXPECT_EQ(page.rfind("<!doctype html>", 0), 0u);
    EXPECT_NE(page.find("\"Equirectangular\""), std::string::npos);

    const std::string missing = (dir / "missing" / "spatial.html").string();
    EXPECT_THROW(writeSpatialVisualizationReport(splitRectilinearResults(), missing), VQError);
    // The failed write creates no folder along the way.
    EXPECT_FALSE(fs::exists(dir / "missing"));
}

/*
 * Tests the parts of the standard HTML report and how they fit together. Step series and quality
 * band counts feed the ZELM and PSNR plots, whose frame, segment and pie traces carry hover texts,
 * colours and axes. makeReportFigure joins these traces with four table traces into a figure sized
 * by the plotted metrics. reportPageHtml embeds the figure JSON in a page template, reportPath
 * derives the page name from the results name, and writeVisualizationReport writes the page over
 * any old one. The helpers build results with ascending scores, so each plotted value reveals its
 * frame or segment.
 */
#include "report/VisualizationReport.h"

#include <cmath>
#include <filesystem>
#include <limits>
#include <regex>

#include <gtest/gtest.h>

#include "base/VQError.h"
#include "report/ReportPage.h"
#include "report/ReportTables.h"
#include "report/ScorePlots.h"
#include "tests/report/ReportFixtures.h"
#include "tests/support/TestSupport.h"

using namespace reportfixtures;
using nlohmann::json;
using testsupport::readFile;
using testsupport::TempDir;
namespace fs = std::filesystem;

namespace {

// Frame times at 10 frames per second. Each frame is stamped with its end, so frame i lies at (i +
// 1) / 10 seconds, which is 0.1 for frame 0.
std::vector<double> times(size_t n) { return frameTimes(n, 10.0); }

// Ascending values first, first + 1, and so on, so each plotted score reveals its index.
std::vector<double> sequence(size_t n, double first) {
    std::vector<double> values(n);
    for (size_t i = 0; i < n; ++i) values[i] = first + static_cast<double>(i);
    return values;
}

// Builds a base result with every given metric scored over frames frames. The segment count rounds
// up: 10 frames at 4 per segment give (10 + 3) / 4 = 3 segments. ZELM scores start at 1, PSNR at
// 30 and any other metric at 0.001. perSegment must be positive.
StandardResults withMetrics(std::vector<Metric> metrics, size_t frames = 10, int64_t perSegment = 4) {
    StandardResults results = baseResults();
    results.framesPerSegment = perSegment;
    const size_t segments = (frames + static_cast<size_t>(perSegment) - 1) / static_cast<size_t>(perSegment);
    for (Metric metric : metrics) {
        const double base = metric == Metric::zelm ? 1.0 : metric == Metric::psnr ? 30.0 : 0.001;
        results.scores.metrics.push_back(scores(metric, sequence(frames, base), sequence(segments, base)));
    }
    results.scores.numFrames = static_cast<int64_t>(frames);
    results.scores.numSegments = static_cast<int64_t>(segments);
    return results;
}

// The figure JSON embedded in a page, parsed back.
json embeddedFigure(const std::string& page) {
    // The figure follows the page id argument, whose closing quote, comma, newline and indent mark
    // its start. It ends before the last closing of the Plotly.react call.
    const std::string start = "',\n    ";
    const size_t begin = page.find(start);
    const size_t end = page.rfind("\n  )\n</script>");
    return json::parse(page.substr(begin + start.size(), end - begin - start.size()));
}

}  // namespace

TEST(StepSeries, StepsAtTheLastFrameOfEachSegment) {
    struct Case {
        size_t frames;
        int64_t perSegment;
        std::vector<int64_t> segments;
        std::vector<double> times;  // in frame numbers: time x 10
    };
    // Every frame adds a point at its time with its segment's score. The last frame of each
    // segment but the final one adds a second point at the same time with the next segment's
    // score. For 10 frames at 4 per segment that doubles times 0.4 and 0.8, giving 12 points.
    // Eight frames end exactly on a segment, so 0.8 gets no step.
    const Case cases[] = {
        {1, 4, {0}, {1}},
        {10, 4, {0, 0, 0, 0, 1, 1, 1, 1, 1, 2, 2, 2}, {1, 2, 3, 4, 4, 5, 6, 7, 8, 8, 9, 10}},
        {8, 4, {0, 0, 0, 0, 1, 1, 1, 1, 1}, {1, 2, 3, 4, 4, 5, 6, 7, 8}},
        // Frame 0 gets no second point even with one frame per segment.
        {3, 1, {0, 1, 2, 2}, {1, 2, 2, 3}},
        {4, 1, {0, 1, 2, 2, 3, 3}, {1, 2, 2, 3, 3, 4}},
    };
    for (const Case& c : cases) {
        // Segment scores are 100 plus the index, so each expected score is checked against its
        // listed segment.
        const std::vector<double> segmentScores = sequence(c.segments.back() + 1, 100.0);
        const StepSeries series = makeStepSeries(times(c.frames), segmentScores, c.perSegment);
        EXPECT_EQ(series.segmentIndices, c.segments) << c.frames << " frames, " << c.perSegment << " per segment";
        ASSERT_EQ(series.times.size(), c.times.size());
        for (size_t k = 0; k < c.times.size(); ++k) {
            EXPECT_DOUBLE_EQ(series.times[k], c.times[k] / 10.0);
            EXPECT_EQ(series.scores[k], 100.0 + static_cast<double>(c.segments[k]));
        }
    }
}

TEST(StepSeries, WithOneFramePerSegmentRunsFromTheFirstPointToTheSecond) {
    // With two frames at one per segment, frame 0 gets no step and frame 1 is the last, so only
    // two points remain, with scores 3 and 4.
    const StepSeries series = makeStepSeries(times(2), {3.0, 4.0}, 1);
    EXPECT_EQ(series.scores, (std::vector<double>{3.0, 4.0}));
    EXPECT_EQ(series.times.size(), 2u);
}

TEST(QualityBands, BoundariesBelongToTheLowerBand) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // ZELM bands read from the top: above 4.5, then down to 3.5, 2.5 and 1.5, then the rest. In
    // the first list 4.51 and 5.0 fill the top band, each boundary value falls one band lower, and
    // 1.5 and 1.0 share the bottom. NaN is not counted, so only 7 of the 8 values appear.
    EXPECT_EQ(zelmBandCounts({4.5, 3.5, 2.5, 1.5, 4.51, 5.0, 1.0, nan}), (std::array<int64_t, 5>{2, 1, 1, 1, 2}));
    EXPECT_EQ(zelmBandCounts({4.500001, 3.500001, 2.500001, 1.500001}), (std::array<int64_t, 5>{1, 1, 1, 1, 0}));
    // PSNR bands split at 50, 40, 30 and 20. Infinity counts in the top band with 50.01 and 100,
    // negative infinity joins 20 in the bottom, and NaN again lands in none.
    EXPECT_EQ(psnrBandCounts({50.0, 40.0, 30.0, 20.0, 50.01, 100.0, -inf, inf, nan}),
              (std::array<int64_t, 5>{3, 1, 1, 1, 2}));
    EXPECT_EQ(psnrBandCounts({35.0, 35.0, 35.0}), (std::array<int64_t, 5>{0, 0, 3, 0, 0}));
}

TEST(ScorePlots, HoverTextsShowIndexTimeAndScore) {
    const ScorePlots zelm = makeZELMPlots({4.5678, 3.0, 2.0, 1.0, 5.0}, {4.1234, 1.5}, 4, 1, 25.0);
    const json frameTexts = zelm.frameScores.attributes["text"];
    ASSERT_EQ(frameTexts.size(), 5u);
    // Hover time is the frame's end at the given rate: 25 per second puts frame 0 at 0.04 s and
    // frame 4 at 0.20 s. Scores show two decimals.
    EXPECT_EQ(frameTexts[0], "Frame Index: 0<br>Time: 0.04 seconds<br>ZELM: 4.57");
    EXPECT_EQ(frameTexts[4], "Frame Index: 4<br>Time: 0.20 seconds<br>ZELM: 5.00");
    const json segmentTexts = zelm.segmentScores.attributes["text"];
    ASSERT_EQ(segmentTexts.size(), 5u);  // the boundary point after frame 3 gets none
    // With 5 frames at 4 per segment the step line has 6 points, one per frame plus the step after
    // frame 3, but only 5 texts.
    EXPECT_EQ(zelm.segmentScores.attributes["x"].size(), 6u);
    EXPECT_EQ(segmentTexts[0], "Segment Index: 0<br>Time: 0.04 seconds<br>ZELM: 4.12");
    EXPECT_EQ(segmentTexts[4], "Segment Index: 1<br>Time: 0.16 seconds<br>ZELM: 1.50");

    const ScorePlots psnr = makePSNRPlots({41.0632, 38.5}, {39.78}, std::nullopt, std::nullopt, 4, 2, 30.0);
    EXPECT_EQ(psnr.frameScores.attributes["text"][1], "Frame Index: 1<br>Time: 0.07 seconds<br>PSNR: 38.50");
    const ScorePlots withMse = makePSNRPlots({41.0632, 38.5, 37.0}, {39.78, 37.0}, std::vector<double>{0.0001234567, 0.5, 0.25},
                                             std::vector<double>{0.0002, 0.25}, 2, 2, 30.0);
    // When MSE is given, each text gains an MSE line with six decimals, so 0.0001234567 shows as
    // 0.000123. At 30 per second, frame 0 sits at 0.03 s.
    EXPECT_EQ(withMse.frameScores.attributes["text"][0],
              "Frame Index: 0<br>Time: 0.03 seconds<br>PSNR: 41.06<br>MSE: 0.000123");
    // Point 2 is frame 1 on the step line; point 3 would be the boundary and has no text.
    EXPECT_EQ(withMse.segmentScores.attributes["text"][2],
              "Segment Index: 1<br>Time: 0.07 seconds<br>PSNR: 37.00<br>MSE: 0.250000");
    EXPECT_EQ(withMse.segmentScores.attributes["text"].size(), 3u);
}

TEST(ScorePlots, TracesCarryTheirLookAndAxes) {
    const ScorePlots zelm = makeZELMPlots({4.0, 4.0}, {4.0}, 4, 2, 25.0);
    const json& frames = zelm.frameScores.attributes;
    EXPECT_EQ(frames["type"], "scatter");
    EXPECT_EQ(frames["name"], "Frame Scores");
    EXPECT_EQ(frames["legendgroup"], "ZELM");
    EXPECT_EQ(frames["hoverinfo"], "text");
    // Frame scores draw a solid spline, and segment scores a dotted line in a second colour.
    EXPECT_EQ(frames["line"], json::parse(R"j({"color":"rgb(71, 137, 203)","width":2,"shape":"spline"})j"));
    EXPECT_EQ(zelm.segmentScores.attributes["line"], json::parse(R"j({"color":"rgb(189, 216, 244)","width":2,"dash":"dot"})j"));
    EXPECT_EQ(zelm.frameScores.xAxis->number, 1);
    EXPECT_EQ(zelm.frameScores.xAxis->settings, json::parse(R"j({"title":{"text":"Time (s)"},"domain":[0,0.7]})j"));
    // Compared as dumped text, which also fixes the number forms such as 5.1 and 0.45.
    EXPECT_EQ(zelm.frameScores.yAxis->settings.dump(),
              R"j({"domain":[0.45,0.8],"gridcolor":"dimgray","range":[0,5.1],"showgrid":true,"title":{"text":"ZELM"}})j");
    const json& pie = zelm.distribution.attributes;
    EXPECT_EQ(pie["name"], "");
    EXPECT_EQ(pie["legendgroup"], "ZELM_PIE");
    // Both frames score 4.0, which falls in (3.5, 4.5], so the second band holds 2. Setting sort
    // to false keeps the bands in their fixed order instead of ordering them by size.
    EXPECT_EQ(pie["values"], json::parse("[0,2,0,0,0]"));
    EXPECT_EQ(pie["sort"], false);
    EXPECT_EQ(pie["domain"], json::parse(R"j({"x":[0.8,1],"y":[0.45,0.8]})j"));
    EXPECT_EQ(pie["title"]["text"], "<br>&nbsp;<br>Distribution of ZELM frame scores");
    EXPECT_EQ(pie["marker"]["colors"][4], "rgb(229, 72, 64)");

    const ScorePlots psnr = makePSNRPlots({30.0}, {30.0}, std::nullopt, std::nullopt, 4, 2, 25.0);
    EXPECT_EQ(psnr.frameScores.yAxis->number, 2);
    // Only the ZELM axis has a fixed range; the PSNR axis is left to scale to its data.
    EXPECT_FALSE(psnr.frameScores.yAxis->settings.contains("range"));
    EXPECT_EQ(psnr.frameScores.yAxis->settings["domain"], json::parse("[0.0,0.35]"));
    EXPECT_EQ(psnr.distribution.attributes["labels"][0], "Above 50");
    EXPECT_EQ(psnr.distribution.attributes["legendgroup"], "PSNR_PIE");
}

TEST(ScorePlots, ValuesThatAreNotFiniteBecomeTheStringNull) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const ScorePlots psnr = makePSNRPlots({nan, std::numeric_limits<double>::infinity(), 30.0}, {nan}, std::nullopt,
                                          std::nullopt, 4, 1, 25.0);
    // Non-finite values turn into the string null rather than a JSON null, so the y array keeps
    // its length. Finite values stay numbers, and the hover text still prints nan.
    EXPECT_EQ(psnr.frameScores.attributes["y"].dump(), R"j(["null","null",30.0])j");
    EXPECT_EQ(psnr.segmentScores.attributes["y"].dump(), R"j(["null","null","null"])j");
    EXPECT_EQ(psnr.frameScores.attributes["text"][0], "Frame Index: 0<br>Time: 0.04 seconds<br>PSNR: nan");
    // Infinity counts in the top band and 30 in the fourth; NaN is left out.
    EXPECT_EQ(psnr.distribution.attributes["values"], json::parse("[1,0,0,1,0]"));
}

TEST(ReportFigure, TraceCountsAndHeightsFollowTheMetricRows) {
    struct Case {
        std::vector<Metric> metrics;
        size_t traces;
        double height;
        double legendY;
        std::vector<std::string> legendGroups;  // of the traces after the four tables
    };
    // Each plotted metric adds frame, segment and pie traces after the four tables. MSE never gets
    // a row of its own. When ZELM and PSNR are both present, ZELM comes first whatever the given
    // order, the page grows from 1000 to 1400 high, and the legend moves up to 0.8.
    const Case cases[] = {
        {{Metric::zelm}, 7, 1000, 0.6, {"ZELM", "ZELM", "ZELM_PIE"}},
        {{Metric::zelm, Metric::mse}, 7, 1000, 0.6, {"ZELM", "ZELM", "ZELM_PIE"}},
        {{Metric::psnr, Metric::mse}, 7, 1000, 0.6, {"PSNR", "PSNR", "PSNR_PIE"}},
        {{Metric::psnr, Metric::mse, Metric::zelm},
         10, 1400, 0.8, {"ZELM", "ZELM", "ZELM_PIE", "PSNR", "PSNR", "PSNR_PIE"}},
    };
    for (const Case& c : cases) {
        const json figure = makeReportFigure(withMetrics(c.metrics)).toJson();
        ASSERT_EQ(figure["data"].size(), c.traces);
        EXPECT_EQ(figure["layout"]["height"], c.height);
        EXPECT_EQ(figure["layout"]["legend"]["y"], c.legendY);
        for (size_t t = 0; t < 4; ++t) EXPECT_EQ(figure["data"][t]["type"], "table");
        for (size_t t = 0; t < c.legendGroups.size(); ++t) {
            EXPECT_EQ(figure["data"][4 + t]["legendgroup"], c.legendGroups[t]);
        }
        // Two rows split the plot area into 0.45 to 0.8 and 0 to 0.35. A single row takes 0 to
        // 0.6, whichever axis number it uses.
        const bool both = c.traces == 10;
        if (figure["layout"].contains("yaxis1")) {
            EXPECT_EQ(figure["layout"]["yaxis1"]["domain"], both ? json::parse("[0.45,0.8]") : json::parse("[0.0,0.6]"));
            EXPECT_EQ(figure["data"][4]["xaxis"], "x1");
            EXPECT_EQ(figure["data"][4]["yaxis"], "y1");
        }
        if (figure["layout"].contains("yaxis2")) {
            EXPECT_EQ(figure["layout"]["yaxis2"]["domain"], both ? json::parse("[0.0,0.35]") : json::parse("[0.0,0.6]"));
            EXPECT_EQ(figure["data"][both ? 7 : 4]["yaxis"], "y2");
        }
        EXPECT_FALSE(figure["data"][6].contains("xaxis"));  // a pie has no axes
    }
    // MSE alone leaves no metric row to plot, so building the figure throws.
    EXPECT_THROW(makeReportFigure(withMetrics({Metric::mse})), VQError);
}

TEST(ReportFigure, LayoutAttributes) {
    const json figure = makeReportFigure(withMetrics({Metric::zelm})).toJson();
    const json& layout = figure["layout"];
    EXPECT_EQ(layout["title"], json::parse(R"j({"text":"Fidelane (ZELM)"})j"));
    EXPECT_EQ(layout["font"], json::parse(R"j({"color":"white"})j"));
    EXPECT_EQ(layout["paper_bgcolor"], "black");
    EXPECT_EQ(layout["plot_bgcolor"], "black");
    EXPECT_EQ(layout["autosize"], true);
    EXPECT_EQ(layout["grid"], json::parse(R"j({"rows":3,"columns":2,"pattern":"independent"})j"));
    EXPECT_EQ(layout["legend"], json::parse(R"j({"bgcolor":"rgba(0, 0, 0, 0.0)","tracegroupgap":215,"itemclick":false,
        "itemdoubleclick":false,"x":0.71,"y":0.6,"yanchor":"top"})j"));
    // No width is set and autosize is on, so the page width is not fixed. Frames and config stay
    // empty.
    EXPECT_FALSE(layout.contains("width"));
    EXPECT_EQ(figure["frames"].dump(), "[]");
    EXPECT_EQ(figure["config"].dump(), "{}");
}

TEST(ReportTables, RowsShowVideoParametersAndSettings) {
    StandardResults results = withMetrics({Metric::zelm});
    results.testFile = "/some/folder/test clip.mov";
    results.referenceFile = "ref.y4m";
    const ReportTables tables = makeReportTables(results, 1);
    EXPECT_EQ(tables.videoParametersTitle.attributes["cells"]["values"], json::parse(R"j(["Video Parameters"])j"));
    EXPECT_EQ(tables.videoParametersTitle.attributes["domain"], json::parse(R"j({"x":[0,0.7],"y":[0.95,1.0]})j"));
    EXPECT_EQ(tables.analysisSettingsTitle.attributes["domain"], json::parse(R"j({"x":[0.71,1.0],"y":[0.95,1.0]})j"));
    // Video names show only the last path component, and frame rates print with three decimals.
    EXPECT_EQ(tables.videoParametersTable.attributes["cells"]["values"], json::parse(R"j([
        ["Test Video","Test Resolution","Test Frame Rate","Reference Video","Reference Resolution","Reference Frame Rate"],
        ["test clip.mov","1920 x 1080","29.970","ref.y4m","3840 x 2160","60.000"]])j"));
    // While no analysis size is set, the settings show Not Specified for it.
    EXPECT_EQ(tables.analysisSettingsTable.attributes["cells"]["values"], json::parse(R"j([
        ["Version","Display Resolution","Viewing Distance","Temporal Pooling","Segment Duration","Analysis Resolution"],
        ["2.0.0","1920 x 1080","3.0 x Display Height","Harmonic Mean","6.0 seconds","Not Specified"]])j"));
    EXPECT_EQ(tables.analysisSettingsTable.attributes["columnwidth"], json::parse("[75,125]"));
    // An empty header of height 0 hides the header row. The count of five keys makes any extra
    // attribute fail.
    EXPECT_EQ(tables.videoParametersTable.attributes["header"], json::parse(R"j({"values":[""],"height":0})j"));
    EXPECT_EQ(tables.videoParametersTable.attributes.size(), 5u);  // type, domain, columnwidth, header, cells

    results.analysisSettings.analysisWidth = 1280;
    results.analysisSettings.analysisHeight = 720;
    results.analysisSettings.segmentDuration = 0.5;
    // With a typed analysis size and 2 instead of 1, the settings show the size and Not Applicable
    // for display resolution and viewing distance, and the tables move to a lower band.
    const ReportTables forced = makeReportTables(results, 2);
    EXPECT_EQ(forced.analysisSettingsTable.attributes["cells"]["values"][1], json::parse(R"j(
        ["2.0.0","Not Applicable","Not Applicable","Harmonic Mean","0.5 seconds","1280 x 720"])j"));
    EXPECT_EQ(forced.analysisSettingsTable.attributes["domain"]["y"], json::parse("[0.85,0.975]"));
    EXPECT_EQ(forced.analysisSettingsTitle.attributes["domain"]["y"], json::parse("[0.975,1.0]"));
}

TEST(ReportTables, FileNamesAreShownLiterally) {
    EXPECT_EQ(lastPathComponent("a/b/c.mov"), "c.mov");
    EXPECT_EQ(lastPathComponent("c.mov"), "c.mov");
    // A trailing separator is dropped before taking the last component, and a lone slash is kept
    // as it is.
    EXPECT_EQ(lastPathComponent("clips/"), "clips");
    EXPECT_EQ(lastPathComponent("/"), "/");
    StandardResults results = withMetrics({Metric::zelm});
    results.testFile = "x/<img src=x onerror=alert(1)>$x$&amp;.mov";
    const ReportTables tables = makeReportTables(results, 1);
    // Markup and dollar characters in names become entities, and text that already looks like an
    // entity is escaped again, so &amp; shows literally.
    EXPECT_EQ(tables.videoParametersTable.attributes["cells"]["values"][1][0],
              "&lt;img src=x onerror=alert(1)&gt;&#36;x&#36;&amp;amp;.mov");
}

TEST(ReportPage, FollowsTheTemplate) {
    StandardResults results = withMetrics({Metric::zelm, Metric::psnr});
    results.referenceFile = "a'</script><script>alert(1)</script>$x$&<b>\xE2\x80\xA8.mov";
    const PlotlyFigure figure = makeReportFigure(results);
    const std::string id = makePageId();
    // Page ids follow the random UUID form in upper-case hex, with version digit 4 and variant 8,
    // 9, A or B; two calls give different ids.
    EXPECT_TRUE(std::regex_match(id, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}")));
    EXPECT_NE(id, makePageId());
    const std::string page = reportPageHtml(figure, id);
    // The first script line hides the note once Plotly is defined, so the note stays visible only
    // when the library failed to load.
    const std::string head = "<!doctype html>\n<html>\n<head>\n  <meta charset='utf-8' />\n<title>Fidelane (ZELM)</title>\n"
                             "</head>\n<body>\n  <div id='" + id + "'></div>\n"
                             "<p id='offline-note'>This report needs network access to draw its charts: it loads "
                             "plotly.js and MathJax from the network. If this text stays, they could not be loaded.</p>\n"
                             "<script src='https://cdn.plot.ly/plotly-latest.min.js'></script>\n"
                             "<script src='https://cdnjs.cloudflare.com/ajax/libs/mathjax/2.7.5/MathJax.js?config=TeX-AMS-MML_SVG'></script>\n"
                             "<script>\n  document.getElementById('offline-note').hidden = typeof Plotly !== 'undefined'\n"
                             "  Plotly.react('" + id + "',\n    {";
    EXPECT_EQ(page.substr(0, head.size()), head);
    EXPECT_TRUE(page.ends_with("}\n  )\n</script>\n</body>\n</html>"));
    // The embedded JSON holds no markup character and no raw line separator, whatever the names.
    const size_t jsonStart = head.size() - 1;
    const std::string embedded = page.substr(jsonStart, page.size() - jsonStart - 33);
    // The figure JSON escapes markup characters and stays on one line, so no file name can end the
    // script element early.
    EXPECT_EQ(embedded.find_first_of("<>&\n"), std::string::npos);
    EXPECT_EQ(embedded.find("\xE2\x80\xA8"), std::string::npos);
    EXPECT_EQ(embeddedFigure(page), figure.toJson());
    EXPECT_EQ(page.find("</script><script>alert"), std::string::npos);
}

TEST(ReportPath, ReplacesTheFormatNameOrAppendsHtml) {
    struct Case {
        const char* results;
        ResultFormat format;
        const char* report;
    };
    // Every lower-case occurrence of the format's name is replaced, in folder names too:
    // csv_runs/out.csv becomes html_runs/out.html, and csvcsv becomes htmlhtml. With no
    // occurrence, as with upper case or the other format's name, .html is appended.
    const Case cases[] = {
        {"out.csv", ResultFormat::CSV, "out.html"},
        {"csv_runs/out.csv", ResultFormat::CSV, "html_runs/out.html"},
        {"ZELM_results_Date_2024-03-05_Time_07-08-09.json", ResultFormat::JSON,
         "ZELM_results_Date_2024-03-05_Time_07-08-09.html"},
        {"results.txt", ResultFormat::CSV, "results.txt.html"},
        {"results.CSV", ResultFormat::CSV, "results.CSV.html"},
        {"out.json", ResultFormat::CSV, "out.json.html"},
        {"csvcsv", ResultFormat::CSV, "htmlhtml"},
    };
    for (const Case& c : cases) EXPECT_EQ(reportPath(c.results, c.format), c.report) << c.results;
}

TEST(ReportFile, WritesAtomicallyAndReportsFailures) {
    TempDir dir;
    const StandardResults results = withMetrics({Metric::zelm});
    const std::string path = (dir / "report.html").string();
    // A 1 MiB file already sits at the path and must be replaced by the page.
    testsupport::writeFile(path, std::string(1 << 20, 'x'));
    writeVisualizationReport(results, path);
    const std::string first = readFile(path);
    EXPECT_TRUE(first.starts_with("<!doctype html>"));
    writeVisualizationReport(results, path);
    EXPECT_NE(readFile(path), first);  // a fresh page id
    // A single entry in the folder means a successful write leaves no temporary file.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);

    const std::string missing = (dir / "missing" / "report.html").string();
    try {
        writeVisualizationReport(results, missing);
        ADD_FAILURE() << "no error";
    } catch (const VQError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "Failed to write visualization report: " + missing + " (No such file or directory)");
    }
    EXPECT_FALSE(fs::exists(dir / "missing"));
    // A folder in the way: the page is not written and no temporary file stays behind.
    fs::create_directories(dir / "taken.html" / "inside");
    EXPECT_THROW(writeVisualizationReport(results, (dir / "taken.html").string()), VQError);
    // Exactly two entries remain: report.html and the taken.html folder itself.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
}

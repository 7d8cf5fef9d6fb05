// Opens reports in headless Chromium (tests/report/browser) and checks them from the page:
// no script errors, traces, axes, legend and table texts, and file names shown literally.
// Pages come from the report functions with made-up scores and from real standard and spatial
// runs of the binary, whose pages must also show the scores, hover texts and bands of their
// results files.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "report/ReportPage.h"
#include "report/ReportPageTables.h"
#include "report/ResultsReader.h"
#include "report/VisualizationReport.h"
#include "tests/report/ReportFixtures.h"
#include "tests/support/TestSupport.h"

using namespace reportfixtures;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// Folder of the node harness: check-report.mjs, plus node_modules holding the Plotly bundle.
const fs::path kHarness = fs::path(ZELM_TEST_SOURCE_DIR) / "report" / "browser";

// Artifacts (pages and the screenshot) stay in the build folder for a person to look at.
fs::path artifactFolder() {
    // With ZELM_TEST_TMP set, artifacts go in a report-browser folder beside that scratch folder,
    // in its parent; otherwise they go under the system temp folder. create_directories keeps an
    // existing folder and what is in it.
    const char* scratch = std::getenv("ZELM_TEST_TMP");
    const fs::path folder = (scratch ? fs::path(scratch).parent_path() : fs::temp_directory_path()) / "report-browser";
    fs::create_directories(folder);
    return folder;
}

std::string missingTool() {
    // Returns the first missing piece in this order: the Chromium binary, node as the shell finds
    // it on the PATH, then the harness's Plotly bundle. An empty string means all three are
    // present.
    if (access("/usr/bin/chromium", X_OK) != 0) return "/usr/bin/chromium";
    if (testsupport::runCommand({"sh", "-c", "command -v node"}).exitStatus != 0) return "node";
    if (!fs::exists(kHarness / "node_modules" / "plotly.js-dist-min" / "plotly.min.js")) return "the harness's node_modules";
    return {};
}

// Made-up results at 25 frames per second with 12 frames a segment. The segment count rounds up,
// so 150 frames make 13 segments and 40 frames make 4.
StandardResults results(std::vector<Metric> metrics, size_t frames) {
    StandardResults r = baseResults();
    r.framerate = 25.0;
    r.framesPerSegment = 12;
    const size_t segments = (frames + 11) / 12;
    for (Metric metric : metrics) {
        std::vector<double> frameScores(frames), segmentScores(segments);
        for (size_t i = 0; i < frames; ++i) {
            // wave runs from 0 to 1 with a period of 14π frames (about 44). ZELM scores span 1.2
            // to 4.9 and PSNR 18 to 58; any other metric spans 0 to 0.02, falling while the others
            // rise.
            const double wave = 0.5 + 0.5 * std::sin(static_cast<double>(i) / 7.0);
            frameScores[i] = metric == Metric::zelm ? 1.2 + 3.7 * wave : metric == Metric::psnr ? 18.0 + 40.0 * wave
                                                                                                 : 0.02 * (1.0 - wave);
        }
        // Each segment takes the score of its middle frame, clamped to the last frame. With 150
        // frames, segment 12 would read frame 150, so it reads 149.
        for (size_t s = 0; s < segments; ++s) segmentScores[s] = frameScores[std::min(frames - 1, s * 12 + 6)];
        r.scores.metrics.push_back(scores(metric, frameScores, segmentScores));
    }
    r.scores.numFrames = static_cast<int64_t>(frames);
    r.scores.numSegments = static_cast<int64_t>(segments);
    return r;
}

// Legend entries the harness must find when a ZELM plot is drawn; pages with both plots list
// ZELM's entries first.
const std::vector<std::string> kZelmLegend{"Frame Scores", "Segment Scores", "Excellent", "Good", "Fair", "Poor", "Bad"};
const std::vector<std::string> kPsnrLegend{"Frame Scores", "Segment Scores", "Above 50", "40 to 50",
                                           "30 to 40",     "20 to 30",       "Below 20"};

// Expected axis entry: its domain, plus its range when one is given.
json axis(std::vector<double> domain, std::optional<std::vector<double>> range = std::nullopt) {
    json a{{"domain", domain}};
    if (range) a["range"] = *range;
    return a;
}

// Runs the harness on the pages; each page passes or the run fails with the problems found.
void expectPagesPass(const fs::path& manifest, const json& pages) {
    // Writes {"pages": [...]} with an indent of 2 and runs the harness on it. The run must exit
    // with 0, and its output must report every page passed and none failed; both outputs are
    // printed when it does not.
    testsupport::writeFile(manifest, json{{"pages", pages}}.dump(2));
    const auto run = testsupport::runCommand({"node", (kHarness / "check-report.mjs").string(), manifest.string()});
    EXPECT_EQ(run.exitStatus, 0) << run.out << run.err;
    EXPECT_NE(run.out.find(std::to_string(pages.size()) + " passed, 0 failed"), std::string::npos) << run.out;
}

}  // namespace

// Under CI a missing tool fails the test, and FAIL returns before the skip is reached; elsewhere
// the test is skipped with the install hint.
#define SKIP_WITHOUT_BROWSER()                                                                            \
    if (const std::string missing = missingTool(); !missing.empty()) {                                    \
        if (std::getenv("CI")) FAIL() << "missing " << missing << ": run tests/report/browser/install.sh"; \
        GTEST_SKIP() << "missing " << missing << " (tests/report/browser/install.sh installs it)";         \
    }

TEST(BrowserReport, PagesDrawAsDesignedInChromium) {
    SKIP_WITHOUT_BROWSER();
    const fs::path folder = artifactFolder();
    json pages = json::array();
    // Writes the report page for r and queues its expectations with the page's path added.
    const auto addPage = [&](const std::string& name, const StandardResults& r, json expected) {
        const std::string path = (folder / (name + ".html")).string();
        writeVisualizationReport(r, path);
        expected["path"] = path;
        pages.push_back(std::move(expected));
    };

    // Texts that must appear among the table cells of each standard page.
    const json tableCells = {"Video Parameters", "Analysis Settings", "Test Video", "test.mp4", "29.970",
                             "Reference Video", "reference.mov", "3840 x 2160", "3.0 x Display Height",
                             "Harmonic Mean", "6.0 seconds", "Not Specified"};
    // 150 frames: seven traces on a 1000-pixel page, with the ZELM plot on the first axes and its
    // y range fixed to 0 to 5.1.
    addPage("zelm", results({Metric::zelm}, 150),
            {{"traces", 7},
             {"height", 1000},
             {"axes", {{"xaxis", axis({0, 0.7})}, {"yaxis", axis({0.0, 0.6}, std::vector<double>{0, 5.1})}}},
             {"legend", kZelmLegend},
             {"cells", tableCells},
             {"screenshot", (folder / "zelm-psnr-mse.png").string()}});
    // PSNR alone still uses the second axes, and without a fixed y range.
    addPage("psnr-mse", results({Metric::psnr, Metric::mse}, 40),
            {{"traces", 7},
             {"height", 1000},
             {"axes", {{"xaxis2", axis({0, 0.7})}, {"yaxis2", axis({0.0, 0.6})}}},
             {"legend", kPsnrLegend},
             {"cells", tableCells}});
    std::vector<std::string> bothLegends = kZelmLegend;
    bothLegends.insert(bothLegends.end(), kPsnrLegend.begin(), kPsnrLegend.end());
    // With three metrics the page grows to 1400 pixels and ten traces; ZELM sits in the upper band
    // 0.45 to 0.8 and PSNR in 0 to 0.35.
    addPage("zelm-psnr-mse", results({Metric::psnr, Metric::mse, Metric::zelm}, 300),
            {{"traces", 10},
             {"height", 1400},
             {"axes",
              {{"xaxis", axis({0, 0.7})},
               {"yaxis", axis({0.45, 0.8}, std::vector<double>{0, 5.1})},
               {"xaxis2", axis({0, 0.7})},
               {"yaxis2", axis({0.0, 0.35})}}},
             {"legend", bothLegends},
             {"cells", tableCells},
             {"screenshot", (folder / "zelm-psnr-mse.png").string()}});
    // Only the three-metric page keeps a screenshot, so the file checked after the harness run
    // comes from that page alone.
    pages[0].erase("screenshot");

    // Hostile names: the folders of the test path are dropped, the rest must show as typed.
    StandardResults hostile = results({Metric::zelm}, 30);
    // The last '/' falls inside the second '</script>', so the page must show 'script>$x$&<b>.mov'
    // literally. The reference name has no '/' and must show whole.
    hostile.testFile = "/tmp/x/a'</script><script>alert(1)</script>$x$&<b>.mov";
    hostile.referenceFile = "<img src=x onerror=alert(2)>$\\alpha$ &amp; <br>'\".mov";
    addPage("hostile", hostile,
            {{"traces", 7},
             {"height", 1000},
             {"axes", json::object()},
             {"legend", kZelmLegend},
             {"cells", {"script>$x$&<b>.mov", "<img src=x onerror=alert(2)>$\\alpha$ &amp; <br>'\".mov"}},
             {"screenshot", (folder / "hostile.png").string()}});

    // Control pages: markup and TeX that reach the page unescaped must be caught.
    PlotlyFigure texFigure = makeReportFigure(results({Metric::zelm}, 30));
    // Puts a TeX string into the first value cell of the second trace's table; the harness must
    // report a TeX rendering.
    texFigure.data[1].attributes["cells"]["values"][1][0] = "$x^2$";
    testsupport::writeFile(folder / "control-tex.html", reportPageHtml(texFigure, makePageId()));
    std::string injectedPage = reportPageHtml(makeReportFigure(results({Metric::zelm}, 30)), makePageId());
    // Adds markup right after '<body>' (6 characters). The harness must report the alert dialog,
    // the extra elements and the failed load of src=x.
    injectedPage.insert(injectedPage.find("<body>") + 6, "<b>x</b><img src=x onerror=alert(3)>");
    testsupport::writeFile(folder / "control-injected.html", injectedPage);
    // Each control page lists the problems the harness must find on it, so a check that never
    // fires makes the run fail.
    for (const auto& [name, problems] : {std::pair{"control-tex", json{"TeX renderings"}},
                                         std::pair{"control-injected", json{"dialog opened", "injected elements",
                                                                             "Failed to load resource"}}}) {
        pages.push_back({{"path", (folder / (std::string(name) + ".html")).string()},
                         {"traces", 7},
                         {"height", 1000},
                         {"axes", json::object()},
                         {"legend", kZelmLegend},
                         {"cells", json::array()},
                         {"expectProblems", problems}});
    }

    // Offline: the scripts cannot load, and the page must say in plain text why it stays empty.
    // The control page's note is empty, so a check that cannot fail would show here.
    const std::string offlinePage = reportPageHtml(makeReportFigure(results({Metric::zelm}, 30)), makePageId());
    testsupport::writeFile(folder / "offline.html", offlinePage);
    std::string silentPage = offlinePage;
    const std::string noteStart = "<p id='offline-note'>";
    // find returns npos when the note is missing, and adding the length wraps around; comparing
    // with npos + size catches that before the erase.
    const size_t note = silentPage.find(noteStart) + noteStart.size();
    ASSERT_NE(note, std::string::npos + noteStart.size());
    // Removes the note's text up to its closing </p>, leaving an empty paragraph.
    silentPage.erase(note, silentPage.find("</p>", note) - note);
    testsupport::writeFile(folder / "control-offline-silent.html", silentPage);
    for (const auto& [name, problems] : {std::pair{"offline", json::array()},
                                         std::pair{"control-offline-silent", json{"offline note not shown"}}}) {
        // Offline pages carry only the offline flag and the problems expected: none for the real
        // page, and the missing note for the control.
        pages.push_back({{"path", (folder / (std::string(name) + ".html")).string()},
                         {"offline", true},
                         {"expectProblems", problems}});
    }

    // Four report pages, two markup and TeX controls and two offline pages.
    ASSERT_EQ(pages.size(), 8u);
    expectPagesPass(folder / "manifest.json", pages);
    // The screenshot named by the three-metric page must exist once the harness has run.
    EXPECT_TRUE(fs::exists(folder / "zelm-psnr-mse.png"));
}

namespace {

// The input names of the real runs. The test path is typed exactly as the hostile name; as
// file names hold no "/", its "</" pieces are folders, and the table shows the last part.
const std::string kHostileTestPath = "a'</script><script>alert(1)</script>$x$&<b>.mov";
// What the table must show for the test path: only the part after its last '/'.
const std::string kHostileTestName = "script>$x$&<b>.mov";
// Contains no '/', so it stays a single file name and must show whole.
const std::string kHostileReferenceName = "<img src=x onerror=alert(2)>$\\alpha$ &amp; <br>'\"<script>alert(3).mp4";
constexpr size_t kFrames = 12;
constexpr double kFramerate = 10.0;
// Twelve frames at five a segment make three segments, the last holding two frames.
constexpr size_t kFramesPerSegment = 5;  // -sd 0.5 at 10 frames per second

// One run of the binary: the results file name, which also names the report page; the metrics
// after -m; extra options; and whether -far forces the analysis size, which changes the expected
// settings rows.
struct RealRun {
    std::string name;
    std::vector<std::string> metrics;
    std::vector<std::string> options;
    bool forcedSize = false;
};

// Formats with a fixed number of places, as the hover texts do; fixed(0.1, 2) gives "0.10".
std::string fixed(double value, int places) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", places, value);
    return text;
}

// The score tables and version a finished run wrote, from its CSV or JSON results file.
struct WrittenResults {
    ScoreTables scores;
    std::string version;
};

WrittenResults readWrittenResults(const fs::path& path) {
    WrittenResults written;
    const std::string text = testsupport::readFile(path);
    // In JSON results the version sits under settings, and frame and segment scores are keyed by
    // the metric's raw name. Precision is then set to the metric's default.
    if (path.extension() == ".json") {
        const json results = json::parse(text);
        written.version = results["settings"]["version"];
        for (const auto& [name, frames] : results["frames"].items()) {
            MetricScores m{*fromRawValue<Metric>(name), 0, frames.get<std::vector<double>>(),
                           results["segments"][name].get<std::vector<double>>()};
            m.precision = defaultPrecision(m.metric);
            written.scores.metrics.push_back(std::move(m));
        }
        return written;
    }
    // In CSV results the scores come from readResults and the version from the line starting with
    // 'Version: '.
    written.scores = readResults(path.string());
    if (const size_t line = text.find("\nVersion: "); line != std::string::npos) {
        // 10 is the length of "\nVersion: ". If no newline follows, the npos length makes substr
        // take the rest of the text.
        const size_t start = line + 10;
        written.version = text.substr(start, text.find('\n', start) - start);
    }
    return written;
}

// (frame, segment) of each point of a segment step line: a segment's score holds over its
// frames and the line rises or falls at the last frame of the segment before.
std::vector<std::pair<size_t, size_t>> stepPoints(size_t frames, size_t perSegment) {
    std::vector<std::pair<size_t, size_t>> points;
    for (size_t k = 0; k < frames; ++k) {
        // For 12 frames at 5 a segment the points are (0,0) to (4,0), then (4,1), (5,1) to (9,1),
        // then (9,2), (10,2) and (11,2): 14 points. Each extra point shares its x with the one
        // before it, so the line is vertical there.
        if (k > 0 && k % perSegment == 0) points.emplace_back(k - 1, k / perSegment);
        points.emplace_back(k, k / perSegment);
    }
    return points;
}

// Times count from the end of the first frame: frame 0 is at 0.1 s and frame 11 at 1.2 s.
double frameTime(size_t frame) { return static_cast<double>(frame + 1) / kFramerate; }

// Keeps empty parts, so 'a<br><br>b' gives a, an empty part and b. Text without the separator
// comes back as one part.
std::vector<std::string> split(const std::string& text, const std::string& separator) {
    std::vector<std::string> parts;
    for (size_t start = 0;;) {
        const size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end - start));
        if (end == std::string::npos) return parts;
        start = end + separator.size();
    }
}

// What the three traces of one metric plot must hold: the scores of the results file, their
// hover texts, the pie's bands; and the range the axes must cover.
void expectMetricPlot(json& page, const ScoreTables& scores, Metric metric, size_t firstTrace, int axisNumber) {
    // The checked metric must be in the results. PSNR hover texts also carry the MSE score, so the
    // MSE scores are looked up as well.
    const MetricScores& shown = *scores.find(metric);
    const MetricScores* mse = metric == Metric::psnr ? scores.find(Metric::mse) : nullptr;
    const std::string name = metric == Metric::zelm ? "ZELM" : "PSNR";
    // The first plot's axes have no suffix; the second plot's end in 2.
    const std::string axis = axisNumber == 1 ? "" : std::to_string(axisNumber);
    // Half a unit in the second place, plus slack for binary rounding of the values read back.
    const double tolerance = 0.005 + 1e-9;  // the results file rounds to two places

    json frameX = json::array(), frameTexts = json::array();
    for (size_t k = 0; k < kFrames; ++k) {
        frameX.push_back(frameTime(k));
        // Hover text of a frame point, for example "Frame Index: 0<br>Time: 0.10 seconds<br>ZELM:
        // 3.27", with a six-place MSE line added for PSNR.
        std::string text = "Frame Index: " + std::to_string(k) + "<br>Time: " + fixed(frameTime(k), 2) +
                           " seconds<br>" + name + ": " + fixed(shown.frameScores[k], 2);
        if (mse) text += "<br>MSE: " + fixed(mse->frameScores[k], 6);
        frameTexts.push_back(text);
    }
    json stepX = json::array(), stepY = json::array(), stepTexts = json::array();
    for (auto [frame, segment] : stepPoints(kFrames, kFramesPerSegment)) {
        stepX.push_back(frameTime(frame));
        stepY.push_back(shown.segmentScores.at(segment));
        std::string text = "Segment Index: " + std::to_string(segment) + "<br>Time: " + fixed(frameTime(frame), 2) +
                           " seconds<br>" + name + ": " + fixed(shown.segmentScores[segment], 2);
        if (mse) text += "<br>MSE: " + fixed(mse->segmentScores.at(segment), 6);
        // Only the first n points of the step line carry a text; the boundary points beyond get none.
        if (stepTexts.size() < kFrames) stepTexts.push_back(text);
    }
    // The harness checks the hover lines of the first and the last point that carries text.
    const auto hovers = [](const json& texts) {
        return json::array({{{"point", 0}, {"lines", split(texts.front(), "<br>")}},
                            {{"point", texts.size() - 1}, {"lines", split(texts.back(), "<br>")}}});
    };
    // Expected scatter trace: it lies on this plot's axes, x must match to within 1e-9, and y to
    // within the rounding of the results file.
    const auto line = [&](size_t index, const char* traceName, json x, json y, json texts) {
        return json{{"index", index},
                    {"type", "scatter"},
                    {"name", traceName},
                    {"xaxis", "x" + axis},
                    {"yaxis", "y" + axis},
                    {"x", std::move(x)},
                    {"y", std::move(y)},
                    {"tolerance", {{"x", 1e-9}, {"y", tolerance}}},
                    {"hover", hovers(texts)},
                    {"text", std::move(texts)}};
    };
    page["traceData"].push_back(line(firstTrace, "Frame Scores", frameX, shown.frameScores, frameTexts));
    page["traceData"].push_back(line(firstTrace + 1, "Segment Scores", stepX, stepY, stepTexts));

    // Band limits from top to bottom: a score above the first limit falls in band 0, and one at or
    // below the last falls in band 4.
    const std::vector<double> limits = metric == Metric::zelm ? std::vector<double>{4.5, 3.5, 2.5, 1.5}
                                                              : std::vector<double>{50.0, 40.0, 30.0, 20.0};
    json pie{{"index", firstTrace + 2},
             {"type", "pie"},
             {"labels", metric == Metric::zelm ? json{"Excellent", "Good", "Fair", "Poor", "Bad"}
                                               : json{"Above 50", "40 to 50", "30 to 40", "20 to 30", "Below 20"}},
             {"valuesSum", kFrames}};
    // Band counts follow from the rounded scores unless one of them sits on a band limit.
    std::vector<int> counts(5, 0);
    bool certain = true;
    for (double score : shown.frameScores) {
        size_t band = 0;
        while (band < 4 && score <= limits[band]) ++band;
        counts[band]++;
        // A score within the tolerance of any limit may have rounded across it in the results
        // file, which leaves its band uncertain.
        for (double limit : limits) certain = certain && std::abs(score - limit) > tolerance;
    }
    // When a band is uncertain, only the pie's value total of twelve is checked.
    if (certain) pie["values"] = counts;
    page["traceData"].push_back(pie);

    const auto [low, high] = std::minmax_element(shown.frameScores.begin(), shown.frameScores.end());
    // The x axis must span the first to the last frame time. Only PSNR's y axis must cover its
    // score range, because ZELM's range is fixed by the caller.
    page["axes"]["xaxis" + axis]["covers"] = {frameTime(0), frameTime(kFrames - 1)};
    if (metric == Metric::psnr) page["axes"]["yaxis" + axis]["covers"] = {*low, *high};
}

}  // namespace

TEST(BrowserReport, ReportsOfRealRunsShowTheirResultsInChromium) {
    SKIP_WITHOUT_BROWSER();
    const fs::path folder = artifactFolder();
    testsupport::TempDir inputs;
    // Inputs are a lossless 12-frame test-pattern reference, a heavily compressed MOV copy at the
    // hostile test path, and a byte copy of the reference under the hostile name.
    const std::string reference = (inputs / "reference.mp4").string();
    const std::string hostileTest = inputs.path().string() + "/" + kHostileTestPath;
    const std::string hostileReference = (inputs / kHostileReferenceName).string();
    testsupport::runFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=10,format=yuv420p", "-frames:v",
                            std::to_string(kFrames), "-c:v", "libx264", "-qp", "0", reference});
    // The '</' pieces of the hostile path are folders, which must exist before ffmpeg writes into
    // them.
    fs::create_directories(fs::path(hostileTest).parent_path());
    testsupport::runFfmpeg({"-i", reference, "-c:v", "libx264", "-crf", "40", "-f", "mov", hostileTest});
    fs::copy_file(reference, hostileReference);
    // An assertion inside a helper ends only the helper, so a fatal failure recorded there is
    // checked here before going on.
    ASSERT_FALSE(HasFatalFailure());

    const std::vector<RealRun> runs{
        {"real-zelm.csv", {"ZELM"}, {}},
        {"real-psnr-mse.json", {"PSNR", "MSE"}, {"-of", "json", "-tp", "HarmonicMean", "-far", "320x240"}, true},
        {"real-zelm-psnr-mse.csv", {"ZELM", "PSNR", "MSE"}, {}},
    };
    json pages = json::array();
    for (const RealRun& run : runs) {
        SCOPED_TRACE(run.name);
        const fs::path results = folder / run.name;
        const fs::path report = fs::path(results).replace_extension(".html");
        // Old outputs are removed so that the files read below come from this run.
        fs::remove(results);
        fs::remove(report);
        std::vector<std::string> arguments{"-t", hostileTest, "-r", hostileReference, "-o", results.string(),
                                           "-sd", "0.5", "-v", "-m"};
        arguments.insert(arguments.end(), run.metrics.begin(), run.metrics.end());
        arguments.insert(arguments.end(), run.options.begin(), run.options.end());
        const auto ran = testsupport::runZelm(arguments);
        ASSERT_EQ(ran.exitStatus, 0) << ran.out << ran.err;
        // The binary must print the report's path on a line of its own.
        ASSERT_NE(ran.out.find("\nVisualization report: " + report.string() + "\n"), std::string::npos) << ran.out;

        // The folders of the test path never reach the page, and nothing of the names is markup.
        const std::string html = testsupport::readFile(report);
        // Each of these pieces of the hostile names must never appear in the HTML as written.
        for (const char* raw : {"alert(1)", "<img", "<b>", "<br>", "<script>alert", "$x$", "$\\alpha$"}) {
            EXPECT_EQ(html.find(raw), std::string::npos) << raw;
        }

        const WrittenResults written = readWrittenResults(results);
        const bool zelm = written.scores.find(Metric::zelm) != nullptr;
        const bool psnr = written.scores.find(Metric::psnr) != nullptr;
        // Exactly the requested metrics, each with 12 frame scores and three segment scores.
        ASSERT_EQ(written.scores.metrics.size(), run.metrics.size());
        for (const MetricScores& m : written.scores.metrics) {
            ASSERT_EQ(m.frameScores.size(), kFrames);
            ASSERT_EQ(m.segmentScores.size(), 3u);
        }
        // A forced analysis size shows the display rows as Not Applicable; otherwise the table
        // shows 1920 x 1080 and 3.0 x Display Height.
        const std::vector<std::string> display = run.forcedSize
                                                     ? std::vector<std::string>{"Not Applicable", "Not Applicable"}
                                                     : std::vector<std::string>{"1920 x 1080", "3.0 x Display Height"};
        std::vector<std::string> legend;
        if (zelm) legend.insert(legend.end(), kZelmLegend.begin(), kZelmLegend.end());
        if (psnr) legend.insert(legend.end(), kPsnrLegend.begin(), kPsnrLegend.end());
        using Rows = std::vector<std::vector<std::string>>;
        json page{
            {"path", report.string()},
            {"traces", zelm && psnr ? 10 : 7},
            {"height", zelm && psnr ? 1400 : 1000},
            {"axes", json::object()},
            {"legend", legend},
            {"cells", json::array()},
            {"tables",
             std::vector<Rows>{
                 {{"Video Parameters"}},
                 {{"Test Video", kHostileTestName},
                  {"Test Resolution", "320 x 240"},
                  {"Test Frame Rate", "10.000"},
                  {"Reference Video", kHostileReferenceName},
                  {"Reference Resolution", "320 x 240"},
                  {"Reference Frame Rate", "10.000"}},
                 {{"Analysis Settings"}},
                 {{"Version", written.version},
                  {"Display Resolution", display[0]},
                  {"Viewing Distance", display[1]},
                  {"Temporal Pooling", run.forcedSize ? "Harmonic Mean" : "Arithmetic Mean"},
                  {"Segment Duration", "0.5 seconds"},
                  {"Analysis Resolution", run.forcedSize ? "320 x 240" : "Not Specified"}}}},
            {"traceData", json::array()},
        };
        // Plot bands come from the same layout function the report uses, for one plot or two.
        const DomainBand zelmBand = reportPageLayout(zelm && psnr ? 2 : 1).zelm;
        const DomainBand psnrBand = reportPageLayout(zelm && psnr ? 2 : 1).psnr;
        if (zelm) {
            // The first plot's traces begin at index 4; when ZELM is present, PSNR's three follow
            // at 7.
            expectMetricPlot(page, written.scores, Metric::zelm, 4, 1);
            page["axes"]["xaxis"]["domain"] = {0, 0.7};
            page["axes"]["yaxis"]["domain"] = {zelmBand.bottom, zelmBand.top};
            page["axes"]["yaxis"]["range"] = {0, 5.1};
        }
        if (psnr) {
            expectMetricPlot(page, written.scores, Metric::psnr, zelm ? 7 : 4, 2);
            page["axes"]["xaxis2"]["domain"] = {0, 0.7};
            page["axes"]["yaxis2"]["domain"] = {psnrBand.bottom, psnrBand.top};
        }
        // Only the three-metric page takes a screenshot.
        if (zelm && psnr) page["screenshot"] = (folder / "real-zelm-psnr-mse.png").string();
        pages.push_back(std::move(page));
    }
    // Removing the old screenshot first means the signature check below reads a file written by
    // this run.
    fs::remove(folder / "real-zelm-psnr-mse.png");
    expectPagesPass(folder / "real-manifest.json", pages);
    const std::string png = testsupport::readFile(folder / "real-zelm-psnr-mse.png");
    // The first 8 bytes must be the standard PNG file signature.
    EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
}

TEST(BrowserReport, SpatialReportsOfRealRunsShowTheirResultsInChromium) {
    SKIP_WITHOUT_BROWSER();
    const fs::path folder = artifactFolder();
    testsupport::TempDir inputs;
    // Writes a lossless 12-frame reference of the given size and a heavily compressed MOV copy as
    // the test, creating the test's folders first.
    const auto makePair = [&](const std::string& size, const std::string& test, const std::string& reference) {
        testsupport::runFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=" + size + ":rate=10,format=yuv420p",
                                "-frames:v", std::to_string(kFrames), "-c:v", "libx264", "-qp", "0", reference});
        fs::create_directories(fs::path(test).parent_path());
        testsupport::runFfmpeg({"-i", reference, "-c:v", "libx264", "-crf", "40", "-f", "mov", test});
    };
    // The stereo pair reuses the hostile names at 768 by 384, whose two side-by-side halves are
    // each 384 by 384.
    const std::string stereoTest = inputs.path().string() + "/" + kHostileTestPath;
    const std::string stereoReference = (inputs / kHostileReferenceName).string();
    makePair("768x384", stereoTest, stereoReference);
    const std::string equiTest = (inputs / "equi-test.mov").string();
    const std::string equiReference = (inputs / "equi-reference.mp4").string();
    makePair("720x360", equiTest, equiReference);
    ASSERT_FALSE(HasFatalFailure());

    using Rows = std::vector<std::vector<std::string>>;
    struct SpatialRun {
        std::string name;
        std::vector<std::string> arguments;
        Rows videoRows;
        Rows settingsRows;
    };
    // Each run lists its input arguments and the table rows its page must show; only the
    // equirectangular run forces an analysis size and harmonic pooling.
    const std::vector<SpatialRun> runs{
        {"spatial-stereo.json",
         {"-t", stereoTest, "-r", stereoReference, "-tfp", "SideBySide", "-rfp", "SideBySide"},
         {{"Test Video", kHostileTestName},
          {"Test Resolution", "768 x 384"},
          {"Test Frame Rate", "10.000"},
          {"Test Frame-Packing", "Side By Side"},
          {"Reference Video", kHostileReferenceName},
          {"Reference Resolution", "768 x 384"},
          {"Reference Frame Rate", "10.000"},
          {"Reference Frame-Packing", "Side By Side"}},
         {{"Viewing Distance", "2.5 x Display Height"},
          {"Temporal Pooling", "Arithmetic Mean"},
          {"Segment Duration", "0.5 seconds"},
          {"Analysis Resolution", "Not Specified"},
          {"Projection", "Rectilinear"}}},
        {"spatial-equirectangular.json",
         {"-t", equiTest, "-r", equiReference, "-p", "Equirectangular", "-far", "720x360", "-tp", "HarmonicMean"},
         {{"Test Video", "equi-test.mov"},
          {"Test Resolution", "720 x 360"},
          {"Test Frame Rate", "10.000"},
          {"Test Frame-Packing", "Not Applicable"},
          {"Reference Video", "equi-reference.mp4"},
          {"Reference Resolution", "720 x 360"},
          {"Reference Frame Rate", "10.000"},
          {"Reference Frame-Packing", "Not Applicable"}},
         {{"Viewing Distance", "Not Applicable"},
          {"Temporal Pooling", "Harmonic Mean"},
          {"Segment Duration", "0.5 seconds"},
          {"Analysis Resolution", "720 x 360"},
          {"Projection", "Equirectangular"}}},
    };
    json pages = json::array();
    for (const SpatialRun& run : runs) {
        SCOPED_TRACE(run.name);
        const fs::path results = folder / run.name;
        const fs::path report = fs::path(results).replace_extension(".html");
        fs::remove(results);
        fs::remove(report);
        // Uses the spatial command with JSON results and 0.5 s segments, then adds the run's own
        // inputs and options.
        std::vector<std::string> arguments{"spatial", "-o", results.string(), "-of", "json", "-sd", "0.5", "-v"};
        arguments.insert(arguments.end(), run.arguments.begin(), run.arguments.end());
        const auto ran = testsupport::runZelm(arguments);
        ASSERT_EQ(ran.exitStatus, 0) << ran.out << ran.err;
        ASSERT_NE(ran.out.find("\nVisualization report: " + report.string() + "\n"), std::string::npos) << ran.out;

        const std::string html = testsupport::readFile(report);
        for (const char* raw : {"alert(1)", "<img", "<b>", "<br>", "<script>alert", "$x$", "$\\alpha$"}) {
            EXPECT_EQ(html.find(raw), std::string::npos) << raw;
        }
        const WrittenResults written = readWrittenResults(results);
        ASSERT_EQ(written.scores.metrics.size(), 1u);
        ASSERT_EQ(written.scores.metrics[0].frameScores.size(), kFrames);
        ASSERT_EQ(written.scores.metrics[0].segmentScores.size(), 3u);
        // The version read from the results file leads the settings table, ahead of the run's own
        // rows.
        Rows settingsRows{{"Version", written.version}};
        settingsRows.insert(settingsRows.end(), run.settingsRows.begin(), run.settingsRows.end());
        json page{
            {"path", report.string()},
            {"traces", 7},
            {"height", 1000},
            {"axes", json::object()},
            {"legend", kZelmLegend},
            {"cells", json::array()},
            {"tables", std::vector<Rows>{{{"Video Parameters"}}, run.videoRows, {{"Analysis Settings"}}, settingsRows}},
            {"traceData", json::array()},
        };
        // Spatial pages hold one ZELM plot, so they use the one-plot layout band.
        const DomainBand band = reportPageLayout(1).zelm;
        expectMetricPlot(page, written.scores, Metric::zelm, 4, 1);
        page["axes"]["xaxis"]["domain"] = {0, 0.7};
        page["axes"]["yaxis"]["domain"] = {band.bottom, band.top};
        page["axes"]["yaxis"]["range"] = {0, 5.1};
        pages.push_back(std::move(page));
    }
    // Only the stereo page takes a screenshot.
    pages[0]["screenshot"] = (folder / "spatial-stereo.png").string();
    expectPagesPass(folder / "spatial-manifest.json", pages);
}

// Opens reports in headless Chromium (tests/report/browser) and checks them from the page:
// no script errors, traces, axes, legend and table texts, and file names shown literally.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "report/ReportPage.h"
#include "report/VisualizationReport.h"
#include "tests/report/ReportFixtures.h"
#include "tests/support/TestSupport.h"

using namespace reportfixtures;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

const fs::path kHarness = fs::path(ZELM_TEST_SOURCE_DIR) / "report" / "browser";

// Artifacts (pages and the screenshot) stay in the build folder for a person to look at.
fs::path artifactFolder() {
    const char* scratch = std::getenv("ZELM_TEST_TMP");
    const fs::path folder = (scratch ? fs::path(scratch).parent_path() : fs::temp_directory_path()) / "report-browser";
    fs::create_directories(folder);
    return folder;
}

std::string missingTool() {
    if (access("/usr/bin/chromium", X_OK) != 0) return "/usr/bin/chromium";
    if (testsupport::runCommand({"sh", "-c", "command -v node"}).exitStatus != 0) return "node";
    if (!fs::exists(kHarness / "node_modules" / "plotly.js-dist-min" / "plotly.min.js")) return "the harness's node_modules";
    return {};
}

StandardResults results(std::vector<Metric> metrics, size_t frames) {
    StandardResults r = baseResults();
    r.framerate = 25.0;
    r.framesPerSegment = 12;
    const size_t segments = (frames + 11) / 12;
    for (Metric metric : metrics) {
        std::vector<double> frameScores(frames), segmentScores(segments);
        for (size_t i = 0; i < frames; ++i) {
            const double wave = 0.5 + 0.5 * std::sin(static_cast<double>(i) / 7.0);
            frameScores[i] = metric == Metric::zelm ? 1.2 + 3.7 * wave : metric == Metric::psnr ? 18.0 + 40.0 * wave
                                                                                                 : 0.02 * (1.0 - wave);
        }
        for (size_t s = 0; s < segments; ++s) segmentScores[s] = frameScores[std::min(frames - 1, s * 12 + 6)];
        r.scores.metrics.push_back(scores(metric, frameScores, segmentScores));
    }
    r.scores.numFrames = static_cast<int64_t>(frames);
    r.scores.numSegments = static_cast<int64_t>(segments);
    return r;
}

const std::vector<std::string> kZelmLegend{"Frame Scores", "Segment Scores", "Excellent", "Good", "Fair", "Poor", "Bad"};
const std::vector<std::string> kPsnrLegend{"Frame Scores", "Segment Scores", "Above 50", "40 to 50",
                                           "30 to 40",     "20 to 30",       "Below 20"};

json axis(std::vector<double> domain, std::optional<std::vector<double>> range = std::nullopt) {
    json a{{"domain", domain}};
    if (range) a["range"] = *range;
    return a;
}

}  // namespace

TEST(BrowserReport, PagesDrawAsDesignedInChromium) {
    if (const std::string missing = missingTool(); !missing.empty()) {
        if (std::getenv("CI")) FAIL() << "missing " << missing << ": run tests/report/browser/install.sh";
        GTEST_SKIP() << "missing " << missing << " (tests/report/browser/install.sh installs it)";
    }
    const fs::path folder = artifactFolder();
    json pages = json::array();
    const auto addPage = [&](const std::string& name, const StandardResults& r, json expected) {
        const std::string path = (folder / (name + ".html")).string();
        writeVisualizationReport(r, path);
        expected["path"] = path;
        pages.push_back(std::move(expected));
    };

    const json tableCells = {"Video Parameters", "Analysis Settings", "Test Video", "test.mp4", "29.970",
                             "Reference Video", "reference.mov", "3840 x 2160", "3.0 x Display Height",
                             "Harmonic Mean", "6.0 seconds", "Not Specified"};
    addPage("zelm", results({Metric::zelm}, 150),
            {{"traces", 7},
             {"height", 1000},
             {"axes", {{"xaxis", axis({0, 0.7})}, {"yaxis", axis({0.0, 0.6}, std::vector<double>{0, 5.1})}}},
             {"legend", kZelmLegend},
             {"cells", tableCells},
             {"screenshot", (folder / "zelm-psnr-mse.png").string()}});
    addPage("psnr-mse", results({Metric::psnr, Metric::mse}, 40),
            {{"traces", 7},
             {"height", 1000},
             {"axes", {{"xaxis2", axis({0, 0.7})}, {"yaxis2", axis({0.0, 0.6})}}},
             {"legend", kPsnrLegend},
             {"cells", tableCells}});
    std::vector<std::string> bothLegends = kZelmLegend;
    bothLegends.insert(bothLegends.end(), kPsnrLegend.begin(), kPsnrLegend.end());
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
    pages[0].erase("screenshot");

    // Hostile names: the folders of the test path are dropped, the rest must show as typed.
    StandardResults hostile = results({Metric::zelm}, 30);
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
    texFigure.data[1].attributes["cells"]["values"][1][0] = "$x^2$";
    testsupport::writeFile(folder / "control-tex.html", reportPageHtml(texFigure, makePageId()));
    std::string injectedPage = reportPageHtml(makeReportFigure(results({Metric::zelm}, 30)), makePageId());
    injectedPage.insert(injectedPage.find("<body>") + 6, "<b>x</b><img src=x onerror=alert(3)>");
    testsupport::writeFile(folder / "control-injected.html", injectedPage);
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

    const fs::path manifest = folder / "manifest.json";
    testsupport::writeFile(manifest, json{{"pages", pages}}.dump(2));
    const auto run = testsupport::runCommand({"node", (kHarness / "check-report.mjs").string(), manifest.string()});
    EXPECT_EQ(run.exitStatus, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("6 passed, 0 failed"), std::string::npos) << run.out;
    EXPECT_TRUE(fs::exists(folder / "zelm-psnr-mse.png"));
}

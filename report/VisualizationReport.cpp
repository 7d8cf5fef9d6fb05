/*
 * Builds the standard analysis's Plotly report figure, stages or writes it as an HTML page, and
 * derives the page's path from the results file's path. makeReportFigure makes one plot row for
 * each of ZELM and PSNR that was analysed. assembleReportFigure puts those rows after the four
 * table traces, in a page layout chosen by the row count. writeReportPage stages the page and then
 * commits it, while stageReportPage stops before the commit. Both turn a FileWriteError into a
 * VQError through failReportPage.
 */
#include "report/VisualizationReport.h"

#include "base/VQError.h"
#include "report/ReportPage.h"
#include "report/ReportPageTables.h"

std::string reportPath(const std::string& resultsPath, ResultFormat format) {
    std::string name(rawValue(format));
    // Each character is moved by the distance from 'A' to 'a', which turns an upper-case letter
    // into its lower-case one.
    for (char& c : name) c = static_cast<char>(c - 'A' + 'a');
    std::string path;
    size_t start = 0;
    // The search resumes just after each match, so matches never overlap. For a name "csv" and the
    // path "a.csv.csv", both matches are replaced, giving "a.html.html".
    for (size_t found; (found = resultsPath.find(name, start)) != std::string::npos; start = found + name.size()) {
        path.append(resultsPath, start, found - start);
        path += "html";
    }
    path.append(resultsPath, start, std::string::npos);
    // An unchanged path means no match was found. For example, "out.txt" becomes "out.txt.html"
    // rather than staying "out.txt".
    if (path == resultsPath) path += ".html";
    return path;
}

int metricPlotCount(const ScoreTables& scores) {
    // MSE adds no row; it only adds traces to the PSNR row.
    return (scores.find(Metric::zelm) ? 1 : 0) + (scores.find(Metric::psnr) ? 1 : 0);
}

PlotlyFigure makeReportFigure(const StandardResults& results) {
    const int rows = metricPlotCount(results.scores);
    // With neither ZELM nor PSNR among the metrics there is no plot row, so the report is refused.
    if (rows == 0) throw VQError("Visualization report is not supported for MSE");
    std::vector<ScorePlots> plotRows;
    if (const MetricScores* zelm = results.scores.find(Metric::zelm)) {
        plotRows.push_back(
            makeZELMPlots(zelm->frameScores, zelm->segmentScores, results.framesPerSegment, rows, results.framerate));
    }
    if (const MetricScores* psnr = results.scores.find(Metric::psnr)) {
        // MSE scores, when present, are copied into these optionals and drawn with the PSNR row.
        // Without MSE, both optionals stay empty.
        std::optional<std::vector<double>> mseFrames, mseSegments;
        if (const MetricScores* mse = results.scores.find(Metric::mse)) {
            mseFrames = mse->frameScores;
            mseSegments = mse->segmentScores;
        }
        plotRows.push_back(makePSNRPlots(psnr->frameScores, psnr->segmentScores, mseFrames, mseSegments,
                                         results.framesPerSegment, rows, results.framerate));
    }
    // The tables get the same row count as each plot row.
    return assembleReportFigure(makeReportTables(results, rows), std::move(plotRows));
}

PlotlyFigure assembleReportFigure(const ReportTables& tables, std::vector<ScorePlots> plotRows) {
    // The layout is chosen by the number of rows actually pushed, 1 or 2.
    const ReportPageLayout& page = reportPageLayout(static_cast<int>(plotRows.size()));
    PlotlyFigure figure;
    figure.data = {tables.videoParametersTitle, tables.videoParametersTable, tables.analysisSettingsTitle,
                   tables.analysisSettingsTable};
    // Each row adds three traces, in this fixed order, after the four table traces. Two rows
    // therefore give 4 + 6 = 10 traces.
    for (ScorePlots& plots : plotRows) {
        figure.data.push_back(std::move(plots.frameScores));
        figure.data.push_back(std::move(plots.segmentScores));
        figure.data.push_back(std::move(plots.distribution));
    }
    figure.layout = {
        {"title", {{"text", "Fidelane (ZELM)"}}},
        {"font", {{"color", "white"}}},
        {"autosize", true},
        {"height", page.height},
        {"paper_bgcolor", "black"},
        {"plot_bgcolor", "black"},
        {"showlegend", true},
        {"grid", {{"rows", 3}, {"columns", 2}, {"pattern", "independent"}}},
        {"legend",
         {{"bgcolor", "rgba(0, 0, 0, 0.0)"},
          {"tracegroupgap", 215},
          {"itemclick", false},
          {"itemdoubleclick", false},
          {"x", 0.71},
          {"y", page.legendTop},
          {"yanchor", "top"}}},
    };
    return figure;
}

void writeReportPage(const PlotlyFigure& figure, const std::string& path) {
    // stageReportPage already turns its own FileWriteError into a VQError, so this catch only
    // meets failures of the commit.
    StagedFile page = stageReportPage(figure, path);
    try {
        page.commit();
    } catch (const FileWriteError& error) {
        failReportPage(path, error);
    }
}

StagedFile stageReportPage(const PlotlyFigure& figure, const std::string& path) {
    try {
        return StagedFile(path, reportPageHtml(figure, makePageId()));
    } catch (const FileWriteError& error) {
        failReportPage(path, error);
    }
}

void failReportPage(const std::string& path, const FileWriteError& error) {
    // The message tells a failed rename into place apart from a failed write, and it carries the
    // path and the original error text.
    const char* prefix = error.step() == FileWriteError::Step::Rename
                             ? "Failed to rename visualization report into place: "
                             : "Failed to write visualization report: ";
    throw VQError(prefix + path + " (" + error.what() + ")");
}

void writeVisualizationReport(const StandardResults& results, const std::string& path) {
    writeReportPage(makeReportFigure(results), path);
}

StagedFile stageVisualizationReport(const StandardResults& results, const std::string& path) {
    return stageReportPage(makeReportFigure(results), path);
}

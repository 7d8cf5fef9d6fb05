/*
 * Builds the spatial analysis's report page from its ZELM scores only. It makes one ZELM plot row,
 * joins it with the spatial tables on the standard report's page, and then writes or stages that
 * page through the standard report's page functions.
 */
#include "report/SpatialVisualizationReport.h"

#include "base/VQError.h"
#include "report/SpatialReportTables.h"
#include "report/VisualizationReport.h"

PlotlyFigure makeSpatialReportFigure(const SpatialResults& results) {
    const MetricScores* zelm = results.scores.find(Metric::zelm);
    // A run without ZELM scores has no plot row to show, so no figure is built.
    if (!zelm) throw VQError("No ZELM scores to show");
    constexpr int rows = 1;
    std::vector<ScorePlots> plotRows;
    plotRows.push_back(
        makeZELMPlots(zelm->frameScores, zelm->segmentScores, results.framesPerSegment, rows, results.framerate));
    return assembleReportFigure(makeSpatialReportTables(results, rows), std::move(plotRows));
}

void writeSpatialVisualizationReport(const SpatialResults& results, const std::string& path) {
    writeReportPage(makeSpatialReportFigure(results), path);
}

StagedFile stageSpatialVisualizationReport(const SpatialResults& results, const std::string& path) {
    return stageReportPage(makeSpatialReportFigure(results), path);
}

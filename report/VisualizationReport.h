#pragma once
// The visualization report of a standard analysis: parameter tables, ZELM and PSNR plots.
#include <string>

#include "report/AtomicFile.h"
#include "report/PlotlyFigure.h"
#include "report/ReportTables.h"
#include "report/ScorePlots.h"
#include "report/StandardResults.h"

// The report beside the results file: every occurrence of the format's name in lower case
// replaced by "html"; when the path holds no such occurrence, ".html" is appended so that the
// report never replaces the results file.
std::string reportPath(const std::string& resultsPath, ResultFormat format);

// 2 when both ZELM and PSNR were analysed, 1 when one of them was, 0 when neither (no report).
int metricPlotCount(const ScoreTables& scores);

// The page figure: tables, then the ZELM traces, then the PSNR traces.
PlotlyFigure makeReportFigure(const StandardResults& results);

// The figure of any report: the four table traces, then the traces of each metric plot row in
// order, in the page layout for that many rows (1 or 2).
PlotlyFigure assembleReportFigure(const ReportTables& tables, std::vector<ScorePlots> plotRows);

// Writes the page of a figure to exactly the path, replacing any file there; prints nothing.
// A page that cannot be written throws VQError, and no partly written page is left. Every
// report is written through here, or staged through stageReportPage.
void writeReportPage(const PlotlyFigure& figure, const std::string& path);

// The page staged at the path and not yet in place (StagedFile); a failure to stage it is
// thrown as writeReportPage does.
StagedFile stageReportPage(const PlotlyFigure& figure, const std::string& path);

// Throws the failure of the report at the path as a VQError, as writeReportPage does.
[[noreturn]] void failReportPage(const std::string& path, const FileWriteError& error);

// The standard report by writeReportPage, or staged. Needs ZELM or PSNR among the metrics,
// each with at least one frame and one segment score.
void writeVisualizationReport(const StandardResults& results, const std::string& path);
StagedFile stageVisualizationReport(const StandardResults& results, const std::string& path);

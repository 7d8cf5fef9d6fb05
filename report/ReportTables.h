#pragma once
// The tables at the top of the report: "Video Parameters" on the left and "Analysis
// Settings" on the right, each a one-cell title table above a two-column parameter table.
#include <string>
#include <utility>
#include <vector>

#include "report/PlotlyFigure.h"
#include "report/StandardResults.h"

struct ReportTables {
    PlotlyTrace videoParametersTitle;
    PlotlyTrace videoParametersTable;
    PlotlyTrace analysisSettingsTitle;
    PlotlyTrace analysisSettingsTable;
};

ReportTables makeReportTables(const StandardResults& results, int metricPlotCount);

// (label, value) rows of one parameter table, top to bottom.
using ReportTableRows = std::vector<std::pair<std::string, std::string>>;

// The four traces of the two tables from their rows, placed by the page tables for
// metricPlotCount; every report builds its tables this way.
ReportTables makeReportTablesFromRows(const ReportTableRows& videoRows, const ReportTableRows& settingsRows,
                                      int metricPlotCount);

// "1920 x 1080".
std::string resolutionText(int64_t width, int64_t height);

// The file name without its folders ("clips/a.mov" -> "a.mov", "clips/" -> "clips").
std::string lastPathComponent(const std::string& path);

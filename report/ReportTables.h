#pragma once
// The tables at the top of the report: "Video Parameters" on the left and "Analysis
// Settings" on the right, each a one-cell title table above a two-column parameter table.
#include <string>

#include "report/PlotlyFigure.h"
#include "report/StandardResults.h"

struct ReportTables {
    PlotlyTrace videoParametersTitle;
    PlotlyTrace videoParametersTable;
    PlotlyTrace analysisSettingsTitle;
    PlotlyTrace analysisSettingsTable;
};

ReportTables makeReportTables(const StandardResults& results, int metricPlotCount);

// The file name without its folders ("clips/a.mov" -> "a.mov", "clips/" -> "clips").
std::string lastPathComponent(const std::string& path);

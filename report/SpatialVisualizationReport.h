#pragma once
// The visualization report of a spatial analysis: the spatial tables and the plots of the
// overall ZELM scores, on the standard report's page.
#include <string>

#include "report/AtomicFile.h"
#include "report/PlotlyFigure.h"
#include "report/SpatialResults.h"

PlotlyFigure makeSpatialReportFigure(const SpatialResults& results);

// Writes the page as writeReportPage does, or stages it as stageReportPage does. Needs at
// least one frame and one segment score.
void writeSpatialVisualizationReport(const SpatialResults& results, const std::string& path);
StagedFile stageSpatialVisualizationReport(const SpatialResults& results, const std::string& path);

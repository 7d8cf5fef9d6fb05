#pragma once
// The tables at the top of the spatial report: the input rows follow the analysis mode and
// show frame packings; the settings show the projection instead of a display size.
#include "report/ReportTables.h"
#include "report/SpatialResults.h"

ReportTables makeSpatialReportTables(const SpatialResults& results, int metricPlotCount);

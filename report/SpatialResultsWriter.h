#pragma once
// The results file of the spatial analysis (CSV or JSON) and its segment summary lines.
#include <iosfwd>
#include <string>

#include "report/SpatialResults.h"

// The two documents, byte for byte as written to the file.
std::string spatialResultsCsv(const SpatialResults& results);
std::string spatialResultsJson(const SpatialResults& results);
// The one of the format.
std::string spatialResultsDocument(const SpatialResults& results, ResultFormat format);

// Writes the results file at the path (replacing any file there), then prints the segment
// summary ("Segment[0]: ZELM: 4.57") to `out`. Failures are logged and thrown as VQError;
// nothing is printed then.
void writeSpatialResults(const SpatialResults& results, const std::string& path, ResultFormat format,
                         std::ostream& out);

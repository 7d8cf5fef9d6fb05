#pragma once
// The results file of the standard analysis (CSV or JSON) and the segment summary lines.
#include <cstdint>
#include <iosfwd>
#include <string>

#include "report/ResultsDocumentText.h"
#include "report/StandardResults.h"

WrittenFrameRange writtenFrameRange(const StandardResults& results);

// The two documents, byte for byte as written to the file.
std::string standardResultsCsv(const StandardResults& results);
std::string standardResultsJson(const StandardResults& results);
// The one of the format.
std::string standardResultsDocument(const StandardResults& results, ResultFormat format);

// Writes the results file at the path (replacing any file there), then prints the segment
// summary to `out`. Failures are logged and thrown as VQError; nothing is printed then.
void writeResults(const StandardResults& results, const std::string& path, ResultFormat format, std::ostream& out);
void writeResults(const StandardResults& results, const std::string& path, ResultFormat format);

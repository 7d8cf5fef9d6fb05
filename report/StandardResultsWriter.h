#pragma once
// The results file of the standard analysis (CSV or JSON) and the segment summary lines.
#include <cstdint>
#include <iosfwd>
#include <string>

#include "report/StandardResults.h"

// The frame numbers that a results file states: the typed start frames and, for the ends, the
// start plus the number of frames both inputs delivered.
struct WrittenFrameRange {
    uint64_t testStart = 0;
    uint64_t testEnd = 0;
    uint64_t referenceStart = 0;
    uint64_t referenceEnd = 0;
};

WrittenFrameRange writtenFrameRange(const StandardResults& results);

// The two documents, byte for byte as written to the file.
std::string standardResultsCsv(const StandardResults& results);
std::string standardResultsJson(const StandardResults& results);

// An empty line, then one line per segment: "Segment[0]: ZELM: 4.57, PSNR: 38.21".
std::string segmentSummary(const ScoreTables& scores);

// Writes the results file at the path (replacing any file there), then prints the segment
// summary to `out`. Failures are logged and thrown as VQError; nothing is printed then.
void writeResults(const StandardResults& results, const std::string& path, ResultFormat format, std::ostream& out);
void writeResults(const StandardResults& results, const std::string& path, ResultFormat format);

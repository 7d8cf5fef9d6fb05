#pragma once
// The pieces that the standard and the spatial results documents share: the frame numbers
// they state, the CSV score tables, the JSON score arrays, the segment summary, and the
// writing of a finished document.
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>

#include "report/ResultsJson.h"
#include "report/StandardResults.h"

// Starts the first line of every results file; the tool name follows.
inline constexpr const char* kResultsBanner = "Fidelane (ZELM) - ";

// The frame numbers that a results file states: the typed start frames and, for the ends, the
// start plus the number of frames both inputs delivered.
struct WrittenFrameRange {
    uint64_t testStart = 0;
    uint64_t testEnd = 0;
    uint64_t referenceStart = 0;
    uint64_t referenceEnd = 0;
};

// From the four frame options as typed; needs at least one analysed frame (else logged and
// thrown as VQError).
WrittenFrameRange writtenFrameRange(std::optional<uint64_t> testStart, std::optional<uint64_t> testEnd,
                                    std::optional<uint64_t> referenceStart, std::optional<uint64_t> referenceEnd,
                                    int64_t numFrames);

// "Test Start Frame: " ... "Reference End Frame: ", one line each.
void appendFrameRangeLines(std::string& csv, const WrittenFrameRange& range);
// "test_start_frame" ... "reference_end_frame".
void addFrameRangeMembers(ResultsJson::Object& settings, const WrittenFrameRange& range);

// A header line of label and typed text, without its line feed: line breaks in the text are
// written as "\n" and "\r" so that a file name can never start a line of its own, and a line
// holding a comma or a double quote is one CSV field, in double quotes with its inner quotes
// doubled, so that a CSV reader takes no name apart and no quote runs on into the tables.
std::string csvHeaderLine(const std::string& label, const std::string& text);

// A Double of the settings as a JSON serializer writes it; null when it is not finite.
ResultsJson jsonDouble(double value);

// Every metric holds at least numFrames frame and numSegments segment scores, else the
// failure is logged and thrown as VQError.
void checkScores(const ScoreTables& scores);

// The frame table and then the segment table, each a title row and one row per index.
void appendScoreTables(std::string& csv, const ScoreTables& scores);

// The "frames" or "segments" member: one array per metric, keyed by its raw value, each score
// the exact decimal of its score text (null when the score is not finite).
ResultsJson jsonFrameScores(const ScoreTables& scores);
ResultsJson jsonSegmentScores(const ScoreTables& scores);

// An empty line, then one line per segment: "Segment[0]: ZELM: 4.57, PSNR: 38.21".
std::string segmentSummary(const ScoreTables& scores);

// Writes the document as the results file at the path (replacing any file there), then
// prints the segment summary to `out`. Failures are logged and thrown as VQError; nothing is
// printed then.
void writeResultsDocument(const std::string& path, const std::string& document, const ScoreTables& scores,
                          std::ostream& out);

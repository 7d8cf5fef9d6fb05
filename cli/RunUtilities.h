#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "analysis/AnalysisOptions.h"
#include "base/RunUtilities.h"

// Local date and time of the call: "Date_2024-03-05_Time_07-08-09".
std::string timestampString();

// The frame range each reader is built with. When both start frames are given and non-zero,
// both are read one frame earlier, so that the first kept frame has a predecessor for the
// temporal feature, and the analyzer drops that extra step (skipFirstFrame).
struct ReaderFrameRange {
    uint64_t testStart = 0;
    uint64_t testEnd = 0;
    uint64_t referenceStart = 0;
    uint64_t referenceEnd = 0;
    bool skipFirstFrame = false;
};

ReaderFrameRange readerFrameRange(std::optional<uint64_t> testStart, std::optional<uint64_t> testEnd,
                                  std::optional<uint64_t> referenceStart, std::optional<uint64_t> referenceEnd);

// The extension of a results file: the format in lower case ("csv", "json").
std::string resultsExtension(ResultFormat format);

// "ZELM_results_" + timestampString(), and that + "." + the extension of the format.
std::string defaultResultsStem();
std::string defaultResultsPath(ResultFormat format);

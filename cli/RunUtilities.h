#pragma once
#include <cstdint>
#include <optional>
#include <string>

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

// "ZELM_results_" + timestampString(), and that + "." + the results format in lower case.
std::string defaultResultsStem();
std::string defaultResultsPath(const std::string& resultsFormat);

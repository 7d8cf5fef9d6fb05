/*
 * Small helpers for a run's file names and reader frame ranges: a local timestamp, the default
 * results stem and path built from it, and the start and end frames each reader is given.
 */
#include "cli/RunUtilities.h"

#include <cstdio>
#include <ctime>

#include "cli/TextCase.h"
#include "input/VideoAttributes.h"

std::string timestampString() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    // localtime_r fills local rather than a shared static buffer.
    localtime_r(&now, &local);
    char text[64];
    // tm_year counts from 1900 and tm_mon from 0, hence the offsets.
    std::snprintf(text, sizeof text, "Date_%04d-%02d-%02d_Time_%02d-%02d-%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return text;
}

ReaderFrameRange readerFrameRange(std::optional<uint64_t> testStart, std::optional<uint64_t> testEnd,
                                  std::optional<uint64_t> referenceStart, std::optional<uint64_t> referenceEnd) {
    ReaderFrameRange range;
    range.testStart = testStart.value_or(0);
    range.referenceStart = referenceStart.value_or(0);
    // Example: test start 10 and reference start 20 give reader starts 9 and 19 with
    // skipFirstFrame set, while test start 10 with no reference start keeps 10 and 0 unchanged.
    range.skipFirstFrame = range.testStart != 0 && range.referenceStart != 0;
    if (range.skipFirstFrame) {
        --range.testStart;
        --range.referenceStart;
    }
    // An absent end frame becomes kNoEndFrame.
    range.testEnd = testEnd.value_or(kNoEndFrame);
    range.referenceEnd = referenceEnd.value_or(kNoEndFrame);
    return range;
}

std::string defaultResultsStem() { return "ZELM_results_" + timestampString(); }

std::string resultsExtension(ResultFormat format) { return lowerCased(std::string(rawValue(format))); }

std::string defaultResultsPath(ResultFormat format) { return defaultResultsStem() + "." + resultsExtension(format); }

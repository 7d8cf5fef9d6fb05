#pragma once
// The default results file of a run without --output: "ZELM_results_<timestamp>.<format>",
// or the same with "_2", "_3" ... before the extension when that name, or the name of its report
// beside it, is taken. The names are created empty and exclusively, so runs that finish in the
// same second (parallel batch runs) each get their own and none replaces another's results.
// A reserved name that is never written is removed: when the run fails, when it is interrupted.
#include <string>
#include <vector>

#include "analysis/AnalysisOptions.h"

class ReservedOutputs {
public:
    ReservedOutputs() = default;
    ReservedOutputs(const ReservedOutputs&) = delete;
    ReservedOutputs& operator=(const ReservedOutputs&) = delete;
    ~ReservedOutputs();

    // Reserves stem + suffix + "." + the format's extension, and the report path beside it
    // when writesReport, for the first suffix ("", "_2", "_3" ...) free for both; returns the
    // results path. A name that cannot be created for another reason than being taken is
    // returned unreserved, for its write to report the reason.
    std::string reserve(const std::string& stem, ResultFormat format, bool writesReport);

    // The default results path of the current second ("ZELM_results_" + timestamp), reserved.
    std::string reserveDefault(ResultFormat format, bool writesReport);

    // The file at the path now holds what was written to it: it stays.
    void keep(const std::string& path);

private:
    std::vector<std::string> reserved_;
};

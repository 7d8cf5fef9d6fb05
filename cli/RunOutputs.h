#pragma once
// The files a run leaves: the results file and the report beside it are written in full first
// and then put in place together, so that a run stopped by a signal leaves both new or both as
// they were, never new results beside an earlier report.
#include <functional>
#include <iosfwd>
#include <string>

#include "analysis/AnalysisOptions.h"
#include "cli/ReservedOutputs.h"
#include "report/AtomicFile.h"

// Stages the results file (stageResults, which throws its failures as stageResultsFile does)
// and, when stageReport is given, the report at reportPath of the results path; puts them in
// place together; then prints the segment summary, "Results file: " and "Visualization report: "
// to out and keeps the names in `reserved`. When the results cannot be put in place, neither is.
// A report that cannot be written leaves the results in place and printed: its failure is thrown
// after the results line.
void placeRunOutputs(ReservedOutputs& reserved, const std::string& resultsPath, ResultFormat format,
                     const std::function<StagedFile()>& stageResults, const std::string& summary,
                     const std::function<StagedFile(const std::string& path)>& stageReport, std::ostream& out);

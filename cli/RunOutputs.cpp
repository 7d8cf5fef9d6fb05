/*
 * Places a run's outputs so that the results always come first. The results are staged, then the
 * report is staged with any failure captured rather than thrown. Both are committed together when
 * the report staged, or the results alone otherwise. Only after the results line is printed does a
 * report failure propagate.
 */
#include "cli/RunOutputs.h"

#include <exception>
#include <optional>
#include <ostream>

#include "report/ResultsFile.h"
#include "report/VisualizationReport.h"

void placeRunOutputs(ReservedOutputs& reserved, const std::string& resultsPath, ResultFormat format,
                     const std::function<StagedFile()>& stageResults, const std::string& summary,
                     const std::function<StagedFile(const std::string& path)>& stageReport, std::ostream& out) {
    StagedFile results = stageResults();
    const std::string pagePath = stageReport ? reportPath(resultsPath, format) : std::string();
    std::optional<StagedFile> page;
    // Any failure of the report waits until the results are in place, as it always has.
    std::exception_ptr pageFailure;
    std::optional<FileWriteError> pageError;
    if (stageReport) {
        try {
            page.emplace(stageReport(pagePath));
        } catch (...) {
            // The report's exception is held here and rethrown only after the results are
            // committed and printed.
            pageFailure = std::current_exception();
        }
    }
    if (page) {
        const CommitErrors errors = commitTogether(results, *page);
        // A failed results commit goes to failResultsFile before any name is kept or anything is
        // printed.
        if (errors.first) failResultsFile(resultsPath, *errors.first);
        pageError = errors.second;
    } else {
        try {
            results.commit();
        } catch (const FileWriteError& error) {
            failResultsFile(resultsPath, error);
        }
    }
    // keep runs only after the commit, so the destructor of reserved no longer removes the written
    // results.
    reserved.keep(resultsPath);
    out << summary << std::flush;
    out << "\nResults file: " << resultsPath << std::endl;
    if (pageFailure) std::rethrow_exception(pageFailure);
    if (pageError) failReportPage(pagePath, *pageError);
    // With no stageReport, page is empty and the run ends without a report line.
    if (!page) return;
    reserved.keep(pagePath);
    out << "Visualization report: " << pagePath << std::endl;
}

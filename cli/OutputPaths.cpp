/*
 * Checks, before any input is read, that a run's results file and optional report can be created
 * and will not land on an input or on each other. checkRunOutputs builds the list of outputs and
 * passes it, with the caller's inputs, to refuseOutputsOverInputs, which compares files by device
 * and inode. It then calls requireCreatable on each output, results first, which asks
 * fileCreationProblem and logs and throws with the strerror text.
 */
#include "cli/OutputPaths.h"

#include <sys/stat.h>

#include <cstring>
#include <optional>
#include <utility>

#include "base/Logger.h"
#include "cli/RunUtilities.h"
#include "cli/ValidationError.h"
#include "report/AtomicFile.h"
#include "report/ResultsFile.h"
#include "report/VisualizationReport.h"

namespace {

// An empty path, or one stat cannot reach (such as a file not yet created), yields nullopt, so it
// never matches any other file.
std::optional<std::pair<dev_t, ino_t>> fileIdentity(const std::string& path) {
    struct stat status {};
    if (path.empty() || ::stat(path.c_str(), &status) != 0) return std::nullopt;
    return std::pair{status.st_dev, status.st_ino};
}

}  // namespace

void refuseOutputsOverInputs(const std::vector<RunFile>& outputs, const std::vector<RunFile>& inputs) {
    for (size_t o = 0; o < outputs.size(); ++o) {
        const auto output = fileIdentity(outputs[o].opened);
        // An output that does not exist yet cannot be the same file as anything, so it is skipped.
        if (!output) continue;
        const auto refuse = [&](const RunFile& other) {
            throw ValidationError("The " + outputs[o].role + ", " + outputs[o].typed + ", is the same file as the " +
                                  other.role + ", " + other.typed + ". Choose another output path.");
        };
        for (const RunFile& input : inputs) {
            if (fileIdentity(input.opened) == output) refuse(input);
        }
        // Only later outputs are compared with output o, so each pair of outputs is checked once.
        for (size_t other = o + 1; other < outputs.size(); ++other) {
            if (fileIdentity(outputs[other].opened) == output) refuse(outputs[other]);
        }
    }
}

void requireCreatable(const std::string& opened, const std::string& failurePrefix) {
    if (const auto problem = fileCreationProblem(opened)) {
        logAndThrow(failurePrefix + " (" + std::strerror(*problem) + ")");
    }
}

void checkRunOutputs(const std::optional<std::string>& resultsFile, ResultFormat format,
                     bool writesReport, const std::vector<RunFile>& inputs) {
    const std::string results = resultsFile.value_or(defaultResultsPath(format));
    // The results file is opened under its standardised path, while the report path is opened
    // exactly as derived.
    std::vector<RunFile> outputs{{"results file", results, standardizedPath(results)}};
    if (writesReport) {
        const std::string report = reportPath(results, format);
        outputs.push_back({"visualization report", report, report});
    }
    refuseOutputsOverInputs(outputs, inputs);
    // Results are checked first, so their failure is reported before any failure of the report.
    requireCreatable(outputs[0].opened, "Failed to create results file: " + results);
    if (writesReport) requireCreatable(outputs[1].opened, "Failed to write visualization report: " + outputs[1].typed);
}

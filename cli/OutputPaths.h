#pragma once
// Checks of the files a run will write, made before the first frame is read, so that an
// analysis is never thrown away for a path that could not take its results.
#include <optional>
#include <string>
#include <vector>

#include "analysis/AnalysisOptions.h"

// One file of a run: what it is ("results file", "test video"), the path as typed, and the
// path that is actually opened (the typed one, or its standardised form).
struct RunFile {
    std::string role;
    std::string typed;
    std::string opened;
};

// Refuses, as a usage error, an output that is the same file as an input or as another output:
// files are compared by device and inode after following links, never by their texts.
void refuseOutputsOverInputs(const std::vector<RunFile>& outputs, const std::vector<RunFile>& inputs);

// Logs and throws a VQError "<failurePrefix> (<reason>)" when the file cannot be created
// (missing folder, folder not writable, name too long, a folder at the path).
void requireCreatable(const std::string& opened, const std::string& failurePrefix);

// The checks of a command's outputs before its device is made and any input opened: the
// results file (as typed, or the default name in the current folder) and, when one is
// written, the report beside it. An output that would replace an input is a usage error; one
// that cannot be created fails the run now rather than after the analysis.
void checkRunOutputs(const std::optional<std::string>& resultsFile, ResultFormat format,
                     bool writesReport, const std::vector<RunFile>& inputs);

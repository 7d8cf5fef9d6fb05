#pragma once
// Reads the score tables of a CSV results file of the standard analysis back.
#include <string>

#include "report/StandardResults.h"

// The metric columns, frame scores and segment scores of the file at the path (used as
// passed). Failures are logged and thrown as VQError: "Results File <path> does not exist",
// "Can not read file: <path>", "Failed to parse test file name", "Failed to parse reference
// file name", "Unrecognized metric name", "Unrecognized format".
ScoreTables readResults(const std::string& path);

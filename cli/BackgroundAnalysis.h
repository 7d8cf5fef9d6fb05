#pragma once
// Runs an analysis on a worker thread while the calling thread redraws the progress line.
#include <functional>

#include "analysis/AnalysisProgress.h"
#include "analysis/AnalysisOutcome.h"

// Every exception of the work becomes a failed outcome with its message, logged once. The line is redrawn
// every 100 ms from `progress` until the work ends, then erased.
AnalysisOutcome runWithProgressLine(const std::function<AnalysisOutcome()>& work,
                                    const std::function<const AnalysisProgress&()>& progress);

#pragma once
// What an analysis step reports instead of throwing: success, or the message it failed with.
// A failed outcome is logged where it is made; whoever passes it on or throws it does not
// log it again.
#include <string>

struct AnalysisOutcome {
    bool ok = true;
    std::string message;
};

// Logs the message at error level ("%s") and returns it as a failed outcome.
AnalysisOutcome loggedFailure(const std::string& message);

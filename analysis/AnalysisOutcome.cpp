/*
 * Logs the message at error level and returns it as failed.
 */
#include "analysis/AnalysisOutcome.h"

#include "base/Logger.h"

AnalysisOutcome loggedFailure(const std::string& message) {
    logger().error("%s", message.c_str());
    return {false, message};
}

#include "cli/Logger.h"
#include "cli/StandardCommand.h"

void StandardCommand::run() {
    const std::vector<Metric> metrics = validateMetrics();
    (void)metrics;
    logAndThrow("The standard analysis is not available in this build.");
}

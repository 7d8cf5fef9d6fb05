#include "base/Logger.h"
#include "cli/SpatialCommand.h"

void SpatialCommand::run() { logAndThrow("The spatial analysis is not available in this build."); }

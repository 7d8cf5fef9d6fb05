/*
 * Defines the shared version string and builds the version line from it on each call.
 */
#include "cli/ToolVersion.h"

std::string toolVersion;

std::string versionText() { return "ZELM - Version " + toolVersion; }

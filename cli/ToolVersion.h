#pragma once
#include <string>

// The program-wide version, stored by main before anything else runs.
extern std::string toolVersion;

// "ZELM - Version " + toolVersion: what --version prints on every command.
std::string versionText();

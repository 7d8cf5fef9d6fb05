#pragma once
#include <string>

#include "cli/CommandNode.h"

// The whole command tree as JSON: every command with its options, names, value names,
// defaults and help texts; for tools that document or drive the command line.
std::string commandTreeJson(const CommandNode& root);

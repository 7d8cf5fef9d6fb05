#pragma once
// Help screens and usage lines, generated from the command nodes. A path runs from the root
// to the command the screen is for.
#include <string>
#include <vector>

#include "cli/CommandNode.h"

using CommandPath = std::vector<const CommandNode*>;

// "ZELM standard": the names along the path.
std::string commandPathName(const CommandPath& path);

// "ZELM standard --test <test> --reference <reference> [<options>]"
std::string usageSynopsis(const CommandPath& path);

std::string helpScreen(const CommandPath& path);

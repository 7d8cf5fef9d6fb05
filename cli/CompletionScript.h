#pragma once
#include <optional>
#include <string>

#include "cli/CommandNode.h"

// The completion script of the whole tree for "bash", "zsh" or "fish"; nullopt for any other
// shell. It completes for the executable "zelm".
std::optional<std::string> completionScript(const CommandNode& root, const std::string& shell);

// The shell named by SHELL's last path component, when it is one we write scripts for.
std::optional<std::string> shellFromEnvironment();

std::string supportedShellList();

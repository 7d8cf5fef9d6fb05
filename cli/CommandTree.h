#pragma once
#include "cli/CommandNode.h"

// The tree offered on Linux: "ZELM" with "standard" (the default) and "spatial".
CommandNode makeCommandTree();

// The standard command alone as the root, named "standard".
CommandNode makeStandardRoot();

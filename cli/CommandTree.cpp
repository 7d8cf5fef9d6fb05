/*
 * Builds the command tree: a root named ZELM grouping the standard and spatial leaf commands.
 */
#include "cli/CommandTree.h"

#include "cli/SpatialCommand.h"
#include "cli/StandardCommand.h"

CommandNode makeStandardRoot() { return leafCommand<StandardCommand>("standard", standardOptionTable()); }

CommandNode makeCommandTree() {
    CommandNode root;
    root.name = "ZELM";
    root.subcommands.push_back(makeStandardRoot());
    root.subcommands.push_back(leafCommand<SpatialCommand>("spatial", spatialOptionTable()));
    // Index 0 is standard, so arguments that name no subcommand go to it.
    root.defaultSubcommand = 0;
    return root;
}

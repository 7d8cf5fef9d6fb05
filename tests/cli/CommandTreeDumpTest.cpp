/*
 * Runs the binary with --experimental-dump-help, parses its standard output as JSON, and checks it
 * against the tree that makeCommandTree builds. It compares the top-level name, default subcommand
 * and version first. Then, index by index, it checks each subcommand's name and each option's
 * property, short and long names and help text, so a reordering shows up as a failure.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cli/CommandTree.h"
#include "tests/support/TestSupport.h"

TEST(CommandTreeDump, ParsesAndNamesEveryOption) {
    const auto result = testsupport::runZelm({"--experimental-dump-help"});
    ASSERT_EQ(result.exitStatus, 0);
    const nlohmann::json tree = nlohmann::json::parse(result.out);
    EXPECT_EQ(tree["name"], "ZELM");
    EXPECT_EQ(tree["defaultSubcommand"], "standard");
    EXPECT_EQ(tree["version"], "ZELM - Version 2.0.0");

    const CommandNode expected = makeCommandTree();
    ASSERT_EQ(tree["subcommands"].size(), expected.subcommands.size());
    for (std::size_t c = 0; c < expected.subcommands.size(); ++c) {
        const CommandNode& command = expected.subcommands[c];
        const nlohmann::json& dumped = tree["subcommands"][c];
        EXPECT_EQ(dumped["name"], command.name);
        ASSERT_EQ(dumped["options"].size(), command.options.size());
        for (std::size_t i = 0; i < command.options.size(); ++i) {
            const OptionDefinition& option = command.options[i];
            const nlohmann::json& entry = dumped["options"][i];
            EXPECT_EQ(entry["property"], option.property);
            EXPECT_EQ(entry["names"], nlohmann::json({option.shortName, option.longName}));
            EXPECT_EQ(entry["help"], option.help);
        }
    }
    // These are fixed positions: the first subcommand's fourth option and the second subcommand's
    // twelfth. Moving either option in its list breaks these two checks.
    EXPECT_EQ(tree["subcommands"][0]["options"][3]["default"], "CSV");
    EXPECT_EQ(tree["subcommands"][1]["options"][11]["default"], "2.5H");
    EXPECT_TRUE(tree["subcommands"][0]["options"][0]["required"].get<bool>());
}

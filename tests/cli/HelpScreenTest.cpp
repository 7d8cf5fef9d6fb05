// The help screens, byte for byte, against golden files.
#include <gtest/gtest.h>

#include "tests/support/TestSupport.h"

namespace {
// Requires exit 0, an empty standard error, and standard output equal byte for byte to the golden
// file in the source tree's cli folder.
void expectHelp(const std::vector<std::string>& arguments, const std::string& goldenFile) {
    const auto result = testsupport::runZelm(arguments);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, testsupport::readFile(std::string(ZELM_TEST_SOURCE_DIR) + "/cli/" + goldenFile));
}
}  // namespace

TEST(HelpScreen, Root) { expectHelp({"--help"}, "root-help.txt"); }

TEST(HelpScreen, Standard) {
    expectHelp({"standard", "--help"}, "standard-help.txt");
    // The help subcommand must print the same screen as the command's own help flag.
    expectHelp({"help", "standard"}, "standard-help.txt");
}

TEST(HelpScreen, Spatial) {
    expectHelp({"spatial", "-h"}, "spatial-help.txt");
    expectHelp({"help", "spatial"}, "spatial-help.txt");
}

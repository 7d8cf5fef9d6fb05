// Completion scripts: each passes its shell's syntax check and completes real names.
#include <gtest/gtest.h>

#include "tests/support/TestSupport.h"

namespace {
// Generates the named shell's script through the binary. A nonzero exit is reported together with
// its standard error, but the output is still returned so the caller's check runs too.
std::string script(const std::string& shell) {
    const auto result = testsupport::runZelm({"--generate-completion-script", shell});
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    return result.out;
}
}  // namespace

TEST(CompletionScript, EachShellAcceptsItsScript) {
    testsupport::TempDir dir;
    // Each script goes to a file named for its shell and is read with that shell's -n flag, which
    // parses the script without running it.
    for (const std::string shell : {"bash", "zsh", "fish"}) {
        const auto path = dir / ("zelm." + shell);
        testsupport::writeFile(path, script(shell));
        const auto check = testsupport::runCommand({shell, "-n", path.string()});
        EXPECT_EQ(check.exitStatus, 0) << shell << ": " << check.err;
    }
}

TEST(CompletionScript, ShellComesFromSHELLWhenNoneIsNamed) {
    // Through env(1), so that SHELL replaces the inherited value instead of following it.
    const auto withShell = [](const std::string& shell) {
        return testsupport::runCommand({"env", "SHELL=" + shell, ZELM_BINARY, "--generate-completion-script"});
    };
    const auto zsh = withShell("/usr/bin/zsh");
    EXPECT_EQ(zsh.exitStatus, 0);
    EXPECT_TRUE(zsh.out.starts_with("#compdef zelm\n"));
    // The --name=value form must give exactly the script that naming the shell as a separate
    // argument gives.
    EXPECT_EQ(testsupport::runZelm({"--generate-completion-script=fish"}).out, script("fish"));
    // A shell with no script exits 64, whether it comes from SHELL or from the argument.
    const auto unknown = withShell("/bin/sh");
    EXPECT_EQ(unknown.exitStatus, 64);
    EXPECT_TRUE(unknown.err.starts_with("Error: ")) << unknown.err;
    EXPECT_EQ(testsupport::runZelm({"--generate-completion-script", "tcsh"}).exitStatus, 64);
}

TEST(CompletionScript, BashCompletesSubcommandsAndTheChosenCommandsOptions) {
    testsupport::TempDir dir;
    testsupport::writeFile(dir / "zelm.bash", script("bash"));
    // Sources the script and calls _zelm with COMP_WORDS and COMP_CWORD set the way bash sets them
    // at a Tab press. The replies are echoed space-separated on one line.
    const auto complete = [&](const std::string& words, int index) {
        const std::string program = "source '" + (dir / "zelm.bash").string() + "'; COMP_WORDS=(" + words +
                                    "); COMP_CWORD=" + std::to_string(index) + "; _zelm; echo \"${COMPREPLY[*]}\"";
        return testsupport::runCommand({"bash", "-c", program}).out;
    };
    EXPECT_EQ(complete("zelm sp", 1), "spatial\n");
    EXPECT_EQ(complete("zelm spatial --view", 2), "--viewport --viewing-distance\n");
    EXPECT_EQ(complete("zelm --met", 1), "--metrics\n");
    // The root's --metrics is not offered once spatial is the command, so the reply is empty and
    // only the newline is echoed.
    EXPECT_EQ(complete("zelm spatial --met", 2), "\n");
    // After help, the word at index 2 completes subcommand names, and s matches two of them.
    EXPECT_EQ(complete("zelm help s", 2), "standard spatial\n");
}

TEST(CompletionScript, FishCompletesMultiLetterSingleDashNames) {
    testsupport::TempDir dir;
    testsupport::writeFile(dir / "zelm.fish", script("fish"));
    const std::string program = "source '" + (dir / "zelm.fish").string() + "'; complete -C'zelm spatial -tf'";
    const auto result = testsupport::runCommand({"fish", "-c", program});
    // complete -C prints each candidate followed by a tab, so the tab makes each search match a
    // whole name: -tfp and -tf must be offered, and -tsf, which does not start with -tf, must not.
    EXPECT_NE(result.out.find("-tfp\t"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("-tf\t"), std::string::npos) << result.out;
    EXPECT_EQ(result.out.find("-tsf\t"), std::string::npos) << result.out;
}

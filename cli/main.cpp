#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "base/InterruptCleanup.h"
#include "cli/CommandLineParser.h"
#include "cli/CommandTree.h"
#include "cli/ToolVersion.h"
#include "input/FfmpegLog.h"

int main(int argc, char** argv) {
    // First, while this is the only thread: every later one inherits the blocked signals.
    installInterruptCleanup();
    toolVersion = "2.0.0";
    // A file-size limit (ulimit -f) must fail the write with a message, not kill the run.
    std::signal(SIGXFSZ, SIG_IGN);
    routeFfmpegLogToLogger();
    const CommandNode root = makeCommandTree();
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    return runCommandLine(root, arguments, std::cout, std::cerr);
}

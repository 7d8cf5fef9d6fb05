/*
 * Checks the compiled kernel library as a file and as a set of functions. One test confirms that
 * the library sits next to the program binary and loads. Another runs a copy of the binary beside
 * a truncated library and expects one exact error line with exit status 1. The last two check that
 * the library holds exactly the expected function names and that every one of them refuses a
 * dispatch with nothing bound.
 */
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gpu/Library.h"
#include "tests/support/TestSupport.h"

using namespace gpu;

TEST(KernelLibraryTest, SitsBesideTheExecutable) {
    const std::filesystem::path binary = ZELM_BINARY;
    EXPECT_TRUE(std::filesystem::is_regular_file(binary.parent_path() / "zelm.metallib"));
    EXPECT_NO_THROW(Library::load((binary.parent_path() / "zelm.metallib").string()));
}

// A damaged library beside the binary fails every command with one line that says what to do.
TEST(KernelLibraryTest, ADamagedLibraryFailsEveryCommandWithOneLine) {
    // Keeps the full library bytes so each round can write a different-length prefix of them.
    const std::string whole = testsupport::readFile(ZELM_KERNEL_LIBRARY);
    testsupport::TempDir dir;
    const std::filesystem::path binary = dir / "zelm";
    // The copy runs from the temporary directory, so it finds the damaged zelm.metallib written
    // there rather than the real one.
    std::filesystem::copy_file(ZELM_BINARY, binary);
    const std::string library = (dir / "zelm.metallib").string();
    const std::vector<std::vector<std::string>> commands{
        {"-t", "test.mp4", "-r", "reference.mp4"},
        {"spatial", "-t", "test.mp4", "-r", "reference.mp4"}};
    // Truncates to 1000 and to 100000 bytes, and each size is run through both the default command
    // and the spatial command.
    for (const size_t size : {size_t{1000}, size_t{100000}}) {
        testsupport::writeFile(library, whole.substr(0, size));
        for (const auto& arguments : commands) {
            SCOPED_TRACE(std::to_string(size) + " bytes, " + arguments[0]);
            std::vector<std::string> argv{binary.string()};
            argv.insert(argv.end(), arguments.begin(), arguments.end());
            const auto result = testsupport::runCommand(argv);
            EXPECT_EQ(result.exitStatus, 1);
            // The whole of stderr must match this single line, with the damaged file's full path
            // in it.
            EXPECT_EQ(result.err, "Error: Failed to create Metal library. " + library +
                                      " is damaged or from another build: rebuild or reinstall zelm.\n");
        }
    }
}

// Exactly the functions the program looks up: a kernel only a test needs lives in the test.
TEST(KernelLibraryTest, HoldsTheFunctionsOfThisBuild) {
    auto library = Library::load(ZELM_KERNEL_LIBRARY);
    const std::vector<std::string> names = library->functionNames();
    // Compares as sets, so order does not matter; the next test checks separately that no name
    // repeats.
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()),
              (std::set<std::string>{"applyLinearEquation", "diff", "bt1886ToHLG", "hlgToHLG", "pqToHLG", "sRGBToHLG",
                                     "conv2x2AndDS2x", "f1MapsForBlockiness", "convUpDownFilter",
                                     "convLeftRightFilter", "convCenterFilter", "gradientMapFiltering",
                                     "BlockinessEdgeMap", "PostProcessing", "BlockinessStrength", "f2Map"}));
}

// Every kernel must refuse a dispatch with nothing bound instead of reading null planes.
TEST(KernelLibraryTest, EveryKernelRejectsMissingBindings) {
    auto library = Library::load(ZELM_KERNEL_LIBRARY);
    const std::vector<std::string> names = library->functionNames();
    // Without this assert an empty library would pass the loop below with nothing checked.
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());
    for (const std::string& name : names) {
        // Sets only the grid size and leaves every texture and buffer unbound.
        KernelArguments nothing;
        nothing.gridWidth = 16;
        nothing.gridHeight = 16;
        // check() returns a callable, and a non-null result from it means the dispatch was
        // refused; the kernel name is printed on failure.
        EXPECT_NE(library->newFunctionWithName(name)->check()(nothing), nullptr) << name;
    }
}

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gpu/Library.h"

using namespace gpu;

TEST(KernelLibraryTest, SitsBesideTheExecutable) {
    const std::filesystem::path binary = ZELM_BINARY;
    EXPECT_TRUE(std::filesystem::is_regular_file(binary.parent_path() / "zelm.metallib"));
    EXPECT_NO_THROW(Library::load((binary.parent_path() / "zelm.metallib").string()));
}

// Exactly the functions the program looks up: a kernel only a test needs lives in the test.
TEST(KernelLibraryTest, HoldsTheFunctionsOfThisBuild) {
    auto library = Library::load(ZELM_KERNEL_LIBRARY);
    const std::vector<std::string> names = library->functionNames();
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
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());
    for (const std::string& name : names) {
        KernelArguments nothing;
        nothing.gridWidth = 16;
        nothing.gridHeight = 16;
        EXPECT_NE(library->newFunctionWithName(name)->check()(nothing), nullptr) << name;
    }
}

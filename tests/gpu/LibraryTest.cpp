/*
 * Exercises Library::load on the built kernel library, on missing, non-library and truncated
 * files, and on shared objects compiled at test time whose exported table is unusable. loadFailure
 * is the common path for the error tests: it runs the load, catches the LibraryError, and hands
 * back its kind and, if asked, its message. buildSharedObject writes the given source into a
 * TempDir and compiles it with the system compiler, so each case in the table test loads a fresh
 * library.so. The last test checks that executableDirectory points at the folder holding this test
 * binary.
 */
#include <filesystem>

#include <gtest/gtest.h>

#include "gpu/Library.h"
#include "tests/support/TestSupport.h"

using namespace gpu;
using testsupport::TempDir;

namespace {

// Returns the kind of the LibraryError that loading `path` throws. If the load succeeds, it
// records a non-fatal test failure naming the path and returns NotFound.
LibraryError::Kind loadFailure(const std::string& path, std::string* message = nullptr) {
    try {
        Library::load(path);
    } catch (const LibraryError& e) {
        // The message is copied only when the caller passes somewhere to put it.
        if (message) *message = e.what();
        return e.kind();
    }
    ADD_FAILURE() << path << " loaded";
    return LibraryError::Kind::NotFound;
}

// Builds a shared object from `source` with the system compiler.
std::string buildSharedObject(const TempDir& dir, const std::string& source) {
    const auto cpp = dir / "library.cpp";
    const auto so = dir / "library.so";
    testsupport::writeFile(cpp, source);
    // The include root is the folder above ZELM_TEST_SOURCE_DIR, so sources can include
    // "gpu/KernelAbi.h"; -shared and -fPIC make an object that Library::load can open.
    const auto result = testsupport::runCommand(
        {"c++", "-std=c++20", "-shared", "-fPIC", "-I", ZELM_TEST_SOURCE_DIR "/..", "-o", so.string(), cpp.string()});
    // A compile failure is reported with the compiler's stderr, but the path is still returned and
    // the caller's load check runs as well.
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    return so.string();
}

} // namespace

TEST(LibraryTest, LoadsTheKernelLibraryAndFindsFunctionsByName) {
    auto library = Library::load(ZELM_KERNEL_LIBRARY);
    EXPECT_TRUE(library->hasFunction("diff"));
    EXPECT_FALSE(library->hasFunction("noSuchKernel"));
    auto function = library->newFunctionWithName("applyLinearEquation");
    EXPECT_EQ(function->name(), "applyLinearEquation");
    auto pipeline = library->newComputePipelineState("diff");
    EXPECT_EQ(pipeline->function().name(), "diff");
    library.reset();
    // The function keeps the library mapped: its check must still be callable.
    KernelArguments nothing;
    // The check is called with no bound arguments and must return a non-null message.
    EXPECT_NE(pipeline->function().check()(nothing), nullptr);
}

TEST(LibraryTest, MissingFunctionIsAnErrorNamingIt) {
    auto library = Library::load(ZELM_KERNEL_LIBRARY);
    try {
        library->newFunctionWithName("noSuchKernel");
        FAIL() << "no error";
    } catch (const GpuError& e) {
        EXPECT_STREQ(e.what(), "Kernel function 'noSuchKernel' not found in the kernel library.");
    }
    // An empty kernel name is refused with a GpuError as well.
    EXPECT_THROW(library->newComputePipelineState(""), GpuError);
}

TEST(LibraryTest, MissingFileIsNotFound) {
    TempDir dir;
    // The fresh TempDir guarantees that no file exists at this path.
    EXPECT_EQ(loadFailure((dir / "zelm.metallib").string()), LibraryError::Kind::NotFound);
}

TEST(LibraryTest, FilesThatAreNoKernelLibraryAreInvalid) {
    TempDir dir;
    testsupport::writeFile(dir / "text.metallib", "not a shared object\n");
    testsupport::writeFile(dir / "empty.metallib", "");
    std::string message;
    EXPECT_EQ(loadFailure((dir / "text.metallib").string(), &message), LibraryError::Kind::Invalid);
    EXPECT_NE(message.find("text.metallib"), std::string::npos) << message;
    EXPECT_EQ(loadFailure((dir / "empty.metallib").string()), LibraryError::Kind::Invalid);
    // A directory that exists is reported as Invalid, not NotFound.
    EXPECT_EQ(loadFailure(dir.path().string()), LibraryError::Kind::Invalid);  // a folder
}

// A cut library maps pages past the end of its file: loading it must fail, not die of SIGBUS.
TEST(LibraryTest, ACutLibraryIsInvalidNotACrash) {
    const std::string whole = testsupport::readFile(ZELM_KERNEL_LIBRARY);
    ASSERT_GT(whole.size(), 100000u);
    // The sizes run from 64 bytes up to one byte short of the whole file, so every cut falls
    // inside the library's contents.
    for (const size_t size : {size_t{64}, size_t{1000}, size_t{10000}, size_t{100000}, whole.size() - 1}) {
        SCOPED_TRACE(size);
        TempDir dir;
        const std::string path = (dir / "zelm.metallib").string();
        testsupport::writeFile(path, whole.substr(0, size));
        std::string message;
        EXPECT_EQ(loadFailure(path, &message), LibraryError::Kind::Invalid);
        // The message must name the full path of the cut file.
        EXPECT_NE(message.find(path), std::string::npos) << message;
    }
}

TEST(LibraryTest, SharedObjectsWithoutAUsableTableAreInvalid) {
    struct Case {
        const char* name;
        const char* source;
        const char* why;
    };
    // Each case pairs a source with text its load error must contain: no exported table, an
    // interface version one above kKernelInterfaceVersion, an entry with null function pointers,
    // and a footprint that writes a texture with a scale of 1 and 1.
    const Case cases[] = {
        {"no table", "extern \"C\" int something() { return 1; }\n", "does not export zelmKernelTable"},
        {"other interface version",
         "#include \"gpu/KernelAbi.h\"\n"
         "extern \"C\" const gpu::KernelTable* zelmKernelTable() {\n"
         "  static const gpu::KernelTable t{gpu::kKernelInterfaceVersion + 1, 0, nullptr}; return &t; }\n",
         "interface version"},
        {"incomplete entry",
         "#include \"gpu/KernelAbi.h\"\n"
         "static const gpu::KernelTableEntry e[] = {{\"k\", nullptr, nullptr}};\n"
         "extern \"C\" const gpu::KernelTable* zelmKernelTable() {\n"
         "  static const gpu::KernelTable t{gpu::kKernelInterfaceVersion, 1, e}; return &t; }\n",
         "incomplete"},
        {"footprint that cannot be scheduled",
         "#include \"gpu/KernelAbi.h\"\n"
         "static void run(const gpu::KernelArguments&, uint64_t, uint64_t) {}\n"
         "static const char* ok(const gpu::KernelArguments&) { return nullptr; }\n"
         "static constexpr gpu::KernelFootprint f =\n"
         "  gpu::footprintOf({gpu::BindingFootprint{gpu::Access::write, 1, 1, 0}});\n"
         "static const gpu::KernelTableEntry e[] = {{\"k\", run, ok, &f}};\n"
         "extern \"C\" const gpu::KernelTable* zelmKernelTable() {\n"
         "  static const gpu::KernelTable t{gpu::kKernelInterfaceVersion, 1, e}; return &t; }\n",
         "kernel 'k' declares a written texture with a scale or halo rows"},
    };
    // Each case gets its own TempDir, because buildSharedObject always writes library.cpp and
    // library.so under the same names.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::string message;
        EXPECT_EQ(loadFailure(buildSharedObject(dir, c.source), &message), LibraryError::Kind::Invalid);
        EXPECT_NE(message.find(c.why), std::string::npos) << message;
    }
}

TEST(LibraryTest, ExecutableDirectoryHoldsTheRunningProgram) {
    const std::filesystem::path dir = executableDirectory();
    EXPECT_TRUE(dir.is_absolute());
    // The directory must hold the test program itself, zelm_tests_gpu.
    EXPECT_TRUE(std::filesystem::exists(dir / "zelm_tests_gpu"));
}

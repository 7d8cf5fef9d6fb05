#pragma once
// Helpers shared by the test suites: scratch folders, running commands and the binary.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "gpu/Device.h"

namespace testsupport {

// A fresh, empty folder for one test, removed when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

struct CommandResult {
    int exitStatus = -1;
    std::string out;
    std::string err;
};

// Runs argv (no shell) with optional extra environment "NAME=value" entries; captures both streams.
CommandResult runCommand(const std::vector<std::string>& argv, const std::vector<std::string>& environment = {});

// Built with AddressSanitizer, whose runtime mixes neither with a preloaded library nor with ptrace.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// The environment that preloads the write hook (tests/hooks) with the given mode.
std::vector<std::string> writeHook(const std::string& mode);

// Runs the zelm binary with the given arguments.
CommandResult runZelm(const std::vector<std::string>& arguments, const std::vector<std::string>& environment = {});

// Runs ffmpeg quietly with the given arguments; fails the test when it fails.
void runFfmpeg(const std::vector<std::string>& arguments);

// The message of the exception that `work` throws, or "(no error)".
std::string errorOf(const std::function<void()>& work);

// An R32Float frame of uniform random values from low to high, row by row from the seed.
gpu::TexturePtr randomFrame(gpu::Device& device, uint64_t width, uint64_t height, unsigned seed, float low, float high);

std::string readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, const std::string& bytes);

} // namespace testsupport

/*
 * Helpers shared by the tests: scratch directories, child processes with captured output, runs of
 * the program under test or ffmpeg, whole-file reads and writes, and random GPU textures.
 * runCommand is the one spawn path: runZelm and runFfmpeg build its argument list, and writeHook
 * builds environment entries for it.
 */
#include "tests/support/TestSupport.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

extern char** environ;

namespace testsupport {

namespace fs = std::filesystem;

TempDir::TempDir() {
    // The process ID plus a counter shared by every TempDir in the process keeps names unique
    // across parallel test processes and within one.
    static std::atomic<int> counter{0};
    const char* base = std::getenv("ZELM_TEST_TMP");
    fs::path root = base ? fs::path(base) : fs::temp_directory_path();
    fs::create_directories(root);
    path_ = root / ("zelm-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
    // Clears a directory left by an earlier process that had the same ID.
    fs::remove_all(path_);
    fs::create_directories(path_);
}

TempDir::~TempDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

static std::string drain(int fd) {
    std::string text;
    char buffer[65536];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
    close(fd);
    return text;
}

CommandResult runCommand(const std::vector<std::string>& argv, const std::vector<std::string>& environment) {
    int outPipe[2], errPipe[2];
    if (pipe(outPipe) != 0 || pipe(errPipe) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's stdin is /dev/null, so a command that reads input sees end of file instead of
    // waiting.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    // The child drops its copies of the read ends. The parent closes the write ends after
    // spawning; without that, the reads below would never see end of file.
    posix_spawn_file_actions_addclose(&actions, outPipe[0]);
    posix_spawn_file_actions_addclose(&actions, errPipe[0]);

    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<std::string> envStrings;
    for (char** e = environ; *e; ++e) envStrings.emplace_back(*e);
    for (const auto& e : environment) envStrings.push_back(e);
    std::vector<char*> env;
    for (auto& e : envStrings) env.push_back(e.data());
    env.push_back(nullptr);

    pid_t pid;
    int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    close(outPipe[1]);
    close(errPipe[1]);
    CommandResult result;
    // Both read ends are closed before throwing, so a failed start leaves no descriptor open.
    if (rc != 0) {
        close(outPipe[0]);
        close(errPipe[0]);
        throw std::runtime_error("cannot start " + argv[0]);
    }
    std::string err;
    // stderr is drained on its own thread while stdout is drained here; reading one after the
    // other could block if the child filled the other pipe.
    std::thread errReader([&] { err = drain(errPipe[0]); });
    result.out = drain(outPipe[0]);
    errReader.join();
    result.err = err;
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by a signal reports 128 plus the signal number, e.g. 137 for signal 9.
    result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

std::vector<std::string> writeHook(const std::string& mode) {
    // These are entries for runCommand's environment: preload the library at ZELM_WRITE_HOOK and
    // hand it mode in ZELM_TEST_WRITE_HOOK.
    return {std::string("LD_PRELOAD=") + ZELM_WRITE_HOOK, "ZELM_TEST_WRITE_HOOK=" + mode};
}

CommandResult runZelm(const std::vector<std::string>& arguments, const std::vector<std::string>& environment) {
    std::vector<std::string> argv{ZELM_BINARY};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return runCommand(argv, environment);
}

void runFfmpeg(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    CommandResult r = runCommand(argv);
    // ASSERT_EQ in a void helper returns from this helper only; the caller keeps running after the
    // failure is recorded.
    ASSERT_EQ(r.exitStatus, 0) << "ffmpeg failed: " << r.err;
}

std::string errorOf(const std::function<void()>& work) {
    try {
        work();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "(no error)";
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeFile(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

gpu::TexturePtr randomFrame(gpu::Device& device, uint64_t width, uint64_t height, unsigned seed, float low, float high) {
    auto t = device.newTexture(gpu::PixelFormat::R32Float, width, height);
    std::mt19937 random(seed);
    // The same seed, size and range give the same texture, with values in [low, high).
    std::uniform_real_distribution<float> value(low, high);
    for (uint64_t y = 0; y < height; ++y)
        for (uint64_t x = 0; x < width; ++x) t->row<float>(y)[x] = value(random);
    return t;
}

} // namespace testsupport

// Replacing files in one step: a failed write keeps the old file and leaves nothing behind.
#include "report/AtomicFile.h"

#include <sys/resource.h>

#include <cerrno>
#include <csignal>
#include <filesystem>

#include <gtest/gtest.h>

#include "tests/support/TestSupport.h"

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

std::vector<std::string> folderEntries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A file-size limit for the life of the object, with SIGXFSZ ignored as the tool does.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_);
    }

private:
    rlimit saved_{};
    void (*previous_)(int) = nullptr;
};

}  // namespace

TEST(AtomicFile, AFailedWriteKeepsTheOldFileAndLeavesNoTemporary) {
    TempDir dir;
    const fs::path target = dir / "r.csv";
    writeFile(target, "old results\n");
    {
        FileSizeLimit limit(4096);
        try {
            writeFileAtomically(target.string(), std::string(10000, 'x'));
            FAIL() << "the write past the limit succeeded";
        } catch (const FileWriteError& error) {
            EXPECT_EQ(error.step(), FileWriteError::Step::Write);
            EXPECT_EQ(error.error(), EFBIG);
        }
    }
    EXPECT_EQ(readFile(target), "old results\n");
    EXPECT_EQ(folderEntries(dir.path()), std::vector<std::string>{"r.csv"});

    writeFileAtomically(target.string(), "new");
    EXPECT_EQ(readFile(target), "new");
    EXPECT_EQ(folderEntries(dir.path()), std::vector<std::string>{"r.csv"});
}

TEST(AtomicFile, ALinkStaysALinkAndDevicesAreWrittenInPlace) {
    TempDir dir;
    fs::create_directories(dir / "runs");
    writeFile(dir / "runs" / "r.csv", "old");
    fs::create_symlink("runs/r.csv", dir / "latest.csv");
    writeFileAtomically((dir / "latest.csv").string(), "new");
    EXPECT_TRUE(fs::is_symlink(dir / "latest.csv"));
    EXPECT_EQ(readFile(dir / "runs" / "r.csv"), "new");

    writeFileAtomically("/dev/null", "discarded");
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    try {
        writeFileAtomically("/dev/full", "x");
        FAIL() << "a full device took the write";
    } catch (const FileWriteError& error) {
        EXPECT_EQ(error.error(), ENOSPC);
    }
}

TEST(AtomicFile, CreationProblemsAreFoundBeforeWriting) {
    TempDir dir;
    fs::create_directories(dir / "folder");
    writeFile(dir / "plain", "x");
    struct Case {
        std::string path;
        std::optional<int> problem;
    };
    const Case cases[] = {
        {(dir / "new.csv").string(), std::nullopt},
        {(dir / "plain").string(), std::nullopt},
        {"", ENOENT},
        {(dir / "missing" / "r.csv").string(), ENOENT},
        {(dir / "plain" / "r.csv").string(), ENOTDIR},
        {(dir / "folder").string(), EISDIR},
        {(dir / "folder").string() + "/", EISDIR},
        {(dir / std::string(300, 'n')).string(), ENAMETOOLONG},
        {dir.path().string() + "/" + std::string(5000, 'a'), ENAMETOOLONG},
    };
    for (const Case& c : cases) EXPECT_EQ(fileCreationProblem(c.path), c.problem) << c.path.substr(0, 80);
    EXPECT_EQ(folderEntries(dir.path()), (std::vector<std::string>{"folder", "plain"}));
}

TEST(AtomicFile, AReplacedFileKeepsItsModeAndANewFileTakesTheUmask) {
    TempDir dir;
    const fs::path kept = dir / "private.csv";
    writeFile(kept, "old");
    fs::permissions(kept, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
    const mode_t saved = ::umask(027);
    writeFileAtomically(kept.string(), "new");
    writeFileAtomically((dir / "new.csv").string(), "new");
    ::umask(saved);
    EXPECT_EQ(readFile(kept), "new");
    EXPECT_EQ(fs::status(kept).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(fs::status(dir / "new.csv").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

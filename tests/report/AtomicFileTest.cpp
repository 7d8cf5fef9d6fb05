// Replacing files in one step: a failed write keeps the old file and leaves nothing behind.
#include "report/AtomicFile.h"

#include <sys/resource.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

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

namespace {

// Clears a file attribute (chattr) when it goes, so that the folder can be removed even when
// an expectation fails.
class ClearedAttribute {
public:
    ClearedAttribute(fs::path path, char attribute) : path_(std::move(path)), attribute_(attribute) {}
    ~ClearedAttribute() { runCommand({"chattr", std::string("-") + attribute_, path_.string()}); }

private:
    fs::path path_;
    char attribute_;
};

}  // namespace

// A file whose name the folder cannot give up is found before anything is written: the
// rename into place would fail after the whole analysis. Needs a file system with these
// attributes and the right to set them (CAP_LINUX_IMMUTABLE).
TEST(AtomicFile, AnImmutableOrAppendOnlyTargetIsFoundBeforeWriting) {
    TempDir dir;
    struct Case {
        char attribute;
        bool onFolder;
        std::string name;  // the path written: an existing file or a new name
    };
    const Case cases[] = {{'i', false, "r.csv"}, {'a', false, "r.csv"}, {'a', true, "new.csv"}};
    int index = 0;
    for (const Case& c : cases) {
        const fs::path folder = dir / ("case" + std::to_string(index++));
        fs::create_directories(folder);
        writeFile(folder / "r.csv", "old");
        const fs::path marked = c.onFolder ? folder : folder / "r.csv";
        SCOPED_TRACE(std::string("+") + c.attribute + " on " + marked.filename().string());
        const CommandResult set = runCommand({"chattr", std::string("+") + c.attribute, marked.string()});
        if (set.exitStatus != 0) GTEST_SKIP() << "this file system or user cannot set chattr +" << c.attribute << ": " << set.err;
        const ClearedAttribute cleared(marked, c.attribute);
        const std::string path = (folder / c.name).string();
        EXPECT_EQ(fileCreationProblem(path), EPERM);
        try {
            writeFileAtomically(path, "new");
            ADD_FAILURE() << "the write was let through";
        } catch (const FileWriteError& error) {
            EXPECT_EQ(error.step(), FileWriteError::Step::Create);
            EXPECT_EQ(error.error(), EPERM);
        }
        EXPECT_EQ(readFile(folder / "r.csv"), "old");
        EXPECT_EQ(folderEntries(folder), std::vector<std::string>{"r.csv"});
    }
}

// Two staged files put in place together: the second's failure leaves the first in place, the
// first's failure puts neither there; no temporary file stays either way.
TEST(AtomicFile, FilesCommittedTogetherFailAsTheFirstOrOnlyAsTheSecond) {
    struct Case {
        std::string taken;  // a folder takes this path after staging, so that its rename fails
        std::string other;  // the other path, and what it then holds
        std::string holds;
    };
    const Case cases[] = {{"r.html", "r.csv", "new results"}, {"r.csv", "r.html", "old report"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.taken + " taken");
        TempDir dir;
        writeFile(dir / "r.csv", "old results");
        writeFile(dir / "r.html", "old report");
        StagedFile first((dir / "r.csv").string(), "new results");
        StagedFile second((dir / "r.html").string(), "new report");
        fs::remove(dir / c.taken);
        fs::create_directories(dir / c.taken / "held");
        const CommitErrors errors = commitTogether(first, second);
        const std::optional<FileWriteError>& failed = c.taken == "r.csv" ? errors.first : errors.second;
        const std::optional<FileWriteError>& passed = c.taken == "r.csv" ? errors.second : errors.first;
        ASSERT_TRUE(failed.has_value());
        EXPECT_EQ(failed->step(), FileWriteError::Step::Rename);
        EXPECT_FALSE(passed.has_value());
        EXPECT_EQ(readFile(dir / c.other), c.holds);
        EXPECT_EQ(folderEntries(dir.path()), (std::vector<std::string>{"r.csv", "r.html"}));
    }
}

#pragma once
// Files that are replaced in one step: the text goes to a temporary file in the same folder,
// which then takes the path's place, so a failed write (a full disk, a file-size limit) never
// costs the file that was there, and no partly written file is ever seen at the path.
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

// Why a file could not be written: the step that failed and the system's error number.
class FileWriteError : public std::runtime_error {
public:
    enum class Step { Create, Write, Rename };
    FileWriteError(Step step, int error);
    Step step() const { return step_; }
    int error() const { return error_; }

private:
    Step step_;
    int error_;
};

// Replaces the file at the path by the text. A symbolic link is followed, so the link stays
// and its target is replaced; a path that names a device or a pipe (/dev/stdout) is written
// in place, as nothing there can be lost. A replaced file keeps its permissions; a new one gets
// those the umask gives. Throws FileWriteError; a failure before the rename leaves the old file
// as it was and no temporary file behind; one after it (the folder's sync) has replaced it.
void writeFileAtomically(const std::string& path, std::string_view text);

// A file written in full beside its path and not yet in place: the text is in a synced
// temporary file in the same folder, which an interruption removes. Committing it renames it
// into place; one dropped uncommitted is removed. A path that names a device or a pipe has no
// temporary file: the text is written there when it is committed.
struct CommitErrors;

class StagedFile {
public:
    // Throws FileWriteError as writeFileAtomically does before its rename, leaving nothing.
    StagedFile(const std::string& path, std::string_view text);
    StagedFile(StagedFile&& other) noexcept;
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;
    StagedFile& operator=(StagedFile&&) = delete;
    ~StagedFile();

    // Puts the file in place. Throws FileWriteError as writeFileAtomically does from its rename on.
    void commit();

private:
    friend CommitErrors commitTogether(StagedFile& first, StagedFile& second);
    // Renames the temporary over the target, or removes it when it cannot; returns the error
    // number of the rename, or 0. The caller holds the interruption.
    int renameHeld();
    void removeHeld();

    std::string target_;
    bool inPlace_ = false;   // a device or a pipe, written when committed
    std::string text_;       // what it is given
    std::string temporary_;  // the written file; empty once committed or removed
};

// Why each of two files committed together did not reach its place, when one did not.
struct CommitErrors {
    std::optional<FileWriteError> first;
    std::optional<FileWriteError> second;
};

// Commits both as one step for an interruption: a signal that comes while they are renamed
// waits until both are in place, and one that comes before finds both temporaries and removes
// them. The first goes first: when it cannot be put in place, neither is; when only the
// second cannot, the first stays in place.
CommitErrors commitTogether(StagedFile& first, StagedFile& second);

// The error number with which writeFileAtomically would fail to create the file, found
// without writing anything: an empty or too long path or name, a missing folder, a folder
// that cannot be written, a folder at the path, and a file whose name the folder cannot give
// up to the new one (EPERM): an immutable or append-only file or folder, or another user's
// file in another user's sticky folder. None when the file can be made.
std::optional<int> fileCreationProblem(const std::string& path);

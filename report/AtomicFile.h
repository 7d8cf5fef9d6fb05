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

// The error number with which writeFileAtomically would fail to create the file, found
// without writing anything: an empty or too long path or name, a missing folder, a folder
// that cannot be written, a folder at the path. None when the file can be made.
std::optional<int> fileCreationProblem(const std::string& path);

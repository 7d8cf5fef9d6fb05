#include "report/AtomicFile.h"

#include "base/InterruptCleanup.h"

#include <fcntl.h>
#include <limits.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <utility>

FileWriteError::FileWriteError(Step step, int error)
    : std::runtime_error(std::strerror(error)), step_(step), error_(error) {}

namespace {

// The file the path leads to: a symbolic link is replaced by its target, so the link stays.
std::string resolvedTarget(const std::string& path) {
    struct stat link {};
    if (::lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return path;
    char* target = ::realpath(path.c_str(), nullptr);
    if (!target) return path;  // a dangling link: the new file takes its place
    std::string resolved = target;
    std::free(target);
    return resolved;
}

std::string folderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void writeAll(int fd, std::string_view text) {
    const char* data = text.data();
    size_t left = text.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, left);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) throw FileWriteError(FileWriteError::Step::Write, written == 0 ? EIO : errno);
        data += written;
        left -= static_cast<size_t>(written);
    }
}

// Devices and pipes are written as they are: there is no file to keep, and renaming over a
// device node would remove it.
void writeInPlace(const std::string& path, std::string_view text) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) throw FileWriteError(FileWriteError::Step::Create, errno);
    try {
        writeAll(fd, text);
    } catch (...) {
        ::close(fd);
        throw;
    }
    if (::close(fd) != 0) throw FileWriteError(FileWriteError::Step::Write, errno);
}

// A new file beside the target, named after it (shortened, so that a long name still leaves
// room for the suffix), removed if the run is interrupted before it is renamed. Created as any
// new file is, so it gets the permissions the umask gives.
int createTemporary(const std::string& folder, const std::string& name, std::string& temporary) {
    std::random_device source;
    for (int attempt = 0; attempt < 16; ++attempt) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, ".%08x", source());
        temporary = folder + "/." + name.substr(0, 200) + suffix + ".tmp";
        const auto held = holdInterruption();
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            removeOnInterrupt(temporary);
            return fd;
        }
        if (errno != EEXIST) throw FileWriteError(FileWriteError::Step::Create, errno);
    }
    throw FileWriteError(FileWriteError::Step::Create, EEXIST);
}

// The rename reaches the disk only with its folder: without this a power cut can bring back
// the old file, or no file at all. A file system that cannot sync folders says EINVAL.
int syncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    const int error = ::fsync(fd) != 0 && errno != EINVAL ? errno : 0;
    ::close(fd);
    return error;
}

// Read without opening the file, which an immutable file or a folder may refuse.
bool hasAttribute(const std::string& path, uint64_t attributes) {
    struct statx status {};
    if (::statx(AT_FDCWD, path.c_str(), 0, STATX_TYPE, &status) != 0) return false;
    return (status.stx_attributes_mask & status.stx_attributes & attributes) != 0;
}

// In the effective set: the one the kernel consults.
bool hasCapability(int capability) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (::syscall(SYS_capget, &header, data) != 0) return false;
    return (data[capability / 32].effective & (1u << (capability % 32))) != 0;
}

}  // namespace

StagedFile::StagedFile(const std::string& path, std::string_view text) {
    if (const auto problem = fileCreationProblem(path)) throw FileWriteError(FileWriteError::Step::Create, *problem);
    target_ = resolvedTarget(path);
    struct stat existing {};
    const bool replacing = ::stat(target_.c_str(), &existing) == 0;
    if (replacing && !S_ISREG(existing.st_mode)) {
        inPlace_ = true;
        text_ = text;
        return;
    }
    const int fd = createTemporary(folderOf(target_), nameOf(target_), temporary_);
    int error = 0;
    try {
        // A replaced file keeps its permissions (results kept private stay private), not set-id bits.
        if (replacing && ::fchmod(fd, existing.st_mode & 0777) != 0) error = errno;
        if (error == 0) writeAll(fd, text);
        // A write that the file system reports late (a full disk on delayed allocation, a
        // network file system) must fail here, while the old file is still in place.
        if (::fsync(fd) != 0) error = errno;
    } catch (const FileWriteError& failure) {
        error = failure.error();
    }
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error != 0) {
        const auto held = holdInterruption();
        removeHeld();
        throw FileWriteError(FileWriteError::Step::Write, error);
    }
}

StagedFile::StagedFile(StagedFile&& other) noexcept
    : target_(std::move(other.target_)),
      inPlace_(other.inPlace_),
      text_(std::move(other.text_)),
      temporary_(std::exchange(other.temporary_, {})) {}

StagedFile::~StagedFile() {
    if (temporary_.empty()) return;
    const auto held = holdInterruption();
    removeHeld();
}

void StagedFile::removeHeld() {
    ::unlink(temporary_.c_str());
    keepOnInterrupt(temporary_);
    temporary_.clear();
}

int StagedFile::renameHeld() {
    if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
        const int error = errno;
        removeHeld();
        return error;
    }
    keepOnInterrupt(temporary_);
    keepOnInterrupt(target_);
    temporary_.clear();
    return 0;
}

void StagedFile::commit() {
    if (inPlace_) {
        writeInPlace(target_, text_);
        return;
    }
    int error = 0;
    {
        const auto held = holdInterruption();
        error = renameHeld();
    }
    if (error != 0) throw FileWriteError(FileWriteError::Step::Rename, error);
    if (const int syncError = syncFolder(folderOf(target_))) throw FileWriteError(FileWriteError::Step::Write, syncError);
}

CommitErrors commitTogether(StagedFile& first, StagedFile& second) {
    CommitErrors errors;
    const auto commitAlone = [](StagedFile& file, std::optional<FileWriteError>& failure) {
        try {
            file.commit();
        } catch (const FileWriteError& error) {
            failure = error;
        }
    };
    // A device or a pipe is written, not renamed: there are no two renames to join.
    if (first.inPlace_ || second.inPlace_) {
        commitAlone(first, errors.first);
        if (!errors.first) commitAlone(second, errors.second);
        return errors;
    }
    {
        const auto held = holdInterruption();
        if (const int error = first.renameHeld()) {
            errors.first = FileWriteError(FileWriteError::Step::Rename, error);
            second.removeHeld();
            return errors;
        }
        if (const int error = second.renameHeld()) errors.second = FileWriteError(FileWriteError::Step::Rename, error);
    }
    if (const int error = syncFolder(folderOf(first.target_))) errors.first = FileWriteError(FileWriteError::Step::Write, error);
    if (errors.second || folderOf(second.target_) == folderOf(first.target_)) return errors;
    if (const int error = syncFolder(folderOf(second.target_))) errors.second = FileWriteError(FileWriteError::Step::Write, error);
    return errors;
}

void writeFileAtomically(const std::string& path, std::string_view text) { StagedFile(path, text).commit(); }

std::optional<int> fileCreationProblem(const std::string& path) {
    if (path.empty()) return ENOENT;
    if (path.size() >= PATH_MAX) return ENAMETOOLONG;
    const std::string target = resolvedTarget(path);
    const std::string name = nameOf(target);
    if (name.empty()) return EISDIR;
    if (name.size() > NAME_MAX) return ENAMETOOLONG;
    struct stat existing {};
    const bool replacing = ::stat(target.c_str(), &existing) == 0;
    if (replacing) {
        if (S_ISDIR(existing.st_mode)) return EISDIR;
        if (!S_ISREG(existing.st_mode)) {
            if (::access(target.c_str(), W_OK) != 0) return errno;
            return std::nullopt;
        }
    } else if (errno != ENOENT) {
        return errno;
    }
    const std::string folder = folderOf(target);
    struct stat folderStatus {};
    if (::stat(folder.c_str(), &folderStatus) != 0) return errno;
    if (!S_ISDIR(folderStatus.st_mode)) return ENOTDIR;
    if (::access(folder.c_str(), W_OK | X_OK) != 0) return errno;
    // The rename into place takes the temporary's name out of the folder, and the replaced
    // file's: the kernel refuses both where the folder or the file keeps its names.
    if (hasAttribute(folder, STATX_ATTR_APPEND)) return EPERM;
    if (replacing) {
        if (hasAttribute(target, STATX_ATTR_IMMUTABLE | STATX_ATTR_APPEND)) return EPERM;
        const uid_t user = ::geteuid();
        if ((folderStatus.st_mode & S_ISVTX) && existing.st_uid != user && folderStatus.st_uid != user &&
            !hasCapability(CAP_FOWNER)) {
            return EPERM;
        }
    }
    return std::nullopt;
}

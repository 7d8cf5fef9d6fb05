/*
 * Opens a file read-only and checks its ELF64 header, the program headers, the extent of the
 * section-header table and every loaded or dynamic segment against the size fstat reports.
 * headersFault reads through readAt and returns the first problem it finds as a sentence.
 * sharedObjectFault turns open and fstat failures into reasons of the same kind and closes the
 * descriptor on every path after a successful open.
 */
#include "gpu/SharedObjectCheck.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace gpu {

namespace {

#if defined(__x86_64__)
// Compared with e_machine, so that only objects built for the machine this code is compiled for
// are accepted.
constexpr uint16_t kMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr uint16_t kMachine = EM_AARCH64;
#else
#error "Unknown machine: name its ELF machine number."
#endif

// Loops because pread may return fewer bytes than asked for. EINTR is retried, while an error or a
// zero return (end of file) gives false.
bool readAt(int fd, void* data, size_t size, uint64_t offset) {
    auto* bytes = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t got = ::pread(fd, bytes, size, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        bytes += got;
        size -= static_cast<size_t>(got);
        offset += static_cast<uint64_t>(got);
    }
    return true;
}

// Whether [offset, offset + size) lies inside a file of fileSize bytes, without overflow.
bool inside(uint64_t offset, uint64_t size, uint64_t fileSize) {
    // Checking offset <= fileSize first keeps the subtraction from wrapping. For example, offset
    // 100 and size 50 in a 120-byte file gives 50 > 20, so the range is outside.
    return offset <= fileSize && size <= fileSize - offset;
}

std::optional<std::string> headersFault(int fd, uint64_t fileSize) {
    Elf64_Ehdr header{};
    // The size test comes first, so the header read cannot run past the end of the file.
    if (fileSize < sizeof header || !readAt(fd, &header, sizeof header, 0) ||
        std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0)
        return "it is not an ELF file";
    if (header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_ident[EI_DATA] != ELFDATA2LSB ||
        header.e_machine != kMachine)
        return "it is built for another machine";
    if (header.e_type != ET_DYN) return "it is not a shared object";
    // The entry size must equal Elf64_Phdr, because the headers are read straight into that
    // struct. The product is taken in 64 bits.
    if (header.e_phentsize != sizeof(Elf64_Phdr) ||
        !inside(header.e_phoff, uint64_t(header.e_phnum) * sizeof(Elf64_Phdr), fileSize))
        return "its program headers lie past the end of the file";
    // The loader does not read the section headers, but they come last: a file cut anywhere
    // past its segments loses them, and is as damaged as one cut earlier.
    if (header.e_shoff != 0 && !inside(header.e_shoff, uint64_t(header.e_shnum) * header.e_shentsize, fileSize))
        return "it is cut short: its section headers lie past the end of the file";
    // With e_phnum 0 the vector is empty, and readAt of 0 bytes returns true at once.
    std::vector<Elf64_Phdr> segments(header.e_phnum);
    if (!readAt(fd, segments.data(), segments.size() * sizeof(Elf64_Phdr), header.e_phoff))
        return "its program headers cannot be read";
    for (const Elf64_Phdr& segment : segments) {
        // Only PT_LOAD and PT_DYNAMIC segments are checked against the size; segments of any other
        // type are not.
        if ((segment.p_type == PT_LOAD || segment.p_type == PT_DYNAMIC) &&
            !inside(segment.p_offset, segment.p_filesz, fileSize))
            return "it is cut short: a loaded segment lies past the end of the file";
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> sharedObjectFault(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::string("it cannot be opened (") + std::strerror(errno) + ")";
    struct stat info {};
    std::optional<std::string> fault;
    // A failed fstat still reaches the close below.
    if (::fstat(fd, &info) != 0)
        fault = std::string("it cannot be read (") + std::strerror(errno) + ")";
    else
        fault = headersFault(fd, static_cast<uint64_t>(info.st_size));
    ::close(fd);
    return fault;
}

} // namespace gpu

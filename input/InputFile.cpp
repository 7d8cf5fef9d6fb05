/*
 * Opens an input as a regular file and wraps its descriptor in an FFmpeg reading context whose
 * read and seek callbacks call read, lseek and fstat directly. The descriptor travels as the
 * context's opaque pointer. The context owns it from inputContextOf until closeInputContext.
 */
#include "input/InputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

extern "C" {
#include <libavformat/avformat.h>
#include <libavformat/avio.h>
}

namespace {

constexpr int kBufferSize = 64 * 1024;

int descriptorOf(void* opaque) { return static_cast<int>(reinterpret_cast<intptr_t>(opaque)); }

int readBytes(void* opaque, uint8_t* buffer, int size) {
    for (;;) {
        const ssize_t n = ::read(descriptorOf(opaque), buffer, static_cast<size_t>(size));
        // A read interrupted by a signal is retried. End of file is reported as AVERROR_EOF
        // because FFmpeg expects the end to be signalled that way rather than by 0.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return AVERROR(errno);
        return n == 0 ? AVERROR_EOF : static_cast<int>(n);
    }
}

int64_t seekTo(void* opaque, int64_t offset, int whence) {
    const int fd = descriptorOf(opaque);
    // AVSEEK_SIZE asks for the stream's size, not a move, so fstat answers it without changing the
    // position.
    if (whence & AVSEEK_SIZE) {
        struct stat status {};
        return ::fstat(fd, &status) == 0 ? static_cast<int64_t>(status.st_size) : AVERROR(errno);
    }
    // AVSEEK_FORCE is an FFmpeg flag that lseek does not accept, so it is cleared. SEEK_SET,
    // SEEK_CUR and SEEK_END pass through.
    const off_t position = ::lseek(fd, static_cast<off_t>(offset), whence & ~AVSEEK_FORCE);
    return position < 0 ? AVERROR(errno) : static_cast<int64_t>(position);
}

}  // namespace

int openInputFile(const std::string& path, std::string& problem) {
    // O_NONBLOCK: opening a FIFO without a writer returns at once instead of waiting for one.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        problem = errno == ENOENT ? "File, " + path + ", does not exist"
                                  : "Failed to open " + path + ": " + std::strerror(errno);
        return -1;
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        problem = "File, " + path + ", is not a regular file";
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

AVIOContext* inputContextOf(int fd) {
    auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferSize));
    AVIOContext* context = buffer ? avio_alloc_context(buffer, kBufferSize, 0, reinterpret_cast<void*>(intptr_t{fd}),
                                                       readBytes, nullptr, seekTo)
                                  : nullptr;
    if (!context) {
        av_free(buffer);
        ::close(fd);
    }
    return context;
}

void closeInputContext(AVIOContext** context) {
    if (!*context) return;
    // The descriptor is taken from opaque before the context that holds it is freed.
    const int fd = descriptorOf((*context)->opaque);
    av_freep(&(*context)->buffer);
    avio_context_free(context);
    ::close(fd);
}

int refuseNestedOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) { return AVERROR(EPERM); }

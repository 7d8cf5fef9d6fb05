#pragma once
// An input is a file in the file system and nothing else. It is opened without blocking (a
// FIFO never hangs the run), refused unless it is a regular file, and handed to FFmpeg
// through a reading context of our own, so that no protocol ("concat:", "pipe:", "tcp://")
// is ever reached and no demuxer opens a file beside the one named (playlists, image
// sequences, references).
#include <string>

struct AVFormatContext;
struct AVIOContext;
struct AVDictionary;

// A descriptor of the regular file at the path, open for reading; -1 with `problem` set to the
// user-facing message ("File, X, does not exist", "File, X, is not a regular file", "Failed
// to open X: reason") when it cannot be opened.
int openInputFile(const std::string& path, std::string& problem);

// A seekable FFmpeg reading context that owns the descriptor; nullptr (and the descriptor
// closed) when it cannot be made. Free with closeInputContext.
AVIOContext* inputContextOf(int fd);
void closeInputContext(AVIOContext** context);

// An io_open callback for format contexts: every open a demuxer asks for is refused.
int refuseNestedOpen(AVFormatContext* format, AVIOContext** context, const char* url, int flags,
                     AVDictionary** options);

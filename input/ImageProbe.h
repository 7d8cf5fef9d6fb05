#pragma once
// Whether an input is a still image. Decided by the file's content, never by its name, and
// only for an allow-list of image formats, so that a video is never taken for an image.
#include <string>

struct AVIOContext;
struct AVInputFormat;

// True when the file's content is one of the accepted image formats. A file that does not
// exist or cannot be read gives false.
bool loadsAsImage(const std::string& path);

// Reading end of a regular file for FFmpeg (see InputFile.h), or nullptr when it cannot be
// opened. Close with closeInputContext.
AVIOContext* openImageFile(const std::string& path);

// The image demuxer for the content of `io` (rewound afterwards), or nullptr when the content
// is not an accepted image format.
const AVInputFormat* probeImageFormat(AVIOContext* io);

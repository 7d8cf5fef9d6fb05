#include "input/ImageProbe.h"

#include <array>
#include <string_view>

extern "C" {
#include <libavformat/avformat.h>
}

#include "input/InputFile.h"

namespace {

// Demuxers of single still images whose decoders give one picture. Container and
// animation formats (MP4, GIF, Matroska, YUV4MPEG ...) are deliberately absent.
constexpr std::array<std::string_view, 11> kImageDemuxers{
    "png_pipe", "jpeg_pipe", "tiff_pipe", "webp_pipe", "bmp_pipe", "j2k_pipe",
    "jpegxl_pipe", "psd_pipe", "ppm_pipe", "pgm_pipe", "pam_pipe",
};

bool isAcceptedDemuxer(const AVInputFormat* format) {
    if (format == nullptr || format->name == nullptr) return false;
    for (std::string_view name : kImageDemuxers) {
        if (name == format->name) return true;
    }
    return false;
}

} // namespace

AVIOContext* openImageFile(const std::string& path) {
    std::string problem;
    const int fd = openInputFile(path, problem);
    return fd < 0 ? nullptr : inputContextOf(fd);
}

const AVInputFormat* probeImageFormat(AVIOContext* io) {
    const AVInputFormat* format = nullptr;
    // An empty name: the demuxers that judge by file extension cannot match.
    if (av_probe_input_buffer2(io, &format, "", nullptr, 0, 0) < 0) return nullptr;
    return isAcceptedDemuxer(format) ? format : nullptr;
}

bool loadsAsImage(const std::string& path) {
    AVIOContext* io = openImageFile(path);
    if (io == nullptr) return false;
    const bool accepted = probeImageFormat(io) != nullptr;
    closeInputContext(&io);
    return accepted;
}

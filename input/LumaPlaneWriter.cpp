/*
 * Writes the luma plane of each decoded frame into the caller's destination. lumaLayoutOf turns
 * the pixel-format descriptor into a LumaSampleLayout. write checks the frame, reconfigures its
 * LumaConverter only when that layout changes, and converts the samples. It writes straight into
 * the destination, or for a rotated stream into a coded-size scratch plane that rotatePlane then
 * writes out. Every failure comes back as a message, not an exception.
 */
#include "input/LumaPlaneWriter.h"

#include <utility>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
}

#include "input/VideoRotation.h"
#include "input/VideoStreamDecoder.h"

std::optional<LumaSampleLayout> lumaLayoutOf(int format, int colorRange) {
    const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(format));
    if (!descriptor || descriptor->nb_components < 1) return std::nullopt;
    constexpr uint64_t unsupported = AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_HWACCEL |
                                     AV_PIX_FMT_FLAG_BITSTREAM | AV_PIX_FMT_FLAG_FLOAT | AV_PIX_FMT_FLAG_BAYER;
    // Formats whose first component is not luma (RGB, palette, XYZ) are refused, as are formats
    // whose samples cannot be read as plain integers.
    if (descriptor->flags & unsupported) return std::nullopt;
    if (format == AV_PIX_FMT_XYZ12LE || format == AV_PIX_FMT_XYZ12BE) return std::nullopt;
    const AVComponentDescriptor& luma = descriptor->comp[0];
    if (luma.plane != 0 || luma.depth < 8 || luma.depth > 16) return std::nullopt;
    // A sample spans two bytes once depth plus shift passes 8 bits. A step shorter than that would
    // make samples overlap.
    const int wordBytes = luma.depth + luma.shift > 8 ? 2 : 1;
    if (luma.step < wordBytes) return std::nullopt;
    LumaSampleLayout layout;
    layout.depth = luma.depth;
    layout.shift = luma.shift;
    layout.step = luma.step;
    layout.offset = luma.offset;
    layout.bigEndian = wordBytes == 2 && (descriptor->flags & AV_PIX_FMT_FLAG_BE);
    const std::string name = descriptor->name;
    // The "yuvj" formats are full range by definition, even when the frame's color_range is left
    // unset.
    layout.fullRange = colorRange == AVCOL_RANGE_JPEG || name.rfind("yuvj", 0) == 0;
    return layout;
}

std::string pixelFormatName(int format) {
    const char* name = av_get_pix_fmt_name(static_cast<AVPixelFormat>(format));
    return name ? name : "unknown";
}

LumaPlaneWriter::LumaPlaneWriter(std::string path_, int64_t codedWidth_, int64_t codedHeight_, int rotation_,
                                 size_t pitch_)
    : path(std::move(path_)), codedWidth(codedWidth_), codedHeight(codedHeight_), rotation(rotation_), pitch(pitch_) {
    // The scratch plane is allocated only when it will be used, once per writer, as codedWidth ×
    // codedHeight words.
    if (rotation != 0) unrotated.assign(static_cast<size_t>(codedWidth * codedHeight), 0);
}

std::optional<std::string> LumaPlaneWriter::write(const AVFrame& frame, uint16_t* destination, uint64_t index) {
    if (frame.width != codedWidth || frame.height != codedHeight) {
        return decodeFailureMessage(path, index,
                                    "the frame size changed from " + std::to_string(codedWidth) + "x" +
                                        std::to_string(codedHeight) + " to " + std::to_string(frame.width) + "x" +
                                        std::to_string(frame.height));
    }
    if (frame.flags & AV_FRAME_FLAG_CORRUPT || frame.decode_error_flags != 0) {
        return decodeFailureMessage(path, index, "the frame is damaged");
    }
    const auto layout = lumaLayoutOf(frame.format, frame.color_range);
    if (!layout) {
        return decodeFailureMessage(path, index, "pixel format " + pixelFormatName(frame.format) + " has no luma plane");
    }
    // Comparing layouts keeps the tables from being rebuilt per frame while still following a
    // stream whose pixel format changes partway through.
    if (!converterReady || converter.layout() != *layout) {
        converter.configure(*layout);
        converterReady = true;
    }
    if (rotation == 0) {
        converter.convert(frame.data[0], frame.linesize[0], codedWidth, codedHeight, destination, pitch);
    } else {
        converter.convert(frame.data[0], frame.linesize[0], codedWidth, codedHeight, unrotated.data(),
                          static_cast<size_t>(codedWidth));
        rotatePlane(unrotated.data(), static_cast<size_t>(codedWidth), codedWidth, codedHeight, rotation, destination,
                    pitch);
    }
    return std::nullopt;
}

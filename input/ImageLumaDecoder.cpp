/*
 * Decodes the first picture of an image file through libavformat and libavcodec and turns it into
 * one 10-bit video-range luma word per pixel, held in the high bits of a 16-bit word, with rows
 * packed without padding. decodeImageLuma picks the conversion by pixel format: palettes through
 * their colour table, gray and plain R'G'B' component by component, and other layouts through a
 * swscale conversion to 16-bit R'G'B'. Failures throw ImageDecodeError, or ImageDamagedError when
 * the picture's data is broken.
 */
#include "input/ImageLumaDecoder.h"

#include <algorithm>
#include <cmath>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include "input/ImageProbe.h"
#include "input/InputFile.h"
#include "input/LibavPointers.h"
#include "input/VideoStreamDecoder.h"

namespace {

struct InputCloser {
    AVIOContext* io = nullptr;
    AVFormatContext* format = nullptr;
    // The format context is closed before the custom I/O it reads from; the destructor runs on
    // every throw below as well as on return.
    ~InputCloser() {
        avformat_close_input(&format);
        closeInputContext(&io);  // custom I/O is ours to close
    }
};

struct SwsDeleter {
    void operator()(SwsContext* context) const { sws_freeContext(context); }
};

FramePtr decodeFirstPicture(const std::string& path) {
    InputCloser input;
    input.io = openImageFile(path);
    if (input.io == nullptr) throw ImageDecodeError("the file cannot be opened");
    const AVInputFormat* demuxer = probeImageFormat(input.io);
    if (demuxer == nullptr) throw ImageDecodeError("not a supported image format");

    input.format = avformat_alloc_context();
    if (input.format == nullptr) throw ImageDecodeError("out of memory");
    input.format->pb = input.io;
    input.format->io_open = refuseNestedOpen;
    // The empty URL is used because reading goes through the custom I/O set in pb.
    if (int status = avformat_open_input(&input.format, "", demuxer, nullptr); status < 0) {
        throw ImageDecodeError(avErrorText(status));
    }
    // The best video stream holds the picture; packets of any other stream are discarded below.
    const int streamIndex = av_find_best_stream(input.format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (streamIndex < 0) throw ImageDecodeError("no picture in the file");
    const AVCodecParameters* parameters = input.format->streams[streamIndex]->codecpar;
    const AVCodec* codec = avcodec_find_decoder(parameters->codec_id);
    if (codec == nullptr) throw ImageDecodeError("no decoder for its format");

    CodecContextPtr decoder(avcodec_alloc_context3(codec));
    if (!decoder || avcodec_parameters_to_context(decoder.get(), parameters) < 0) {
        throw ImageDecodeError("out of memory");
    }
    // Damage must fail the image, not be concealed. Checksums are checked where the format has
    // them (PNG); the JPEG decoder hides a cut-off or corrupted picture unless told to fail on
    // it. Other decoders are not made to: TIFF would then refuse every unknown tag.
    decoder->err_recognition |= AV_EF_CRCCHECK;
    if (codec->id == AV_CODEC_ID_MJPEG) decoder->err_recognition |= AV_EF_EXPLODE;
    if (int status = avcodec_open2(decoder.get(), codec, nullptr); status < 0) {
        throwIfOutOfMemory(status, true);
        throw ImageDecodeError(avErrorText(status));
    }

    FramePtr frame(av_frame_alloc());
    PacketPtr packet(av_packet_alloc());
    if (!frame || !packet) throw ImageDecodeError("out of memory");

    // The loop asks for a frame first and feeds one packet only when the decoder answers EAGAIN;
    // at end of file it sends a null packet to drain, and an EAGAIN after draining means no
    // picture came out.
    bool draining = false;
    for (;;) {
        int status = avcodec_receive_frame(decoder.get(), frame.get());
        if (status == 0) {
            // A frame flagged corrupt or carrying decode error flags is refused rather than used.
            if (frame->flags & AV_FRAME_FLAG_CORRUPT || frame->decode_error_flags != 0) {
                throw ImageDamagedError("the picture does not decode whole");
            }
            return frame;
        }
        if (status == AVERROR_EOF) throw ImageDecodeError("no picture in the file");
        if (status != AVERROR(EAGAIN)) {
            throwIfOutOfMemory(status);
            throw ImageDamagedError(avErrorText(status));
        }
        if (draining) throw ImageDecodeError("no picture in the file");

        status = av_read_frame(input.format, packet.get());
        if (status == AVERROR_EOF) {
            draining = true;
            status = avcodec_send_packet(decoder.get(), nullptr);
        } else if (status < 0) {
            throw ImageDecodeError(avErrorText(status));
        } else {
            if (packet->stream_index == streamIndex) status = avcodec_send_packet(decoder.get(), packet.get());
            // Every packet is unreferenced after use so the next read can fill it.
            av_packet_unref(packet.get());
        }
        // EOF and EAGAIN from sending are not errors; the next receive decides.
        if (status < 0 && status != AVERROR_EOF && status != AVERROR(EAGAIN)) {
            throwIfOutOfMemory(status);
            throw ImageDamagedError(avErrorText(status));
        }
    }
}

// BT.709 weights give luma in [0, 1], mapped to the 10-bit video range 64 to 940 and shifted six
// bits up: black gives 4096, white 940 << 6 = 60160, and 0.5 gives 502 << 6 = 32128.
uint16_t lumaWord(double r, double g, double b) {
    const double luma = std::clamp(0.2126 * r + 0.7152 * g + 0.0722 * b, 0.0, 1.0);
    return static_cast<uint16_t>(std::lround(64.0 + 876.0 * luma) << 6);
}

// Gray and plain R'G'B' layouts are read component by component as they are stored.
bool readsDirectly(const AVPixFmtDescriptor& desc) {
    // Palette, bitstream, float, Bayer and hardware layouts, and any component deeper than 16
    // bits, are left to another path.
    constexpr uint64_t kIndirect =
        AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_BITSTREAM | AV_PIX_FMT_FLAG_FLOAT | AV_PIX_FMT_FLAG_BAYER |
        AV_PIX_FMT_FLAG_HWACCEL;
    if (desc.flags & kIndirect) return false;
    for (int c = 0; c < desc.nb_components; ++c) {
        if (desc.comp[c].depth > 16) return false;
    }
    const bool rgb = (desc.flags & AV_PIX_FMT_FLAG_RGB) && desc.nb_components >= 3;
    // Gray allows an alpha component beside the gray one; R'G'B' needs at least three components.
    const bool gray = !(desc.flags & AV_PIX_FMT_FLAG_RGB) && desc.nb_components <= 2;
    return rgb || gray;
}

void lumaFromComponents(const AVFrame& frame, const AVPixFmtDescriptor& desc, LumaImage& image) {
    const auto width = static_cast<size_t>(image.width);
    const bool rgb = desc.flags & AV_PIX_FMT_FLAG_RGB;
    const int channels = rgb ? 3 : 1;
    // Each row is read into three consecutive thirds of line, one per channel, as 16-bit values;
    // gray uses only the first third.
    std::vector<uint16_t> line(width * 3);
    double maxValue[3];
    // Each channel is normalised by its own maximum: an 8-bit channel divides by 255, a 16-bit one
    // by 65535.
    for (int c = 0; c < channels; ++c) maxValue[c] = static_cast<double>((1u << desc.comp[c].depth) - 1);
    for (int y = 0; y < frame.height; ++y) {
        for (int c = 0; c < channels; ++c) {
            av_read_image_line2(line.data() + c * width, const_cast<const uint8_t**>(frame.data), frame.linesize, &desc,
                                0, y, c, frame.width, 0, 2);
        }
        uint16_t* out = image.words.data() + static_cast<size_t>(y) * width;
        for (size_t x = 0; x < width; ++x) {
            if (rgb) {
                out[x] = lumaWord(line[x] / maxValue[0], line[width + x] / maxValue[1], line[2 * width + x] / maxValue[2]);
            } else {
                const double v = line[x] / maxValue[0];
                // Gray feeds the same value to all three weights, which sum to 1, so luma equals
                // the gray level.
                out[x] = lumaWord(v, v, v);
            }
        }
    }
}

// The scaler would take a palette through Y'CbCr and lose its exact colours.
void lumaFromPalette(const AVFrame& frame, LumaImage& image) {
    const auto width = static_cast<size_t>(image.width);
    const auto* palette = reinterpret_cast<const uint32_t*>(frame.data[1]);  // 0xAARRGGBB entries
    uint16_t words[256];
    // All 256 entries are converted once, then each pixel looks up its index.
    for (int i = 0; i < 256; ++i) {
        const uint32_t entry = palette[i];
        words[i] = lumaWord(((entry >> 16) & 0xFF) / 255.0, ((entry >> 8) & 0xFF) / 255.0, (entry & 0xFF) / 255.0);
    }
    for (int y = 0; y < frame.height; ++y) {
        const uint8_t* indices = frame.data[0] + static_cast<ptrdiff_t>(y) * frame.linesize[0];
        uint16_t* out = image.words.data() + static_cast<size_t>(y) * width;
        for (size_t x = 0; x < width; ++x) out[x] = words[indices[x]];
    }
}

// The full-range Y'CbCr aliases become their plain formats, with the full range noted in fullRange
// instead.
AVPixelFormat withoutFullRangeAlias(AVPixelFormat format, bool& fullRange) {
    switch (format) {
    case AV_PIX_FMT_YUVJ420P: fullRange = true; return AV_PIX_FMT_YUV420P;
    case AV_PIX_FMT_YUVJ411P: fullRange = true; return AV_PIX_FMT_YUV411P;
    case AV_PIX_FMT_YUVJ422P: fullRange = true; return AV_PIX_FMT_YUV422P;
    case AV_PIX_FMT_YUVJ440P: fullRange = true; return AV_PIX_FMT_YUV440P;
    case AV_PIX_FMT_YUVJ444P: fullRange = true; return AV_PIX_FMT_YUV444P;
    default: return format;
    }
}

// Y'CbCr, palette, float and other layouts have no R'G'B' to read; the scaler turns them
// into 16-bit R'G'B' first.
void lumaThroughRgb48(const AVFrame& frame, LumaImage& image) {
    bool fullRange = frame.color_range == AVCOL_RANGE_JPEG;
    const AVPixelFormat source = withoutFullRangeAlias(static_cast<AVPixelFormat>(frame.format), fullRange);
    std::unique_ptr<SwsContext, SwsDeleter> scaler(
        sws_getContext(frame.width, frame.height, source, frame.width, frame.height, AV_PIX_FMT_RGB48,
                       SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT | SWS_FULL_CHR_H_INP, nullptr, nullptr,
                       nullptr));
    if (!scaler) {
        const char* name = av_get_pix_fmt_name(static_cast<AVPixelFormat>(frame.format));
        throw ImageDecodeError(std::string("unsupported pixel format ") + (name ? name : "?"));
    }
    // The frame's matrix is used when it lies from BT.709 to BT.2020 constant luminance and is not
    // unspecified; anything else falls back to swscale's default.
    const int colorspace = frame.colorspace >= AVCOL_SPC_BT709 && frame.colorspace <= AVCOL_SPC_BT2020_CL &&
                                   frame.colorspace != AVCOL_SPC_UNSPECIFIED
                               ? frame.colorspace
                               : SWS_CS_DEFAULT;
    // The source range follows fullRange, the output is full-range R'G'B', brightness is 0, and
    // contrast and saturation are 1.0 in 16.16 fixed point.
    sws_setColorspaceDetails(scaler.get(), sws_getCoefficients(colorspace), fullRange ? 1 : 0,
                             sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);

    const auto width = static_cast<size_t>(image.width);
    // Packed RGB48 rows are width * 6 bytes apart with no padding.
    std::vector<uint16_t> rgb(width * 3 * static_cast<size_t>(image.height));
    uint8_t* destination[4] = {reinterpret_cast<uint8_t*>(rgb.data()), nullptr, nullptr, nullptr};
    int destinationPitch[4] = {static_cast<int>(width * 3 * sizeof(uint16_t)), 0, 0, 0};
    // sws_scale returns the height of output written; anything short of the whole picture fails.
    if (sws_scale(scaler.get(), frame.data, frame.linesize, 0, frame.height, destination, destinationPitch) !=
        frame.height) {
        throw ImageDecodeError("its pixels cannot be converted");
    }
    for (size_t i = 0; i < width * static_cast<size_t>(image.height); ++i) {
        image.words[i] = lumaWord(rgb[3 * i] / 65535.0, rgb[3 * i + 1] / 65535.0, rgb[3 * i + 2] / 65535.0);
    }
}

} // namespace

LumaImage decodeImageLuma(const std::string& path) {
    FramePtr frame = decodeFirstPicture(path);
    if (frame->width <= 0 || frame->height <= 0) throw ImageDecodeError("the picture is empty");
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame->format));
    if (desc == nullptr) throw ImageDecodeError("unknown pixel format");

    LumaImage image;
    image.width = frame->width;
    image.height = frame->height;
    // One word per pixel, rows width words apart.
    image.words.resize(static_cast<size_t>(image.width) * static_cast<size_t>(image.height));
    // PAL8 is tested before readsDirectly, which would refuse it anyway for its palette flag.
    if (frame->format == AV_PIX_FMT_PAL8) {
        lumaFromPalette(*frame, image);
    } else if (readsDirectly(*desc)) {
        lumaFromComponents(*frame, *desc, image);
    } else {
        lumaThroughRgb48(*frame, image);
    }
    return image;
}

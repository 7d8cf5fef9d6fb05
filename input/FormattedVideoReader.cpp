/*
 * Opens a container video file through VideoStreamDecoder and StreamMetadata, checks its duration,
 * frame rate, frame count, size, rotation, transfer characteristics, Dolby Vision configuration
 * and stereo layout, and records them in videoAttributes. It then opens the decoder, seeks to the
 * start frame and hands the decoder to a DecodeThread. The constructor's steps run in a fixed
 * order: the container is opened first because every later step reads its stream or metadata, and
 * the stereo layout is read before the decoder opens. After construction the decoder member is
 * empty, and frames come from the DecodeThread one PlaneQueue plane at a time through nextPlane.
 */
#include "input/FormattedVideoReader.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <system_error>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
}

#include "base/Logger.h"
#include "base/OutOfMemory.h"
#include "base/VQError.h"
#include "input/DecodeThread.h"
#include "input/IsoBoxReader.h"
#include "input/LumaPlaneWriter.h"
#include "input/PlaneQueue.h"
#include "input/TransferFunction.h"
#include "input/VideoStreamDecoder.h"

namespace {

// The decoder runs a frame ahead of the caller: a caller that normalises a frame at once gives
// its plane back before it scores the frame, one that normalises it in its own sweep holds it.
constexpr size_t kPlanesInFlight = 2;

// Formats with %g for error messages, so 29.97 reads as "29.97" and zero as "0".
std::string numberText(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// The file URL of a path, as a browser would write it.
std::string fileUrl(const std::string& filename) {
    // If the absolute path cannot be formed, the given path is used as it stands.
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(filename, error);
    if (error) absolute = filename;
    // Unreserved and path-safe characters stay; every other byte, including each byte of a
    // multi-byte UTF-8 character, becomes %XX, so a space turns into %20.
    static const std::string kept = "-._~/!$&'()*+,;=:@";
    std::string url = "file://";
    for (const char c : absolute.lexically_normal().string()) {
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) || kept.find(c) != std::string::npos) {
            url += c;
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", byte);
            url += escaped;
        }
    }
    return url;
}

} // namespace

// A failing check throws before the DecodeThread is created, so a failed open starts no decoding
// thread.
FormattedVideoReader::FormattedVideoReader(gpu::DevicePtr device_, gpu::LibraryPtr library_, std::string filename_,
                                           uint64_t startFrame, uint64_t endFrame, SeekMode seekMode)
    : VideoReader(std::move(device_), std::move(library_), std::move(filename_), startFrame, endFrame) {
    // The first frame's storage is allocated before any other step; the seeker fills it and the
    // DecodeThread takes it as its starting frame.
    DecodedFrame start = withMemoryFor("opening " + filename, DecodedFrame::allocate);
    logger().info("File URL: %s", fileUrl(filename).c_str());
    std::error_code error;
    // The error_code overload is used, so a filesystem error while checking counts as the file not
    // existing instead of throwing.
    if (!std::filesystem::exists(filename, error)) logAndThrow("File, " + filename + ", does not exist");

    openContainer();
    readDurationAndFramerate();
    detectRotation();
    logger().info("Resolution: %ldx%ld", videoAttributes->width, videoAttributes->height);
    logger().info("Bit-depth: %ld", readBitDepth());
    // The recorded bit depth is 10 whatever the source depth, because every plane handed out holds
    // 10-bit words; the source depth is only logged.
    videoAttributes->bitdepth = 10;
    readColorInfo();
    logger().info("Transfer characteristics: %s",
                  std::string(rawValue(*videoAttributes->transferCharacteristics)).c_str());

    // Frames reach the GPU as 16-bit unorm samples that carry 10-bit video-range values in their
    // high bits, as pixelRangeCoeffs describes.
    inputFormat = gpu::PixelFormat::R16Unorm;
    videoAttributes->pixelFormat = kPixelFormatX420;
    pixelRangeCoeffs = LinearEquationCoefficients::forHighBit10Words();
    logger().info("Pixel format: %u", videoAttributes->pixelFormat);
    setupPipeline();

    // The decoder is told before it opens whether to deliver both views.
    readStereoLayout();
    openDecoder(*decoder);

    // The row pitch is the upright width rounded up to a multiple of 32 samples: 1920 stays 1920,
    // and 1921 becomes 1952.
    planePitch = (static_cast<size_t>(videoAttributes->width) + 31) / 32 * 32;
    viewSamples = planePitch * static_cast<size_t>(videoAttributes->height);
    // A stereo frame's plane holds the left view followed by the right one.
    auto planes = std::make_unique<PlaneQueue>(kPlanesInFlight, viewSamples * (videoAttributes->stereo ? 2 : 1));
    // The writer gets the coded size and the rotation, since the frames it receives are still in
    // coded orientation.
    LumaPlaneWriter writer(filename, codedWidth, codedHeight, rotation, planePitch);

    const FrameRange range{videoAttributes->startFrameIndex, videoAttributes->endFrameIndex,
                           videoAttributes->numOfFrames};
    // The seeker works on the decoder member, fills start with the first frame, and is given
    // reopenDecoder as its way to obtain a freshly opened decoder.
    StartFrameSeeker(filename, range, [this] { return reopenDecoder(); }).seek(seekMode, decoder, start);
    // frameIndex counts from the start frame and rises by one for each delivered plane.
    frameIndex = range.start;
    // The decoder, the first frame, the writer and the queue all move into the thread; the decoder
    // member is empty from here on.
    decoding = std::make_unique<DecodeThread>(filename, DecodeThread::Range{range.start, range.end}, std::move(decoder),
                                              std::move(start), std::move(writer), std::move(planes),
                                              videoAttributes->stereo, viewSamples);
}

FormattedVideoReader::~FormattedVideoReader() = default;

void FormattedVideoReader::openContainer() {
    // Open errors map to messages by kind: a path that is not a file keeps the decoder's own text,
    // a file without video is named as such, and anything else is reported as unreadable with the
    // cause.
    try {
        decoder = std::make_unique<VideoStreamDecoder>(filename);
    } catch (const VideoStreamDecoder::OpenError& error) {
        if (error.kind() == VideoStreamDecoder::OpenError::Kind::NotAFile) logAndThrow(error.what());
        if (error.kind() == VideoStreamDecoder::OpenError::Kind::NoVideoStream) {
            logAndThrow("File, " + filename + ", does not have a video track");
        }
        logAndThrow("File, " + filename + ", cannot be read as a video file (" + error.what() + ")");
    }
    try {
        // Container metadata is parsed from the already opened format and stream; a malformed ISO
        // box fails the file as damaged.
        metadata = readStreamMetadata(filename, *decoder->format(), *decoder->stream());
    } catch (const IsoBoxError& error) {
        logAndThrow("File, " + filename + ", is damaged: " + error.what());
    }
}

void FormattedVideoReader::readDurationAndFramerate() {
    const MediaTime duration = metadata.duration;
    const double seconds = duration.seconds();
    // A non-positive timescale, or a length that is non-finite or not above zero, rejects the
    // file.
    if (duration.timescale <= 0 || !std::isfinite(seconds) || seconds <= 0.0) {
        logAndThrow("File, " + filename + ", has no valid duration");
    }
    videoAttributes->duration = duration;
    logger().info("Duration: %f", seconds);

    const AVStream* stream = decoder->stream();
    AVRational rate = stream->avg_frame_rate;
    // The average frame rate is preferred; a zero or negative numerator or denominator falls back
    // to the stream's r_frame_rate.
    if (rate.num <= 0 || rate.den <= 0) rate = stream->r_frame_rate;
    const double framerate = rate.num > 0 && rate.den > 0 ? static_cast<float>(av_q2d(rate)) : 0.0;
    if (!std::isfinite(framerate) || framerate <= 0.0) {
        logAndThrow("Invalid frame rate, " + numberText(framerate) + ", of " + filename + ".");
    }
    videoAttributes->framerate = framerate;
    logger().info("Framerate: %f", framerate);

    // The frame count is duration times rate, rounded to nearest: 10.01 s at 29.97 fps is
    // 299.9997, giving 300.
    const double frames = std::round(seconds * framerate);
    // The upper bound is 2^64, so the conversion to uint64_t cannot overflow; a count below one
    // frame is refused.
    if (!std::isfinite(frames) || frames < 1.0 || frames >= 18446744073709551616.0) {
        logAndThrow("File, " + filename + ", has no valid frame count (duration " + numberText(seconds) +
                    " s, frame rate " + numberText(framerate) + ")");
    }
    videoAttributes->numOfFrames = static_cast<uint64_t>(frames);
}

void FormattedVideoReader::detectRotation() {
    const AVCodecParameters* parameters = decoder->stream()->codecpar;
    // The coded size comes from the codec parameters and is kept apart from the reported size,
    // which a rotation may swap.
    codedWidth = parameters->width;
    codedHeight = parameters->height;
    if (codedWidth <= 0 || codedHeight <= 0) {
        logAndThrow("Invalid resolution, " + std::to_string(codedWidth) + "x" + std::to_string(codedHeight) + ", of " +
                    filename + ".");
    }
    videoAttributes->width = codedWidth;
    videoAttributes->height = codedHeight;

    const AffineTransform transform = metadata.displayMatrix;
    // The container's matrix is stored as it is, and replaced by an upright transform only for a
    // supported non-zero rotation.
    orientationTransform = transform;
    if (transform.isIdentity()) {
        logger().info("No rotation needed");
        return;
    }
    const auto degrees = rotationDegrees(transform);
    // A matrix that rotationDegrees cannot map to a rotation is logged in full and fails the file.
    if (!degrees) {
        logger().error("Unsupported rotation. Transform: (a: %ld, b: %ld, c: %ld, d: %ld, tx: %ld, ty: %ld).",
                       static_cast<long>(transform.a), static_cast<long>(transform.b), static_cast<long>(transform.c),
                       static_cast<long>(transform.d), static_cast<long>(transform.tx),
                       static_cast<long>(transform.ty));
        throw VQError("Rotation " + transform.description() + " not supported");
    }
    rotation = *degrees;
    if (rotation == 0) {
        logger().info("No rotation needed");
        return;
    }
    // Quarter turns swap the reported size: coded 1920x1080 turned by 90 is reported as 1080x1920;
    // a half turn keeps it.
    if (rotation == 90 || rotation == 270) std::swap(videoAttributes->width, videoAttributes->height);
    logger().info("Rotate by %ld clockwise. Transform: (a: %ld, b: %ld, c: %ld, d: %ld, tx: %ld, ty: %ld). "
                  "Adjusted resolution: %ldx%ld",
                  static_cast<long>(rotation), static_cast<long>(transform.a), static_cast<long>(transform.b),
                  static_cast<long>(transform.c), static_cast<long>(transform.d), static_cast<long>(transform.tx),
                  static_cast<long>(transform.ty), videoAttributes->width, videoAttributes->height);
    // The upright transform is built for the already swapped size.
    orientationTransform = uprightTransform(transform, videoAttributes->width, videoAttributes->height);
}

// The depth of the pixel format's first component is preferred, then bits_per_raw_sample, and 10
// when neither is known.
int64_t FormattedVideoReader::readBitDepth() const {
    const AVCodecParameters* parameters = decoder->stream()->codecpar;
    if (const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(parameters->format))) {
        return descriptor->comp[0].depth;
    }
    if (parameters->bits_per_raw_sample > 0) return parameters->bits_per_raw_sample;
    return 10;
}

void FormattedVideoReader::readColorInfo() {
    const AVCodecParameters* parameters = decoder->stream()->codecpar;
    const std::optional<std::string> name = transferFunctionName(parameters->color_trc);
    // A stream with no named transfer tag is treated as BT.709 and the choice logged as an error;
    // a tag with a name but no matching TransferCharacteristics fails the file.
    if (!name) {
        videoAttributes->transferCharacteristics = TransferCharacteristics::BT709;
        logger().error("Transfer characteristics metadata not found. Setting it to %s", "ITU_R_709_2");
    } else if (const auto transfer = fromRawValue<TransferCharacteristics>(*name)) {
        videoAttributes->transferCharacteristics = *transfer;
    } else {
        logAndThrow("Transfer characteristics, " + *name + ", not supported");
    }

    // A configuration is attached even to a stream without Dolby Vision, where isDolbyVision stays
    // false; records are parsed in order, so a later record overwrites the fields an earlier one
    // set.
    auto config = std::make_shared<DolbyVisionConfiguration>();
    videoAttributes->dolbyVisionConfig = config;
    for (const std::vector<uint8_t>& record : metadata.dolbyVisionRecords) config->parseConfigurationRecord(record);
    if (!config->isDolbyVision) return;

    logger().error("Dolby Vision: Version=%hhu.%hhu, Profile=%hhu.%hhu, Level=%hhu", config->versionMajor,
                   config->versionMinor, config->profile, config->compatibilityId, config->level);
    // The transfer follows from profile and compatibility id; an unmapped pair fails, and profile
    // 5 fails next even when it maps, so only a mapped profile other than 5 replaces the transfer
    // read above.
    const auto transfer = dolbyVisionTransfer(config->profile, config->compatibilityId);
    if (!transfer) {
        logAndThrow("Dolby Vision profile " + std::to_string(config->profile) + "." +
                    std::to_string(config->compatibilityId) +
                    " not supported. Only profile 5, profile 8.1, profile 8.4, and profile 20 are supported");
    }
    if (config->profile == 5) {
        // Profile 5 pictures are coded in a colour space that only the Dolby Vision reshaping
        // turns back into luma; scoring the coded samples would be meaningless.
        logAndThrow("Dolby Vision profile 5 in " + filename +
                    " is not supported by this build: its pictures cannot be reshaped");
    }
    videoAttributes->transferCharacteristics = *transfer;
}

void FormattedVideoReader::readStereoLayout() {
    videoAttributes->stereo = metadata.multiViewStereo;
    videoAttributes->projection = metadata.projection;
    videoAttributes->framepacking = metadata.framePacking;
    videoAttributes->rightEyeFirst = metadata.rightEyeFirst;
    // Without frame packing nothing more is checked; with it, two-view MV-HEVC coding and
    // side-by-side equirectangular packing are each refused.
    if (!videoAttributes->framepacking) return;
    if (videoAttributes->stereo) logAndThrow("MV-HEVC stream detected with frame-packing stereo layout");
    if (videoAttributes->framepacking == FramePacking::sideBySide &&
        videoAttributes->projection == Projection::equirectangular) {
        logAndThrow("Side By Side frame-packing is not supported with Equirectangular projection.");
    }
}

void FormattedVideoReader::openDecoder(VideoStreamDecoder& streamDecoder) const {
    try {
        streamDecoder.openDecoder(videoAttributes->stereo);
    } catch (const VideoStreamDecoder::OpenError&) {
        logAndThrow("Failed to decode video in " + filename);
    }
    // After the codec opens, a known pixel format in which lumaLayoutOf finds no luma plane is
    // refused; AV_PIX_FMT_NONE passes unchecked.
    const AVCodecParameters* parameters = streamDecoder.stream()->codecpar;
    if (parameters->format != AV_PIX_FMT_NONE && !lumaLayoutOf(parameters->format, parameters->color_range)) {
        logAndThrow("Pixel format " + pixelFormatName(parameters->format) + " of " + filename +
                    " is not supported: it has no luma plane");
    }
}

// Opens the file again from scratch, with the same stereo request and pixel-format check as the
// first decoder.
std::unique_ptr<VideoStreamDecoder> FormattedVideoReader::reopenDecoder() const {
    std::unique_ptr<VideoStreamDecoder> reopened;
    try {
        reopened = std::make_unique<VideoStreamDecoder>(filename);
    } catch (const VideoStreamDecoder::OpenError&) {
        logAndThrow("Failed to decode video in " + filename);
    }
    openDecoder(*reopened);
    return reopened;
}

uint16_t* FormattedVideoReader::nextPlane() {
    // A failure reported by the thread is recorded even when samples came with it; frameIndex
    // rises only for a delivered plane.
    DecodeThread::Next next = decoding->next();
    if (next.failure) setFailure(std::move(*next.failure));
    if (!next.samples) return nullptr;
    ++frameIndex;
    return next.samples;
}

PlaneView FormattedVideoReader::viewOf(uint16_t* samples) const {
    // Rows are planePitch samples apart, given in bytes; width and height are the upright ones.
    return PlaneView{samples, planePitch * sizeof(uint16_t), static_cast<uint64_t>(videoAttributes->width),
                     static_cast<uint64_t>(videoAttributes->height)};
}

// The left view of a stereo frame, the frame itself otherwise.
std::optional<PlaneView> FormattedVideoReader::nextPixelBuffer() {
    uint16_t* samples = nextPlane();
    if (!samples) return std::nullopt;
    return viewOf(samples);
}

void FormattedVideoReader::releasePixelBuffers() { decoding->release(); }

std::pair<std::optional<PlaneView>, std::optional<PlaneView>> FormattedVideoReader::nextStereoPixelBuffers() {
    // Mono streams use the base class's handling; a stereo plane gives the left view at its start
    // and the right view viewSamples words later.
    if (!videoAttributes->stereo) return VideoReader::nextStereoPixelBuffers();
    uint16_t* samples = nextPlane();
    if (!samples) return {std::nullopt, std::nullopt};
    return {viewOf(samples), viewOf(samples + viewSamples)};
}

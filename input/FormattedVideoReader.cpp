#include "input/FormattedVideoReader.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <system_error>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/dovi_meta.h>
#include <libavutil/pixdesc.h>
#include <libavutil/spherical.h>
#include <libavutil/stereo3d.h>
}

#include "base/Logger.h"
#include "base/OutOfMemory.h"
#include "base/VQError.h"
#include "input/IsoBoxReader.h"
#include "input/TransferFunction.h"
#include "input/VideoStreamDecoder.h"

namespace {

constexpr int64_t kNoTimestamp = AV_NOPTS_VALUE;

// Decoded planes waiting for the caller, plus the one it holds: enough for the decoder to run
// on while the caller works on a frame.
constexpr size_t kPlanesInFlight = 3;

std::string numberText(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// The file URL of a path, as a browser would write it.
std::string fileUrl(const std::string& filename) {
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(filename, error);
    if (error) absolute = filename;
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

// Where plane 0 holds the luma samples of a decoded picture, or none for layouts without a
// luma plane (RGB, palette, hardware surfaces, bit-packed or floating-point samples).
std::optional<LumaSampleLayout> lumaLayoutOf(int format, int colorRange) {
    const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(format));
    if (!descriptor || descriptor->nb_components < 1) return std::nullopt;
    constexpr uint64_t unsupported = AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_HWACCEL |
                                     AV_PIX_FMT_FLAG_BITSTREAM | AV_PIX_FMT_FLAG_FLOAT | AV_PIX_FMT_FLAG_BAYER;
    if (descriptor->flags & unsupported) return std::nullopt;
    if (format == AV_PIX_FMT_XYZ12LE || format == AV_PIX_FMT_XYZ12BE) return std::nullopt;
    const AVComponentDescriptor& luma = descriptor->comp[0];
    if (luma.plane != 0 || luma.depth < 8 || luma.depth > 16) return std::nullopt;
    const int wordBytes = luma.depth + luma.shift > 8 ? 2 : 1;
    if (luma.step < wordBytes) return std::nullopt;
    LumaSampleLayout layout;
    layout.depth = luma.depth;
    layout.shift = luma.shift;
    layout.step = luma.step;
    layout.offset = luma.offset;
    layout.bigEndian = wordBytes == 2 && (descriptor->flags & AV_PIX_FMT_FLAG_BE);
    const std::string name = descriptor->name;
    layout.fullRange = colorRange == AVCOL_RANGE_JPEG || name.rfind("yuvj", 0) == 0;
    return layout;
}

std::string pixelFormatName(int format) {
    const char* name = av_get_pix_fmt_name(static_cast<AVPixelFormat>(format));
    return name ? name : "unknown";
}

const uint8_t* streamSideData(const AVStream* stream, AVPacketSideDataType type, size_t minimumSize) {
    const AVCodecParameters* parameters = stream->codecpar;
    const AVPacketSideData* entry =
        av_packet_side_data_get(parameters->coded_side_data, parameters->nb_coded_side_data, type);
    return entry && entry->size >= minimumSize ? entry->data : nullptr;
}

// The configuration record bytes that FFmpeg's parsed Dolby Vision side data came from.
std::vector<uint8_t> recordOf(const AVDOVIDecoderConfigurationRecord& dovi) {
    return {dovi.dv_version_major, dovi.dv_version_minor,
            static_cast<uint8_t>((dovi.dv_profile << 1) | ((dovi.dv_level >> 5) & 1)),
            static_cast<uint8_t>(((dovi.dv_level & 0x1f) << 3) | (dovi.rpu_present_flag << 2) |
                                 (dovi.el_present_flag << 1) | dovi.bl_present_flag),
            static_cast<uint8_t>(dovi.dv_bl_signal_compatibility_id << 4)};
}

std::optional<Projection> projectionOfKind(uint32_t kind) {
    if (kind == fourCC("rect")) return Projection::rectilinear;
    if (kind == fourCC("equi")) return Projection::equirectangular;
    if (kind == fourCC("hequ")) return Projection::half_equirectangular;
    return std::nullopt;
}

std::optional<FramePacking> packingOfKind(uint32_t kind) {
    if (kind == fourCC("side")) return FramePacking::sideBySide;
    if (kind == fourCC("over")) return FramePacking::overUnder;
    return std::nullopt;
}

AffineTransform transformOf(const TrackMatrix& matrix) {
    return {matrix.a(), matrix.b(), matrix.c(), matrix.d(), matrix.tx(), matrix.ty()};
}

} // namespace

FormattedVideoReader::FormattedVideoReader(gpu::DevicePtr device_, gpu::LibraryPtr library_, std::string filename_,
                                           uint64_t startFrame, uint64_t endFrame, SeekMode seekMode_)
    : VideoReader(std::move(device_), std::move(library_), std::move(filename_), startFrame, endFrame),
      seekMode(seekMode_) {
    pendingFrame.reset(av_frame_alloc());
    if (!pendingFrame) failOutOfMemory("opening " + filename);
    logger().info("File URL: %s", fileUrl(filename).c_str());
    std::error_code error;
    if (!std::filesystem::exists(filename, error)) logAndThrow("File, " + filename + ", does not exist");

    openContainer();
    readDurationAndFramerate();
    detectRotation();
    logger().info("Resolution: %ldx%ld", videoAttributes->width, videoAttributes->height);
    logger().info("Bit-depth: %ld", readBitDepth());
    videoAttributes->bitdepth = 10;
    readColorInfo();
    logger().info("Transfer characteristics: %s",
                  std::string(rawValue(*videoAttributes->transferCharacteristics)).c_str());

    inputFormat = gpu::PixelFormat::R16Unorm;
    videoAttributes->pixelFormat = kPixelFormatX420;
    pixelRangeCoeffs = LinearEquationCoefficients::forHighBit10Words();
    logger().info("Pixel format: %u", videoAttributes->pixelFormat);
    setupPipeline();

    openDecoder();
    readStereoLayout();

    planePitch = (static_cast<size_t>(videoAttributes->width) + 31) / 32 * 32;
    planes = std::make_unique<PlaneQueue>(kPlanesInFlight, planePitch * static_cast<size_t>(videoAttributes->height));
    if (rotation != 0) unrotated.assign(static_cast<size_t>(codedWidth * codedHeight), 0);

    if (seekMode == SeekMode::Fast) {
        if (const auto startTime = seekByTimeRange()) {
            if (!positionAt(*startTime)) {
                // The key frame the container led to could not reach the start frame (an open
                // group whose leading pictures need the group before, uneven timestamps):
                // decode from the beginning instead.
                restartDecoding();
                seekToStartFrame();
            }
        } else if (videoAttributes->startFrameIndex != 0) {
            seekToStartFrame();
        }
    } else {
        seekToStartFrame();
    }
}

FormattedVideoReader::~FormattedVideoReader() {
    planes->stop();
    if (decoding.joinable()) decoding.join();
}

std::string FormattedVideoReader::secondViewNotDecodedMessage(const std::string& filename) {
    return "MV-HEVC stream detected in, " + filename +
           ". This build decodes only its base view and cannot deliver the second view.";
}

void FormattedVideoReader::openContainer() {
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
        if (auto metadata = readContainerMetadata(filename)) {
            boxes = std::move(*metadata);
            trackBoxes = boxes->track(static_cast<uint32_t>(decoder->stream()->id));
        }
    } catch (const IsoBoxError& error) {
        logAndThrow("File, " + filename + ", is damaged: " + error.what());
    }
}

void FormattedVideoReader::readDurationAndFramerate() {
    const AVFormatContext* format = decoder->format();
    const AVStream* stream = decoder->stream();
    MediaTime duration{0, 0, MediaTime::kValid, 0};
    if (boxes && boxes->movieDuration && boxes->movieDuration->value > 0 && boxes->movieDuration->timescale > 0) {
        duration.value = boxes->movieDuration->value;
        duration.timescale = boxes->movieDuration->timescale;
    } else if (format->duration > 0 && format->duration != AV_NOPTS_VALUE) {
        duration.value = format->duration;
        duration.timescale = AV_TIME_BASE;
    } else if (stream->duration > 0 && stream->duration != AV_NOPTS_VALUE && stream->time_base.num == 1 &&
               stream->time_base.den > 0) {
        duration.value = stream->duration;
        duration.timescale = stream->time_base.den;
    }
    const double seconds = duration.seconds();
    if (duration.timescale <= 0 || !std::isfinite(seconds) || seconds <= 0.0) {
        logAndThrow("File, " + filename + ", has no valid duration");
    }
    videoAttributes->duration = duration;
    logger().info("Duration: %f", seconds);

    AVRational rate = stream->avg_frame_rate;
    if (rate.num <= 0 || rate.den <= 0) rate = stream->r_frame_rate;
    const double framerate = rate.num > 0 && rate.den > 0 ? static_cast<float>(av_q2d(rate)) : 0.0;
    if (!std::isfinite(framerate) || framerate <= 0.0) {
        logAndThrow("Invalid frame rate, " + numberText(framerate) + ", of " + filename + ".");
    }
    videoAttributes->framerate = framerate;
    logger().info("Framerate: %f", framerate);

    const double frames = std::round(seconds * framerate);
    if (!std::isfinite(frames) || frames < 1.0 || frames >= 18446744073709551616.0) {
        logAndThrow("File, " + filename + ", has no valid frame count (duration " + numberText(seconds) +
                    " s, frame rate " + numberText(framerate) + ")");
    }
    videoAttributes->numOfFrames = static_cast<uint64_t>(frames);
}

void FormattedVideoReader::detectRotation() {
    const AVCodecParameters* parameters = decoder->stream()->codecpar;
    codedWidth = parameters->width;
    codedHeight = parameters->height;
    if (codedWidth <= 0 || codedHeight <= 0) {
        logAndThrow("Invalid resolution, " + std::to_string(codedWidth) + "x" + std::to_string(codedHeight) + ", of " +
                    filename + ".");
    }
    videoAttributes->width = codedWidth;
    videoAttributes->height = codedHeight;

    AffineTransform transform;
    if (trackBoxes) {
        transform = transformOf(trackBoxes->matrix);
    } else {
        const auto* matrix = reinterpret_cast<const int32_t*>(
            streamSideData(decoder->stream(), AV_PKT_DATA_DISPLAYMATRIX, 9 * sizeof(int32_t)));
        if (matrix) {
            TrackMatrix trackMatrix;
            std::copy(matrix, matrix + 9, trackMatrix.m.begin());
            transform = transformOf(trackMatrix);
        }
    }
    orientationTransform = transform;
    if (transform.isIdentity()) {
        logger().info("No rotation needed");
        return;
    }
    const auto degrees = rotationDegrees(transform);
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
    if (rotation == 90 || rotation == 270) std::swap(videoAttributes->width, videoAttributes->height);
    logger().info("Rotate by %ld clockwise. Transform: (a: %ld, b: %ld, c: %ld, d: %ld, tx: %ld, ty: %ld). "
                  "Adjusted resolution: %ldx%ld",
                  static_cast<long>(rotation), static_cast<long>(transform.a), static_cast<long>(transform.b),
                  static_cast<long>(transform.c), static_cast<long>(transform.d), static_cast<long>(transform.tx),
                  static_cast<long>(transform.ty), videoAttributes->width, videoAttributes->height);
    orientationTransform = uprightTransform(transform, videoAttributes->width, videoAttributes->height);
}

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
    if (!name) {
        videoAttributes->transferCharacteristics = TransferCharacteristics::BT709;
        logger().error("Transfer characteristics metadata not found. Setting it to %s", "ITU_R_709_2");
    } else if (const auto transfer = fromRawValue<TransferCharacteristics>(*name)) {
        videoAttributes->transferCharacteristics = *transfer;
    } else {
        logAndThrow("Transfer characteristics, " + *name + ", not supported");
    }

    auto config = std::make_shared<DolbyVisionConfiguration>();
    videoAttributes->dolbyVisionConfig = config;
    if (trackBoxes) {
        for (const VisualSampleEntryInfo& entry : trackBoxes->sampleEntries) {
            if (entry.dvcC) config->parseConfigurationRecord(*entry.dvcC);
            if (entry.dvvC) config->parseConfigurationRecord(*entry.dvvC);
        }
    } else {
        if (const uint8_t* data = streamSideData(decoder->stream(), AV_PKT_DATA_DOVI_CONF,
                                                 sizeof(AVDOVIDecoderConfigurationRecord))) {
            config->parseConfigurationRecord(recordOf(*reinterpret_cast<const AVDOVIDecoderConfigurationRecord*>(data)));
        }
    }
    if (!config->isDolbyVision) return;

    logger().error("Dolby Vision: Version=%hhu.%hhu, Profile=%hhu.%hhu, Level=%hhu", config->versionMajor,
                   config->versionMinor, config->profile, config->compatibilityId, config->level);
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
    videoAttributes->stereo = false;
    if (boxes) {
        for (const VideoTrackBoxes& track : boxes->tracks) {
            for (const VisualSampleEntryInfo& entry : track.sampleEntries) {
                if (entry.hasLayeredHevcConfiguration && entry.hasLeftEyeView && entry.hasRightEyeView) {
                    videoAttributes->stereo = true;
                }
            }
        }
    }
    if (trackBoxes) {
        for (const VisualSampleEntryInfo& entry : trackBoxes->sampleEntries) {
            if (entry.projectionKind) videoAttributes->projection = projectionOfKind(*entry.projectionKind);
            if (entry.viewPackingKind) videoAttributes->framepacking = packingOfKind(*entry.viewPackingKind);
        }
    } else {
        const AVStream* stream = decoder->stream();
        if (const auto* stereo = reinterpret_cast<const AVStereo3D*>(
                streamSideData(stream, AV_PKT_DATA_STEREO3D, sizeof(AVStereo3D)))) {
            videoAttributes->framepacking = stereo->type == AV_STEREO3D_SIDEBYSIDE  ? std::optional(FramePacking::sideBySide)
                                            : stereo->type == AV_STEREO3D_TOPBOTTOM ? std::optional(FramePacking::overUnder)
                                                                                    : std::nullopt;
        }
        if (const auto* spherical = reinterpret_cast<const AVSphericalMapping*>(
                streamSideData(stream, AV_PKT_DATA_SPHERICAL, sizeof(AVSphericalMapping)))) {
            if (spherical->projection == AV_SPHERICAL_EQUIRECTANGULAR) {
                // Bounds are fractions of the width in 0.32 fixed point; cropping half of it
                // leaves 180 degrees.
                const uint64_t cropped = uint64_t(spherical->bound_left) + spherical->bound_right;
                videoAttributes->projection = cropped == (uint64_t(1) << 31) ? Projection::half_equirectangular
                                                                              : Projection::equirectangular;
            } else if (spherical->projection == AV_SPHERICAL_HALF_EQUIRECTANGULAR) {
                videoAttributes->projection = Projection::half_equirectangular;
            } else if (spherical->projection == AV_SPHERICAL_RECTILINEAR) {
                videoAttributes->projection = Projection::rectilinear;
            } else {
                videoAttributes->projection = std::nullopt;
            }
        }
    }
    if (!videoAttributes->framepacking) return;
    if (videoAttributes->stereo) logAndThrow("MV-HEVC stream detected with frame-packing stereo layout");
    if (videoAttributes->framepacking == FramePacking::sideBySide &&
        videoAttributes->projection == Projection::equirectangular) {
        logAndThrow("Side By Side frame-packing is not supported with Equirectangular projection.");
    }
}

void FormattedVideoReader::openDecoder() {
    try {
        decoder->openDecoder();
    } catch (const VideoStreamDecoder::OpenError&) {
        logAndThrow("Failed to decode video in " + filename);
    }
    const AVCodecParameters* parameters = decoder->stream()->codecpar;
    if (parameters->format != AV_PIX_FMT_NONE && !lumaLayoutOf(parameters->format, parameters->color_range)) {
        logAndThrow("Pixel format " + pixelFormatName(parameters->format) + " of " + filename +
                    " is not supported: it has no luma plane");
    }
}

void FormattedVideoReader::restartDecoding() {
    av_frame_unref(pendingFrame.get());
    frameIndex = 0;
    try {
        decoder = std::make_unique<VideoStreamDecoder>(filename);
    } catch (const VideoStreamDecoder::OpenError&) {
        logAndThrow("Failed to decode video in " + filename);
    }
    openDecoder();
}

void FormattedVideoReader::checkFrameRange() const {
    const uint64_t start = videoAttributes->startFrameIndex;
    const uint64_t end = videoAttributes->endFrameIndex;
    if (start >= videoAttributes->numOfFrames) failStartFrame();
    if (end != kNoEndFrame && end >= videoAttributes->numOfFrames) {
        logAndThrow("Failed to seek to end frame in " + filename + ". Total number of frames is " +
                    std::to_string(videoAttributes->numOfFrames) + ".");
    }
}

void FormattedVideoReader::failStartFrame() const {
    logAndThrow("Failed to seek to start frame in " + filename + ". Total number of frames is " +
                std::to_string(videoAttributes->numOfFrames) + ".");
}

std::optional<int64_t> FormattedVideoReader::seekByTimeRange() {
    checkFrameRange();
    const uint64_t start = videoAttributes->startFrameIndex;
    if (start == 0) return std::nullopt;

    const AVFrame* first = decodeFrame();
    if (!first) failStartFrame();
    const int64_t firstPresentation = first->best_effort_timestamp;

    std::unique_ptr<VideoStreamDecoder> samples;
    try {
        samples = std::make_unique<VideoStreamDecoder>(filename);
    } catch (const VideoStreamDecoder::OpenError&) {
        logAndThrow("Failed to seek in video, " + filename);
    }
    // Count the stored samples in decode order; the start frame's time follows from the
    // decode time of sample `start` and the first frame's presentation delay.
    uint64_t count = 0;
    int64_t firstDecode = kNoTimestamp;
    try {
        while (const AVPacket* packet = samples->nextPacket()) {
            if (packet->size == 0 || (packet->flags & AV_PKT_FLAG_DISCARD)) continue;
            ++count;
            if (count == 1) firstDecode = packet->dts;
            if (count > start) {
                if (firstPresentation == kNoTimestamp || firstDecode == kNoTimestamp || packet->dts == kNoTimestamp) {
                    return std::nullopt;
                }
                return packet->dts + (firstPresentation - firstDecode);
            }
        }
    } catch (const VideoStreamDecoder::StreamError& error) {
        logAndThrow(decodeFailure(frameIndex, error.what()));
    }
    failStartFrame();
}

bool FormattedVideoReader::positionAt(int64_t startTime) {
    if (!decoder->seekBackward(startTime)) return false;
    for (;;) {
        AVFrame* frame = decodeFrame();
        if (!frame) return false;
        const int64_t time = frame->best_effort_timestamp;
        if (time == kNoTimestamp) return false;
        if (time < startTime) continue;
        // A picture that needed frames from before the key frame cannot start the sequence.
        if (time != startTime || frame->flags & AV_FRAME_FLAG_CORRUPT || frame->decode_error_flags != 0) return false;
        av_frame_move_ref(pendingFrame.get(), frame);
        frameIndex = videoAttributes->startFrameIndex;
        return true;
    }
}

void FormattedVideoReader::seekToStartFrame() {
    checkFrameRange();
    const uint64_t start = videoAttributes->startFrameIndex;
    while (frameIndex < start) {
        if (!decodeFrame() || frameIndex > videoAttributes->endFrameIndex) failStartFrame();
        ++frameIndex;
    }
}

AVFrame* FormattedVideoReader::decodeFrame() {
    try {
        return decoder->nextFrame();
    } catch (const VideoStreamDecoder::StreamError& error) {
        logAndThrow(decodeFailure(frameIndex, error.what()));
    }
}

std::string FormattedVideoReader::decodeFailure(uint64_t index, const std::string& reason) const {
    return "Failed to decode video in " + filename + " at frame " + std::to_string(index) + ": " + reason;
}

std::optional<std::string> FormattedVideoReader::convertFrame(const AVFrame& frame, uint16_t* destination,
                                                              uint64_t index) {
    if (frame.width != codedWidth || frame.height != codedHeight) {
        return decodeFailure(index, "the frame size changed from " + std::to_string(codedWidth) + "x" +
                                        std::to_string(codedHeight) + " to " + std::to_string(frame.width) + "x" +
                                        std::to_string(frame.height));
    }
    if (frame.flags & AV_FRAME_FLAG_CORRUPT || frame.decode_error_flags != 0) {
        return decodeFailure(index, "the frame is damaged");
    }
    const auto layout = lumaLayoutOf(frame.format, frame.color_range);
    if (!layout) return decodeFailure(index, "pixel format " + pixelFormatName(frame.format) + " has no luma plane");
    if (!converterReady || converter.layout() != *layout) {
        converter.configure(*layout);
        converterReady = true;
    }
    if (rotation == 0) {
        converter.convert(frame.data[0], frame.linesize[0], codedWidth, codedHeight, destination, planePitch);
    } else {
        converter.convert(frame.data[0], frame.linesize[0], codedWidth, codedHeight, unrotated.data(),
                          static_cast<size_t>(codedWidth));
        rotatePlane(unrotated.data(), static_cast<size_t>(codedWidth), codedWidth, codedHeight, rotation, destination,
                    planePitch);
    }
    return std::nullopt;
}

// Every exception on the decoding thread ends the sequence as a failure with its message;
// none may reach the end of the thread, where it would end the process without a word.
void FormattedVideoReader::produceFrames() {
    uint64_t index = frameIndex;
    try {
        decodeFrames(index);
    } catch (const std::exception& error) {
        planes->pushFailure(isOutOfMemory(error) ? outOfMemoryMessage("decoding frame " + std::to_string(index) +
                                                                      " of " + filename)
                                                 : decodeFailure(index, error.what()));
    } catch (...) {
        planes->pushFailure(decodeFailure(index, "unknown error"));
    }
}

void FormattedVideoReader::decodeFrames(uint64_t& index) {
    const uint64_t end = videoAttributes->endFrameIndex;
    while (const auto plane = planes->acquire()) {
        if (index > end) {
            planes->pushEnd(*plane);
            return;
        }
        AVFrame* frame = nullptr;
        if (pendingFrame->buf[0]) {
            frame = pendingFrame.get();
        } else {
            try {
                frame = decoder->nextFrame();
            } catch (const VideoStreamDecoder::StreamError& error) {
                planes->pushFailure(*plane, decodeFailure(index, error.what()));
                return;
            }
        }
        if (!frame) {
            planes->pushEnd(*plane);
            return;
        }
        const auto problem = convertFrame(*frame, planes->plane(*plane), index);
        av_frame_unref(frame);
        if (problem) {
            planes->pushFailure(*plane, *problem);
            return;
        }
        planes->pushFrame(*plane);
        ++index;
    }
}

std::optional<PlaneView> FormattedVideoReader::nextPixelBuffer() {
    if (!decoding.joinable()) {
        try {
            decoding = std::thread([this] { produceFrames(); });
        } catch (const std::system_error& error) {
            setFailure(isOutOfMemory(error) ? outOfMemoryMessage("starting the decoding thread of " + filename)
                                            : error.what());
            return std::nullopt;
        }
    }
    PlaneQueue::Item item = planes->next();
    if (item.kind == PlaneQueue::Item::Kind::Failure) setFailure(item.failure);
    if (item.kind != PlaneQueue::Item::Kind::Frame) return std::nullopt;
    ++frameIndex;
    return PlaneView{planes->plane(item.plane), planePitch * sizeof(uint16_t),
                     static_cast<uint64_t>(videoAttributes->width), static_cast<uint64_t>(videoAttributes->height)};
}

std::pair<std::optional<PlaneView>, std::optional<PlaneView>> FormattedVideoReader::nextStereoPixelBuffers() {
    if (videoAttributes->stereo) {
        setFailure(secondViewNotDecodedMessage(filename));
        return {std::nullopt, std::nullopt};
    }
    return VideoReader::nextStereoPixelBuffers();
}

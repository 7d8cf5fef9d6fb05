/*
 * Gathers one video stream's metadata from two sources: the container's own boxes and FFmpeg's
 * stream side data. readStreamMetadata reads the boxes once. It takes the duration from the first
 * source that gives a positive one, and the stereo flag from any track. The matrix, Dolby Vision
 * records, projection and packing then come either from the matching track's boxes or from side
 * data, never from both.
 */
#include "input/StreamMetadata.h"

#include <algorithm>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dovi_meta.h>
#include <libavutil/spherical.h>
#include <libavutil/stereo3d.h>
}

#include "input/ContainerMetadata.h"
#include "input/IsoBoxReader.h"

namespace {

AffineTransform transformOf(const TrackMatrix& matrix) {
    return {matrix.a(), matrix.b(), matrix.c(), matrix.d(), matrix.tx(), matrix.ty()};
}

MediaTime durationOf(const ContainerMetadata* boxes, const AVFormatContext& format, const AVStream& stream) {
    MediaTime duration{0, 0, MediaTime::kValid, 0};
    // Priority is the movie box, then the format's duration in AV_TIME_BASE units, then the
    // stream's own; each counts only with a positive value and timescale, and FFmpeg's unknown
    // marker is refused.
    if (boxes && boxes->movieDuration && boxes->movieDuration->value > 0 && boxes->movieDuration->timescale > 0) {
        duration.value = boxes->movieDuration->value;
        duration.timescale = boxes->movieDuration->timescale;
    } else if (format.duration > 0 && format.duration != AV_NOPTS_VALUE) {
        duration.value = format.duration;
        duration.timescale = AV_TIME_BASE;
    } else if (stream.duration > 0 && stream.duration != AV_NOPTS_VALUE && stream.time_base.num == 1 &&
               stream.time_base.den > 0) {
        // Only 1/den time bases pass, so den serves as the timescale: 900000 at 1/90000 gives ten
        // seconds, while a 1001/30000 base is skipped and the timescale stays 0.
        duration.value = stream.duration;
        duration.timescale = stream.time_base.den;
    }
    return duration;
}

// Any video track, not only the decoded one: the second layer may be stored as its own track.
bool declaresMultiViewStereo(const ContainerMetadata& boxes) {
    return std::any_of(boxes.tracks.begin(), boxes.tracks.end(), [](const VideoTrackBoxes& track) {
        return std::any_of(track.sampleEntries.begin(), track.sampleEntries.end(), [](const VisualSampleEntryInfo& e) {
            return e.hasLayeredHevcConfiguration && e.hasLeftEyeView && e.hasRightEyeView;
        });
    });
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

// The track matrix replaces the default even when it is the identity. Records are appended in
// sample-entry order; for projection and packing a later entry overwrites an earlier one, and an
// unknown kind resets the field to none.
void readTrackBoxes(const VideoTrackBoxes& track, StreamMetadata& metadata) {
    metadata.displayMatrix = transformOf(track.matrix);
    for (const VisualSampleEntryInfo& entry : track.sampleEntries) {
        if (entry.dvcC) metadata.dolbyVisionRecords.push_back(*entry.dvcC);
        if (entry.dvvC) metadata.dolbyVisionRecords.push_back(*entry.dvvC);
        if (entry.projectionKind) metadata.projection = projectionOfKind(*entry.projectionKind);
        if (entry.viewPackingKind) metadata.framePacking = packingOfKind(*entry.viewPackingKind);
    }
}

// Null unless the coded side data has an entry of this type at least minimumSize bytes long, which
// is what lets readSideData cast the bytes to a struct of that size.
const uint8_t* streamSideData(const AVStream& stream, AVPacketSideDataType type, size_t minimumSize) {
    const AVCodecParameters* parameters = stream.codecpar;
    const AVPacketSideData* entry =
        av_packet_side_data_get(parameters->coded_side_data, parameters->nb_coded_side_data, type);
    return entry && entry->size >= minimumSize ? entry->data : nullptr;
}

// The configuration record bytes that FFmpeg's parsed Dolby Vision side data came from.
std::vector<uint8_t> recordOf(const AVDOVIDecoderConfigurationRecord& dovi) {
    // Packs the version bytes, then profile << 1 with level bit 5 in bit 0, then the level's low
    // five bits over the rpu, el and bl flags, then the id in the high nibble: profile 8, level 6,
    // all flags, id 1 gives 16, 55, 16.
    return {dovi.dv_version_major, dovi.dv_version_minor,
            static_cast<uint8_t>((dovi.dv_profile << 1) | ((dovi.dv_level >> 5) & 1)),
            static_cast<uint8_t>(((dovi.dv_level & 0x1f) << 3) | (dovi.rpu_present_flag << 2) |
                                 (dovi.el_present_flag << 1) | dovi.bl_present_flag),
            static_cast<uint8_t>(dovi.dv_bl_signal_compatibility_id << 4)};
}

std::optional<Projection> projectionOf(const AVSphericalMapping& spherical) {
    switch (spherical.projection) {
    case AV_SPHERICAL_EQUIRECTANGULAR: {
        // Bounds are fractions of the width in 0.32 fixed point; cropping half of it leaves
        // 180 degrees.
        const uint64_t cropped = uint64_t(spherical.bound_left) + spherical.bound_right;
        // Summing in 64 bits keeps the total from wrapping; bounds of 2^30 each add to 2^31 and
        // give half-equirectangular, any other sum full equirectangular.
        return cropped == (uint64_t(1) << 31) ? Projection::half_equirectangular : Projection::equirectangular;
    }
    case AV_SPHERICAL_HALF_EQUIRECTANGULAR: return Projection::half_equirectangular;
    case AV_SPHERICAL_RECTILINEAR: return Projection::rectilinear;
    default: return std::nullopt;
    }
}

std::optional<FramePacking> packingOf(const AVStereo3D& stereo) {
    if (stereo.type == AV_STEREO3D_SIDEBYSIDE) return FramePacking::sideBySide;
    if (stereo.type == AV_STEREO3D_TOPBOTTOM) return FramePacking::overUnder;
    return std::nullopt;
}

void readSideData(const AVStream& stream, StreamMetadata& metadata) {
    if (const auto* matrix = reinterpret_cast<const int32_t*>(
            streamSideData(stream, AV_PKT_DATA_DISPLAYMATRIX, 9 * sizeof(int32_t)))) {
        TrackMatrix trackMatrix;
        // Copied into a TrackMatrix so side data goes through the same conversion as a box matrix.
        std::copy(matrix, matrix + 9, trackMatrix.m.begin());
        metadata.displayMatrix = transformOf(trackMatrix);
    }
    if (const uint8_t* data = streamSideData(stream, AV_PKT_DATA_DOVI_CONF, sizeof(AVDOVIDecoderConfigurationRecord))) {
        metadata.dolbyVisionRecords.push_back(recordOf(*reinterpret_cast<const AVDOVIDecoderConfigurationRecord*>(data)));
    }
    if (const auto* stereo =
            reinterpret_cast<const AVStereo3D*>(streamSideData(stream, AV_PKT_DATA_STEREO3D, sizeof(AVStereo3D)))) {
        metadata.framePacking = packingOf(*stereo);
        // An unmapped stereo type clears the packing and leaves rightEyeFirst false even with the
        // invert flag set.
        metadata.rightEyeFirst = metadata.framePacking && (stereo->flags & AV_STEREO3D_FLAG_INVERT);
    }
    if (const auto* spherical = reinterpret_cast<const AVSphericalMapping*>(
            streamSideData(stream, AV_PKT_DATA_SPHERICAL, sizeof(AVSphericalMapping)))) {
        metadata.projection = projectionOf(*spherical);
    }
}

} // namespace

StreamMetadata readStreamMetadata(const std::string& path, const AVFormatContext& format, const AVStream& stream) {
    const std::optional<ContainerMetadata> boxes = readContainerMetadata(path);
    // The stream's id is looked up as the track id; unreadable boxes or no such track give no
    // track.
    const VideoTrackBoxes* track = boxes ? boxes->track(static_cast<uint32_t>(stream.id)) : nullptr;
    StreamMetadata metadata;
    metadata.duration = durationOf(boxes ? &*boxes : nullptr, format, stream);
    metadata.multiViewStereo = boxes && declaresMultiViewStereo(*boxes);
    // A track with boxes is described by them alone, even where they leave something out.
    if (track) {
        readTrackBoxes(*track, metadata);
    } else {
        readSideData(stream, metadata);
    }
    return metadata;
}

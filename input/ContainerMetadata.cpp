/*
 * Reads the movie duration and the video tracks from the payload of a 'moov' box, walking its
 * child boxes with the box helpers and the byte reader. Each 'trak' whose handler is 'vide'
 * becomes a VideoTrackBoxes entry. That entry takes its id and matrix from 'tkhd' and one
 * VisualSampleEntryInfo per 'stsd' entry. The Dolby Vision records, the layered HEVC flag, the eye
 * views, the projection and the view packing are read from each sample entry's child boxes.
 */
#include "input/ContainerMetadata.h"

#include "input/IsoBoxReader.h"

namespace {

// SampleEntry (8 bytes) and VisualSampleEntry fields (70 bytes) come before the child boxes.
constexpr size_t kVisualSampleEntryHeader = 78;

// Copies the bytes, so the result does not depend on the file buffer the span points into.
std::vector<uint8_t> bytesOf(std::span<const uint8_t> span) { return {span.begin(), span.end()}; }

MovieDuration parseMovieHeader(std::span<const uint8_t> mvhd) {
    IsoByteReader reader(mvhd);
    const uint8_t version = reader.u8();
    reader.skip(3);
    MovieDuration duration;
    // Version 1 stores 64-bit creation and modification times and duration, hence the 16 skipped
    // bytes. Version 0 stores 32-bit ones, hence 8.
    if (version == 1) {
        reader.skip(16);
        duration.timescale = reader.i32();
        duration.value = static_cast<int64_t>(reader.u64());
    } else {
        reader.skip(8);
        duration.timescale = reader.i32();
        const uint32_t value = reader.u32();
        // All ones means an unknown duration in version 0.
        duration.value = value == 0xffffffffu ? -1 : static_cast<int64_t>(value);
    }
    return duration;
}

void parseTrackHeader(std::span<const uint8_t> tkhd, VideoTrackBoxes& track) {
    IsoByteReader reader(tkhd);
    const uint8_t version = reader.u8();
    reader.skip(3);
    // The creation and modification times come before the track id.
    reader.skip(version == 1 ? 16 : 8);
    track.trackId = reader.u32();
    reader.skip(4);
    // Skips the duration, then 16 bytes of reserved, layer, alternate group, volume and reserved
    // fields, leaving the nine matrix values.
    reader.skip(version == 1 ? 8 : 4);
    reader.skip(8 + 2 + 2 + 2 + 2);
    for (int32_t& value : track.matrix.m) value = reader.i32();
}

// The four-character kind held by a full box such as 'prji' or 'pkin'.
std::optional<uint32_t> kindOf(std::span<const uint8_t> container, uint32_t infoType) {
    const auto info = findChild(container, infoType);
    if (!info) return std::nullopt;
    IsoByteReader reader(info->payload);
    // Skips the full box's version and flags.
    reader.skip(4);
    return reader.u32();
}

void parseVideoExtendedUsage(std::span<const uint8_t> vexu, VisualSampleEntryInfo& entry) {
    for (const IsoBox& box : childBoxes(vexu)) {
        if (box.type == fourCC("eyes")) {
            if (const auto stri = findChild(box.payload, fourCC("stri"))) {
                IsoByteReader reader(stri->payload);
                reader.skip(4);
                const uint8_t flags = reader.u8();
                // As read here, bit 0 marks the left eye view and bit 1 the right.
                entry.hasLeftEyeView = flags & 0x01;
                entry.hasRightEyeView = flags & 0x02;
            }
        } else if (box.type == fourCC("proj")) {
            // When a later box of the same kind appears, its value replaces the earlier one; an
            // absent info box leaves the field empty.
            if (const auto kind = kindOf(box.payload, fourCC("prji"))) entry.projectionKind = kind;
        } else if (box.type == fourCC("pack")) {
            if (const auto kind = kindOf(box.payload, fourCC("pkin"))) entry.viewPackingKind = kind;
        }
    }
}

VisualSampleEntryInfo parseVisualSampleEntry(const IsoBox& box) {
    VisualSampleEntryInfo entry;
    entry.format = box.type;
    // A payload shorter than the fixed fields yields an entry holding only the format.
    if (box.payload.size() < kVisualSampleEntryHeader) return entry;
    for (const IsoBox& child : childBoxes(box.payload.subspan(kVisualSampleEntryHeader))) {
        if (child.type == fourCC("dvcC")) {
            entry.dvcC = bytesOf(child.payload);
        } else if (child.type == fourCC("dvvC")) {
            entry.dvvC = bytesOf(child.payload);
        } else if (child.type == fourCC("lhvC")) {
            entry.hasLayeredHevcConfiguration = true;
        } else if (child.type == fourCC("vexu")) {
            parseVideoExtendedUsage(child.payload, entry);
        }
    }
    return entry;
}

std::optional<VideoTrackBoxes> parseTrack(std::span<const uint8_t> trak) {
    const auto handler = findPath(trak, {fourCC("mdia"), fourCC("hdlr")});
    if (!handler) return std::nullopt;
    IsoByteReader handlerReader(handler->payload);
    // Skips version, flags and pre_defined to reach the handler type. Tracks with no handler, or
    // with a handler other than 'vide', are left out.
    handlerReader.skip(8);
    if (handlerReader.u32() != fourCC("vide")) return std::nullopt;

    VideoTrackBoxes track;
    // Without a 'tkhd', the track keeps trackId 0 and the identity matrix from the defaults.
    if (const auto tkhd = findChild(trak, fourCC("tkhd"))) parseTrackHeader(tkhd->payload, track);
    const auto stsd = findPath(trak, {fourCC("mdia"), fourCC("minf"), fourCC("stbl"), fourCC("stsd")});
    if (stsd) {
        IsoByteReader reader(stsd->payload);
        reader.skip(8);  // version, flags, entry count
        // Every entry in the 'stsd' is parsed as a visual sample entry.
        for (const IsoBox& entry : childBoxes(reader.rest())) {
            track.sampleEntries.push_back(parseVisualSampleEntry(entry));
        }
    }
    return track;
}

} // namespace

const VideoTrackBoxes* ContainerMetadata::track(uint32_t trackId) const {
    for (const VideoTrackBoxes& candidate : tracks) {
        // Returns the first track with that id. The pointer stays valid only while tracks is not
        // changed.
        if (candidate.trackId == trackId) return &candidate;
    }
    return nullptr;
}

ContainerMetadata parseMovieBox(std::span<const uint8_t> moov) {
    ContainerMetadata metadata;
    for (const IsoBox& box : childBoxes(moov)) {
        if (box.type == fourCC("mvhd")) {
            // If there is more than one 'mvhd', the last one wins.
            metadata.movieDuration = parseMovieHeader(box.payload);
        } else if (box.type == fourCC("trak")) {
            if (auto track = parseTrack(box.payload)) metadata.tracks.push_back(std::move(*track));
        }
    }
    return metadata;
}

std::optional<ContainerMetadata> readContainerMetadata(const std::string& path) {
    const IsoFileTopLevel topLevel = readIsoTopLevel(path);
    // A file without a movie box yields no metadata.
    if (!topLevel.moov) return std::nullopt;
    return parseMovieBox(*topLevel.moov);
}

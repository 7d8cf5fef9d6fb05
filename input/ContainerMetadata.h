#pragma once
// What the boxes of an ISO base media file say about the movie and one video track: movie
// duration, the track's display matrix, raw Dolby Vision records, projection, view packing
// and whether the track carries a second (multi-view) layer.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

struct MovieDuration {
    int64_t value = 0;
    int32_t timescale = 0;
};

// The track header matrix {a, b, u, c, d, v, x, y, w}; a, b, c, d, x, y in 16.16 fixed point.
struct TrackMatrix {
    std::array<int32_t, 9> m{0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x40000000};
    double a() const { return m[0] / 65536.0; }
    double b() const { return m[1] / 65536.0; }
    double c() const { return m[3] / 65536.0; }
    double d() const { return m[4] / 65536.0; }
    double tx() const { return m[6] / 65536.0; }
    double ty() const { return m[7] / 65536.0; }
};

// One visual sample description of the track, in file order.
struct VisualSampleEntryInfo {
    uint32_t format = 0;  // 'avc1', 'hvc1', 'dvh1' ...
    std::optional<std::vector<uint8_t>> dvcC;
    std::optional<std::vector<uint8_t>> dvvC;
    std::optional<uint32_t> projectionKind;   // 'rect', 'equi', 'hequ' ... of vexu/proj/prji
    std::optional<uint32_t> viewPackingKind;  // 'side', 'over' of vexu/pack/pkin
    bool hasLayeredHevcConfiguration = false;  // an 'lhvC' box: a second layer is coded
    bool hasLeftEyeView = false;               // vexu/eyes/stri
    bool hasRightEyeView = false;
};

struct VideoTrackBoxes {
    uint32_t trackId = 0;
    TrackMatrix matrix;
    std::vector<VisualSampleEntryInfo> sampleEntries;
};

struct ContainerMetadata {
    std::optional<MovieDuration> movieDuration;
    std::vector<VideoTrackBoxes> tracks;  // the video tracks, in file order

    const VideoTrackBoxes* track(uint32_t trackId) const;
};

// Parses the payload of a 'moov' box; throws IsoBoxError for a box that breaks its bounds.
ContainerMetadata parseMovieBox(std::span<const uint8_t> moov);

// Reads the file's boxes; none when the file is not an ISO base media file or has no movie
// box. Throws IsoBoxError when the movie box is damaged.
std::optional<ContainerMetadata> readContainerMetadata(const std::string& path);

#pragma once
// Rewrites the movie box of a small MP4 that ffmpeg made, to add what ffmpeg cannot write:
// Dolby Vision records, projection and view-packing boxes, multi-view markers, any track
// matrix. The movie box must come after the media data, so that no chunk offset moves.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mp4edit {

using Bytes = std::vector<uint8_t>;

Bytes box(std::string_view type, const Bytes& payload);
Bytes fullBox(std::string_view type, uint8_t version, uint32_t flags, const Bytes& payload);
Bytes u32(uint32_t value);
Bytes fourCCBytes(std::string_view code);
Bytes concat(std::initializer_list<Bytes> parts);

// lhvC of a second layer. Its one array holds a NAL unit of a reserved type in layer 1, which
// decoders skip: FFmpeg's demuxer refuses the file when the arrays take fewer than 8 bytes.
Bytes layeredHevcConfiguration();

// A Dolby Vision configuration box ('dvcC' or 'dvvC'), version 1.0, with base layer and RPU.
Bytes dolbyVisionConfiguration(const char* type, uint8_t profile, uint8_t level, uint8_t compatibilityId);

// vexu with the given parts: stereo eyes (stri flags: bit 0 left, bit 1 right; a hero box with
// the hero eye, 1 left, 2 right, when given), a projection kind ('rect', 'equi', 'hequ' ...) and
// a view-packing kind ('side', 'over').
Bytes videoExtendedUsage(std::optional<uint8_t> eyeFlags, const char* projectionKind, const char* packingKind,
                         std::optional<uint8_t> heroEye = std::nullopt);

class Mp4BoxEditor {
public:
    explicit Mp4BoxEditor(const std::filesystem::path& source);

    // Appends a child box to the first sample description of the first video track.
    Mp4BoxEditor& addToVideoSampleEntry(const Bytes& childBox);
    // Replaces the first video track's matrix {a, b, u, c, d, v, x, y, w} (16.16 and 2.30).
    Mp4BoxEditor& setTrackMatrix(const std::array<int32_t, 9>& matrix);

    void write(const std::filesystem::path& destination) const;

private:
    struct Node {
        uint32_t type = 0;
        Bytes prefix;  // bytes of a container box before its children
        std::vector<Node> children;
        Bytes data;  // the payload of a leaf box
        bool container = false;
    };
    static std::vector<Node> parse(const uint8_t* data, size_t size, uint32_t parentType);
    static void serialise(const Node& node, Bytes& out);
    Node* firstVideoTrack();

    Bytes head_;  // every top-level box before moov
    Node moov_;
    Bytes tail_;  // every top-level box after moov
};

} // namespace mp4edit

#pragma once
// What the container says about the video stream the reader decodes: duration, display
// matrix, Dolby Vision configuration records, projection, frame packing and whether it is a
// multi-view stereo stream. The file's own boxes are read first; FFmpeg's side data stands in
// only where a file has no boxes for the stream.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "input/MediaTime.h"
#include "input/StereoLayout.h"
#include "input/VideoRotation.h"

extern "C" {
struct AVFormatContext;
struct AVStream;
}

struct StreamMetadata {
    // Timescale 0 when the container gives no positive duration.
    MediaTime duration{0, 0, MediaTime::kValid, 0};
    AffineTransform displayMatrix;
    // In the order they are to be read: a later record overrides an earlier one.
    std::vector<std::vector<uint8_t>> dolbyVisionRecords;
    std::optional<Projection> projection;
    std::optional<FramePacking> framePacking;
    // The packed frame holds the right eye in its left or top half.
    bool rightEyeFirst = false;
    // A track codes a second layer and declares both eyes.
    bool multiViewStereo = false;
};

// Reads the metadata of `stream` of the opened file at `path`. Throws IsoBoxError when the
// file's movie box is damaged.
StreamMetadata readStreamMetadata(const std::string& path, const AVFormatContext& format, const AVStream& stream);

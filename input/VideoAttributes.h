#pragma once
// A reader's description of its input. Header-only: the results writers and the report
// read it without linking the readers.
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>

#include "input/DolbyVisionConfiguration.h"
#include "input/MediaTime.h"
#include "input/StereoLayout.h"
#include "input/TransferCharacteristics.h"

// Four-character code packed with the first character in the highest byte.
constexpr uint32_t fourCharCode(const char (&code)[5]) {
    return (static_cast<uint32_t>(static_cast<unsigned char>(code[0])) << 24) |
           (static_cast<uint32_t>(static_cast<unsigned char>(code[1])) << 16) |
           (static_cast<uint32_t>(static_cast<unsigned char>(code[2])) << 8) |
           static_cast<uint32_t>(static_cast<unsigned char>(code[3]));
}

// Two planes, 4:2:0, video range: one byte per sample ("420v"), or 10-bit samples in the
// high bits of two-byte words ("x420").
constexpr uint32_t kPixelFormat420v = fourCharCode("420v");
constexpr uint32_t kPixelFormatX420 = fourCharCode("x420");

// The end frame index that means "to the end of the input".
constexpr uint64_t kNoEndFrame = std::numeric_limits<uint64_t>::max();

struct VideoAttributes {
    int64_t width = 0;
    int64_t height = 0;
    int64_t bitdepth = 0;
    uint32_t pixelFormat = 1;  // placeholder until a reader sets it
    double framerate = 0.0;
    MediaTime duration{};
    uint64_t numOfFrames = 0;
    std::optional<TransferCharacteristics> transferCharacteristics;
    // Shared by copies of one value, as the readers and the checks expect.
    std::shared_ptr<DolbyVisionConfiguration> dolbyVisionConfig = std::make_shared<DolbyVisionConfiguration>();
    uint64_t startFrameIndex = 0;
    uint64_t endFrameIndex = kNoEndFrame;
    bool stereo = false;
    std::optional<Projection> projection;
    std::optional<FramePacking> framepacking;
    // A frame-packed frame holds the right eye in its left or top half, as its container declares.
    bool rightEyeFirst = false;
};

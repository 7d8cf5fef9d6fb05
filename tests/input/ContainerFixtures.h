#pragma once
// Tiny container files made once per test run with the ffmpeg CLI, shared by the container
// reader tests.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "input/FormattedVideoReader.h"
#include "input/VideoAttributes.h"
#include "tests/input/ReaderFixtures.h"

namespace containerfixtures {

constexpr int kWidth = 64;
constexpr int kHeight = 48;
constexpr int kFrames = 30;  // 1.2 s at 25 frames per second

// A folder that lives for the whole test run.
const std::filesystem::path& folder();

// Makes `name` in folder() with ffmpeg and the given arguments (output path appended) unless
// an earlier test made it; returns its path.
std::filesystem::path make(const std::string& name, const std::vector<std::string>& ffmpegArguments);

// H.264 with B-frames (four-frame groups, reordered), flat frames whose luma is 16 + 4 × index.
std::filesystem::path h264FrameIndex();
// The same stream in Matroska, whose first packets carry no decode time.
std::filesystem::path h264MatroskaFrameIndex();
// The same frames in open groups: leading B-frames refer to the group before.
std::filesystem::path h264OpenGopFrameIndex();
// 10-bit HEVC with open groups (leading pictures that need the group before), flat frames
// whose luma is 64 + 16 × index, coded losslessly.
std::filesystem::path hevc10FrameIndex();
// 8-bit textured frames: the raw 4:2:0 file and the same frames coded losslessly in an MP4.
std::filesystem::path texturedRaw8();
std::filesystem::path texturedLossless8();

// The luma of frame `index` of the frame-index files, as a 10-bit video-range code.
inline int h264Code(int index) { return (16 + 4 * index) * 4; }
inline int hevcCode(int index) { return 64 + 16 * index; }

// Gives the tests the reader's own planes, before the normalisation that the base adds.
class PlaneReader : public FormattedVideoReader {
public:
    using FormattedVideoReader::FormattedVideoReader;
    using FormattedVideoReader::nextPixelBuffer;
    using FormattedVideoReader::nextStereoPixelBuffers;
};

// The words of a plane, row after row without padding.
std::vector<uint16_t> wordsOf(const PlaneView& plane);

inline std::unique_ptr<PlaneReader> openPlaneReader(const std::filesystem::path& path, uint64_t start = 0,
                                                    uint64_t end = kNoEndFrame, SeekMode mode = SeekMode::Fast) {
    return std::make_unique<PlaneReader>(readerfixtures::device(), readerfixtures::library(), path.string(), start,
                                         end, mode);
}

} // namespace containerfixtures

/*
 * Builds the small video files that the container reader tests share, each made once per run with
 * the ffmpeg command line in one temporary folder. make creates files under a mutex and skips any
 * file that exists, so tests in any order or on any thread reuse one copy. Some fixtures come from
 * others: the Matroska file is a stream copy of the H.264 MP4. The lavfi sources give either flat
 * frames whose luma follows the frame number N or a textured pattern, at kWidth × kHeight.
 */
#include "tests/input/ContainerFixtures.h"

#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include <gtest/gtest.h>

#include "tests/support/TestSupport.h"

namespace containerfixtures {

namespace fs = std::filesystem;

const fs::path& folder() {
    // A function-local static made on first use, so the folder lasts until the process exits.
    static const auto directory = std::make_unique<testsupport::TempDir>();
    return directory->path();
}

std::vector<uint16_t> wordsOf(const PlaneView& plane) {
    std::vector<uint16_t> samples(plane.width * plane.height);
    for (uint64_t y = 0; y < plane.height; ++y) {
        // Each row's width × 2 bytes are copied from its pitch offset, which drops any padding at
        // the end of the row.
        std::memcpy(samples.data() + y * plane.width, static_cast<const uint8_t*>(plane.data) + y * plane.rowPitch,
                    plane.width * sizeof(uint16_t));
    }
    return samples;
}

fs::path make(const std::string& name, const std::vector<std::string>& ffmpegArguments) {
    static std::mutex mutex;
    // The lock covers both the existence check and the ffmpeg run, so two callers never make one
    // file at once.
    std::lock_guard<std::mutex> lock(mutex);
    const fs::path path = folder() / name;
    if (!fs::exists(path)) {
        std::vector<std::string> arguments = ffmpegArguments;
        // ffmpeg takes the output path as its last argument.
        arguments.push_back(path.string());
        testsupport::runFfmpeg(arguments);
    }
    return path;
}

namespace {

std::string flatFrames(const std::string& format, const std::string& luma, const std::string& chroma) {
    // geq sets luma from an expression in N, the frame number, and both chroma planes to one
    // constant, so all pixels of a frame are equal.
    return "color=c=black:s=" + std::to_string(kWidth) + "x" + std::to_string(kHeight) + ":r=25:d=1.2,format=" +
           format + ",geq=lum='" + luma + "':cb=" + chroma + ":cr=" + chroma;
}

std::string texturedFrames() {
    // 0.4 s at 25 frames per second is 10 frames.
    return "testsrc2=s=" + std::to_string(kWidth) + "x" + std::to_string(kHeight) + ":r=25:d=0.4,format=yuv420p";
}

} // namespace

fs::path h264FrameIndex() {
    // x264 drops B-frames when coding losslessly; flat frames at QP 1 still decode exactly.
    return make("h264-index.mp4", {"-f", "lavfi", "-i", flatFrames("yuv420p", "16+4*N", "128"), "-c:v", "libx264",
                                   "-qp", "1", "-bf", "3", "-g", "4", "-x264-params", "scenecut=0:b-adapt=0"});
}

fs::path h264MatroskaFrameIndex() {
    // -c copy remuxes without re-encoding, so this file holds the same coded frames as
    // h264FrameIndex and makes that file first.
    return make("h264-index.mkv", {"-i", h264FrameIndex().string(), "-c", "copy"});
}

fs::path h264OpenGopFrameIndex() {
    return make("h264-open-gop-index.mp4", {"-f", "lavfi", "-i", flatFrames("yuv420p", "16+4*N", "128"), "-c:v",
                                            "libx264", "-qp", "1", "-bf", "3", "-g", "8", "-x264-params",
                                            "scenecut=0:b-adapt=0:open-gop=1"});
}

fs::path hevc10FrameIndex() {
    return make("hevc10-index.mp4",
                {"-f", "lavfi", "-i", flatFrames("yuv420p10le", "64+16*N", "512"), "-c:v", "libx265", "-x265-params",
                 "lossless=1:open-gop=1:keyint=8:min-keyint=8:bframes=3:scenecut=0:log-level=error"});
}

fs::path texturedRaw8() {
    return make("textured.yuv", {"-f", "lavfi", "-i", texturedFrames(), "-f", "rawvideo"});
}

fs::path texturedLossless8() {
    return make("textured.mp4", {"-f", "lavfi", "-i", texturedFrames(), "-c:v", "libx264", "-qp", "0"});
}

} // namespace containerfixtures

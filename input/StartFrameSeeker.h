#pragma once
// Brings a container file's decoder to the first frame of the range the reader delivers. Fast
// finds the start frame's time from the stored samples and starts decoding at the key frame
// before it, falling back to decoding from the beginning when that key frame cannot reach it;
// Slow decodes and discards every frame before it.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "input/VideoStreamDecoder.h"

enum class SeekMode { Fast, Slow };

// The frames the reader delivers, start to end inclusive (end kNoEndFrame: to the end of the
// stream), of a stream of `total` frames.
struct FrameRange {
    uint64_t start = 0;
    uint64_t end = 0;
    uint64_t total = 0;
};

class StartFrameSeeker {
public:
    // reopen: a decoder of the same file opened afresh, as the first one was.
    StartFrameSeeker(std::string path, FrameRange range,
                     std::function<std::unique_ptr<VideoStreamDecoder>()> reopen);

    // Leaves the range's start frame in `startFrame`, or as the next frame of `decoder` when
    // `startFrame` stays empty; `decoder` may be replaced by a reopened one. Logs and throws
    // VQError when the range does not lie in the stream or the start cannot be reached.
    void seek(SeekMode mode, std::unique_ptr<VideoStreamDecoder>& decoder, DecodedFrame& startFrame);

private:
    void checkRange() const;
    [[noreturn]] void failStartFrame() const;
    // Start time (stream time base) of the start frame; none when the stream's timestamps
    // cannot place it. Decodes the stream's first frame.
    std::optional<int64_t> startTimeFromSamples(VideoStreamDecoder& decoder);
    bool positionAt(int64_t startTime, VideoStreamDecoder& decoder, DecodedFrame& startFrame);
    void decodeUpToStart(VideoStreamDecoder& decoder);
    AVFrame* decodeFrame(VideoStreamDecoder& decoder) const;

    std::string path;
    FrameRange range;
    std::function<std::unique_ptr<VideoStreamDecoder>()> reopen;
    uint64_t index = 0;  // of the decoder's next frame
};

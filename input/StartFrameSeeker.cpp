#include "input/StartFrameSeeker.h"

#include <utility>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "base/Logger.h"
#include "input/VideoAttributes.h"

namespace {

constexpr int64_t kNoTimestamp = AV_NOPTS_VALUE;

} // namespace

StartFrameSeeker::StartFrameSeeker(std::string path_, FrameRange range_,
                                   std::function<std::unique_ptr<VideoStreamDecoder>()> reopen_)
    : path(std::move(path_)), range(range_), reopen(std::move(reopen_)) {}

void StartFrameSeeker::seek(SeekMode mode, std::unique_ptr<VideoStreamDecoder>& decoder, DecodedFrame& startFrame) {
    checkRange();
    if (range.start == 0) return;
    if (mode == SeekMode::Fast) {
        if (const auto startTime = startTimeFromSamples(*decoder)) {
            if (positionAt(*startTime, *decoder, startFrame)) return;
            // The key frame the container led to could not reach the start frame (an open
            // group whose leading pictures need the group before, uneven timestamps): decode
            // from the beginning instead.
            startFrame.clear();
            index = 0;
            decoder = reopen();
        } else {
            // The first frame was decoded for its time.
            index = 1;
        }
    }
    decodeUpToStart(*decoder);
}

void StartFrameSeeker::checkRange() const {
    if (range.start >= range.total) failStartFrame();
    if (range.end != kNoEndFrame && range.end >= range.total) {
        logAndThrow("Failed to seek to end frame in " + path + ". Total number of frames is " +
                    std::to_string(range.total) + ".");
    }
}

void StartFrameSeeker::failStartFrame() const {
    logAndThrow("Failed to seek to start frame in " + path + ". Total number of frames is " +
                std::to_string(range.total) + ".");
}

std::optional<int64_t> StartFrameSeeker::startTimeFromSamples(VideoStreamDecoder& decoder) {
    const AVFrame* first = decodeFrame(decoder);
    if (!first) failStartFrame();
    const int64_t firstPresentation = first->best_effort_timestamp;

    std::unique_ptr<VideoStreamDecoder> samples;
    try {
        samples = std::make_unique<VideoStreamDecoder>(path);
    } catch (const VideoStreamDecoder::OpenError&) {
        logAndThrow("Failed to seek in video, " + path);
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
            if (count > range.start) {
                if (firstPresentation == kNoTimestamp || firstDecode == kNoTimestamp || packet->dts == kNoTimestamp) {
                    return std::nullopt;
                }
                return packet->dts + (firstPresentation - firstDecode);
            }
        }
    } catch (const VideoStreamDecoder::StreamError& error) {
        logAndThrow(decodeFailureMessage(path, index, error.what()));
    }
    failStartFrame();
}

bool StartFrameSeeker::positionAt(int64_t startTime, VideoStreamDecoder& decoder, DecodedFrame& startFrame) {
    if (!decoder.seekBackward(startTime)) return false;
    for (;;) {
        AVFrame* frame = nullptr;
        try {
            frame = decoder.nextFrame();
        } catch (const VideoStreamDecoder::StreamError& error) {
            // The frames before the start frame have no index here: the seek skipped some.
            logAndThrow("Failed to decode video in " + path + " before start frame " + std::to_string(range.start) +
                        ": " + error.what());
        }
        if (!frame) return false;
        const int64_t time = frame->best_effort_timestamp;
        if (time == kNoTimestamp) return false;
        if (time < startTime) continue;
        // A picture that needed frames from before the key frame cannot start the sequence.
        if (time != startTime || frame->flags & AV_FRAME_FLAG_CORRUPT || frame->decode_error_flags != 0) return false;
        av_frame_move_ref(startFrame.frame.get(), frame);
        av_frame_move_ref(startFrame.secondView.get(), decoder.secondView());
        index = range.start;
        return true;
    }
}

void StartFrameSeeker::decodeUpToStart(VideoStreamDecoder& decoder) {
    while (index < range.start) {
        if (!decodeFrame(decoder) || index > range.end) failStartFrame();
        ++index;
    }
}

AVFrame* StartFrameSeeker::decodeFrame(VideoStreamDecoder& decoder) const {
    try {
        return decoder.nextFrame();
    } catch (const VideoStreamDecoder::StreamError& error) {
        logAndThrow(decodeFailureMessage(path, index, error.what()));
    }
}

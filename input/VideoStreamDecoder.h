#pragma once
// The first video stream of a container file, demuxed and decoded through libavformat and
// libavcodec with frame threads: packets in decode order, frames in presentation order, and
// the decoder drained at the end of the stream so that no frame is lost.
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "input/LibavPointers.h"

extern "C" {
struct AVStream;
}

class VideoStreamDecoder {
public:
    // Why a file could not be opened; the reader turns each into its own message.
    class OpenError : public std::runtime_error {
    public:
        enum class Kind { NotAFile, Unreadable, NoVideoStream, NoDecoder };
        // what(): the full message for NotAFile, the reason for the others.
        OpenError(Kind kind, const std::string& what) : std::runtime_error(what), kind_(kind) {}
        Kind kind() const { return kind_; }

    private:
        Kind kind_;
    };

    // A read or decode error inside the stream; what() says what failed.
    class StreamError : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    // Opens the regular file (see InputFile.h) and finds its first video stream that is not
    // an attached picture. Throws OpenError, and std::bad_alloc when memory runs out.
    explicit VideoStreamDecoder(const std::string& path);
    ~VideoStreamDecoder();
    VideoStreamDecoder(const VideoStreamDecoder&) = delete;
    VideoStreamDecoder& operator=(const VideoStreamDecoder&) = delete;

    // Opens the decoder of the stream, with frame threads; with bothViews, a multi-view HEVC
    // decoder that delivers the pictures of both layers of every frame: its first view from
    // layer 0 and its second view from layer 1, whatever view IDs the stream gives them.
    // Throws OpenError, and std::bad_alloc when memory runs out.
    void openDecoder(bool bothViews = false);

    AVFormatContext* format() const { return format_.get(); }
    AVStream* stream() const { return stream_; }

    // The next packet of the video stream in decode order, owned by the decoder until the
    // next call; nullptr at the end of the file. Throws StreamError on a read error.
    const AVPacket* nextPacket();

    // The next decoded frame, owned by the decoder until the next call; nullptr once the
    // decoder has been drained. Throws StreamError, also when a frame of a decoder opened for
    // both views lacks one of them. For both views it is the first view (view 0, layer 0), and
    // secondView() the second (view 1, layer 1).
    AVFrame* nextFrame();
    AVFrame* secondView() const { return secondView_.get(); }

    // Moves to the last key frame at or before `timestamp` (stream time base) and empties the
    // decoder; false when the container cannot seek there.
    bool seekBackward(int64_t timestamp);

private:
    // The view IDs of the stream's layers, as the decoder exports them.
    struct LayerViewIds;

    void readPacket();
    bool receiveFrame(AVFrame* frame);

    // Declared before the format context, which reads through it until it is closed.
    InputIoPtr io_;
    OpenedInputPtr format_;
    AVStream* stream_ = nullptr;
    // Declared before the codec context, whose threads write to it until it is closed.
    std::unique_ptr<LayerViewIds> layerViewIds_;
    CodecContextPtr codec_;
    PacketPtr packet_;
    FramePtr frame_;
    FramePtr secondView_;
    bool bothViews_ = false;
    bool draining_ = false;
    bool endOfFile_ = false;
};

// A frame kept past the decoder's next call: view 0 and, when both views are decoded, view 1.
struct DecodedFrame {
    FramePtr frame;
    FramePtr secondView;

    // Both frames, empty; throws std::bad_alloc when memory runs out.
    static DecodedFrame allocate();
    bool holdsFrame() const;
    void clear();
};

// Text of a libav error code.
std::string avErrorText(int code);

// How the reader reports a StreamError at frame `index` of `path`.
std::string decodeFailureMessage(const std::string& path, uint64_t index, const std::string& reason);

// FFmpeg reports memory that ran out as a status; the run reports it as a std::bad_alloc,
// wherever it happens. With threadsStarting, EAGAIN (a decoder thread that could not start)
// counts as memory too.
void throwIfOutOfMemory(int status, bool threadsStarting = false);

#pragma once
// The container reader's decoding thread: started when it is made, it decodes the frames of
// the range and writes their luma into the free planes of a PlaneQueue, a few frames
// ahead of the caller. The end of the range, the end of the stream and a failure reach the
// caller in frame order; every failure ends the sequence with its message.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "input/LumaPlaneWriter.h"
#include "input/PlaneQueue.h"
#include "input/VideoStreamDecoder.h"

class DecodeThread {
public:
    struct Range {
        uint64_t first = 0;  // the index of the decoder's next frame, or of startFrame
        uint64_t end = 0;    // the last frame to deliver, inclusive
    };

    // With bothViews, each plane holds view 0 followed by view 1, viewSamples apart. A frame
    // in startFrame is delivered before the decoder's next one.
    DecodeThread(std::string path, Range range, std::unique_ptr<VideoStreamDecoder> decoder, DecodedFrame startFrame,
                 LumaPlaneWriter writer, std::unique_ptr<PlaneQueue> planes, bool bothViews, size_t viewSamples);
    // Stops the thread and waits for it.
    ~DecodeThread();
    DecodeThread(const DecodeThread&) = delete;
    DecodeThread& operator=(const DecodeThread&) = delete;

    struct Next {
        uint16_t* samples = nullptr;  // nullptr at the end of the sequence or on a failure
        std::optional<std::string> failure;
    };
    // The samples of the next frame, valid until the next call.
    Next next();
    // The samples of the last frame are no longer read: their plane can take a frame again.
    void release() { planes->release(); }

private:
    // Every exception on the thread ends the sequence as a failure with its message.
    void produceFrames();
    void decodeFrames(uint64_t& index);

    std::string path;
    Range range;
    std::unique_ptr<VideoStreamDecoder> decoder;
    DecodedFrame startFrame;
    LumaPlaneWriter writer;
    std::unique_ptr<PlaneQueue> planes;
    bool bothViews;
    size_t viewSamples;
    std::optional<std::string> startFailure;  // the thread could not be started
    std::thread thread;
};

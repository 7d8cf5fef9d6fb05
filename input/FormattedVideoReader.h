#pragma once
// The frame reader of video files in a container (MP4, MOV, MKV ...): decodes the file's first
// video stream, brings every frame's luma to 10-bit video-range words in the high bits of
// 16-bit words, turns it upright, and describes the stream: size, rate, duration, transfer
// characteristics, Dolby Vision configuration and stereo layout. It checks what the container
// says (StreamMetadata), reaches the start frame (StartFrameSeeker) and hands the decoder to
// the DecodeThread, which writes each frame's luma (LumaPlaneWriter) ahead of the caller.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "input/StartFrameSeeker.h"
#include "input/StreamMetadata.h"
#include "input/VideoReader.h"
#include "input/VideoRotation.h"

class DecodeThread;
class VideoStreamDecoder;

class FormattedVideoReader : public VideoReader {
public:
    // Opens the file and positions it at startFrame; throws VQError with the reason.
    FormattedVideoReader(gpu::DevicePtr device, gpu::LibraryPtr library, std::string filename, uint64_t startFrame,
                         uint64_t endFrame, SeekMode seekMode = SeekMode::Fast);
    ~FormattedVideoReader() override;

    // What turns a coded frame upright, with the origin at the frame's bottom-left corner;
    // set while the file opens.
    std::optional<AffineTransform> orientationTransform;


protected:
    std::optional<PlaneView> nextPixelBuffer() override;
    std::pair<std::optional<PlaneView>, std::optional<PlaneView>> nextStereoPixelBuffers() override;
    void releasePixelBuffers() override;

private:
    void openContainer();
    void readDurationAndFramerate();
    void detectRotation();
    int64_t readBitDepth() const;
    void readColorInfo();
    void readStereoLayout();
    void openDecoder(VideoStreamDecoder& streamDecoder) const;
    std::unique_ptr<VideoStreamDecoder> reopenDecoder() const;

    // The samples of the next decoded frame (both views of a stereo frame, left first); nullptr
    // at the end or on a failure, which is then set.
    uint16_t* nextPlane();
    PlaneView viewOf(uint16_t* samples) const;

    std::unique_ptr<VideoStreamDecoder> decoder;  // until the decoding thread takes it
    StreamMetadata metadata;
    int rotation = 0;
    int64_t codedWidth = 0;
    int64_t codedHeight = 0;
    size_t planePitch = 0;   // in samples
    size_t viewSamples = 0;  // the samples of one view
    std::unique_ptr<DecodeThread> decoding;
};

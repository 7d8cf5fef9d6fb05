#pragma once
// The frame reader of video files in a container (MP4, MOV, MKV ...): decodes the file's first
// video stream, brings every frame's luma to 10-bit video-range words in the high bits of
// 16-bit words, turns it upright, and describes the stream: size, rate, duration, transfer
// characteristics, Dolby Vision configuration and stereo layout.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "input/ContainerMetadata.h"
#include "input/LibavPointers.h"
#include "input/LumaConverter.h"
#include "input/PlaneQueue.h"
#include "input/VideoReader.h"
#include "input/VideoRotation.h"

class VideoStreamDecoder;

// How the reader reaches its start frame: Fast starts decoding near it (from the key frame
// before it), Slow decodes and discards every frame before it.
enum class SeekMode { Fast, Slow };

class FormattedVideoReader : public VideoReader {
public:
    // Opens the file and positions it at startFrame; throws VQError with the reason.
    FormattedVideoReader(gpu::DevicePtr device, gpu::LibraryPtr library, std::string filename, uint64_t startFrame,
                         uint64_t endFrame, SeekMode seekMode = SeekMode::Fast);
    ~FormattedVideoReader() override;

    // What turns a coded frame upright, with the origin at the frame's bottom-left corner;
    // set while the file opens.
    std::optional<AffineTransform> orientationTransform;

    // Why the second view of a multi-view stream cannot be delivered.
    static std::string secondViewNotDecodedMessage(const std::string& filename);

protected:
    std::optional<PlaneView> nextPixelBuffer() override;
    std::pair<std::optional<PlaneView>, std::optional<PlaneView>> nextStereoPixelBuffers() override;

private:
    void openContainer();
    void readDurationAndFramerate();
    void detectRotation();
    int64_t readBitDepth() const;
    void readColorInfo();
    void readStereoLayout();
    void openDecoder();
    void restartDecoding();
    // Start time (stream time base) of the frame at startFrameIndex; none when no seek is
    // needed or the stream's timestamps cannot place it.
    std::optional<int64_t> seekByTimeRange();
    bool positionAt(int64_t startTime);
    void seekToStartFrame();
    void checkFrameRange() const;

    AVFrame* decodeFrame();
    // Decoding thread: decodes the frames of the range and converts them into free planes.
    void produceFrames();
    void decodeFrames(uint64_t& index);
    // Converts a decoded frame into a plane; the reason when it cannot.
    std::optional<std::string> convertFrame(const AVFrame& frame, uint16_t* destination, uint64_t index);
    std::string decodeFailure(uint64_t index, const std::string& reason) const;
    [[noreturn]] void failStartFrame() const;

    SeekMode seekMode;
    std::unique_ptr<VideoStreamDecoder> decoder;
    std::optional<ContainerMetadata> boxes;  // for ISO base media files
    const VideoTrackBoxes* trackBoxes = nullptr;
    FramePtr pendingFrame;  // the start frame, decoded while seeking
    int rotation = 0;
    int64_t codedWidth = 0;
    int64_t codedHeight = 0;
    LumaConverter converter;
    bool converterReady = false;
    std::vector<uint16_t> unrotated;  // the converted plane before a turn
    size_t planePitch = 0;            // in samples
    std::unique_ptr<PlaneQueue> planes;
    std::thread decoding;             // started by the first frame request
};

#pragma once
// Reads the luma plane of each frame of a headerless planar YUV file described by the user;
// the chroma planes are never read.
#include <cstdint>
#include <optional>
#include <string>

#include "gpu/PlaneMemory.h"
#include "input/ReadAheadThread.h"
#include "input/SampleLayout.h"
#include "input/TransferCharacteristics.h"
#include "input/VideoReader.h"

class RawVideoReader : public VideoReader {
public:
    // Throws VQError with the user-facing message when the description or the file is unusable.
    RawVideoReader(gpu::DevicePtr device, gpu::LibraryPtr library, std::string filename, int64_t width,
                   int64_t height, Bitdepth bitdepth, ChromaSubsampling chromaSubsampling, double framerate,
                   TransferCharacteristics transferCharacteristics, uint64_t startFrame, uint64_t endFrame);
    ~RawVideoReader() override;

    void readAhead() override;

protected:
    std::optional<PlaneView> nextPixelBuffer() override;

private:
    void checkDescription(int64_t width, int64_t height, double framerate) const;
    void openFile();
    void seekToStartFrame();
    void refuseCutShortLastFrame() const;
    std::string cutShortMessage(uint64_t frame, uint64_t remaining) const;
    bool isAtEnd();
    void closeFile();
    // The reason the luma plane of the frame at bytesRead could not be read; nullopt when read.
    std::optional<std::string> readLuma(uint16_t* destination) const;

    int fileDescriptor = -1;
    Bitdepth bitdepth;
    ChromaSubsampling chromaSubsampling;
    uint64_t fileSize = 0;
    uint64_t bytesRead = 0;  // byte offset of the next frame
    uint64_t yBytes = 0;
    uint64_t frameBytes = 0;
    int64_t bytesPerSample = 0;
    // Plane 0: the luma rows back to back; two-byte samples in host order.
    gpu::PlaneMemory pixelBuffer;
    // readLuma of the next frame into aheadBuffer, started by readAhead(); the two buffers
    // swap when the frame is delivered. Declared last: its thread ends before the buffers go.
    gpu::PlaneMemory aheadBuffer;
    ReadAheadThread readAheadThread;
};

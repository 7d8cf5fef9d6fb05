#pragma once
// A still image as a one-frame stream: its luma as 10-bit video-range words, delivered on
// every request.
#include <string>
#include <vector>

#include "input/VideoReader.h"

class ImageReader : public VideoReader {
public:
    // The caller passes a path that loads as an image (loadsAsImage). Throws VQError when the
    // file does not exist or does not decode.
    ImageReader(gpu::DevicePtr device, gpu::LibraryPtr library, std::string filename);

    bool isImageReader() const override { return true; }

protected:
    std::optional<PlaneView> nextPixelBuffer() override;

private:
    std::vector<uint16_t> luma;  // decoded once; never changed, so every frame is the same
};

// The file URL of a path as it is logged: "file://" and the absolute path, percent-encoded.
std::string fileURLString(const std::string& path);

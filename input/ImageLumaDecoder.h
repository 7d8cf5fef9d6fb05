#pragma once
// Decodes a still image to its luma plane: Y' = 0.2126 R' + 0.7152 G' + 0.0722 B' of its
// R'G'B' samples, as 10-bit video-range samples in the high bits of two-byte words (black
// 64 << 6, white 940 << 6). Orientation metadata is not applied.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

struct LumaImage {
    int64_t width = 0;
    int64_t height = 0;
    std::vector<uint16_t> words;  // rows of `width` words, back to back
};

// Why an image could not be decoded, in a phrase for the user.
class ImageDecodeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The file is an image, but its picture data is damaged (cut short, corrupted).
class ImageDamagedError : public ImageDecodeError {
public:
    using ImageDecodeError::ImageDecodeError;
};

// Throws ImageDecodeError when the file is not an accepted image format or does not decode,
// ImageDamagedError when its picture data is damaged.
LumaImage decodeImageLuma(const std::string& path);

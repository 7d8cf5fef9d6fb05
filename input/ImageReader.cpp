/*
 * Turns a still image into a one-frame stream for the video pipeline. The constructor decodes the
 * image's luma once through decodeImageLuma, fills the stream attributes for a single 10-bit frame
 * and sets up the pipeline. nextPixelBuffer then hands out that same plane on every call.
 * fileURLString only builds the path text that is logged.
 */
#include "input/ImageReader.h"

#include <cstdio>
#include <filesystem>

#include "base/Logger.h"
#include "input/ImageLumaDecoder.h"

std::string fileURLString(const std::string& path) {
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(path, error);
    const std::string text = error ? path : absolute.string();
    std::string url = "file://";
    for (unsigned char c : text) {
        // Unreserved characters, '/' and the sub-delimiters stay as they are. Every other byte,
        // including each byte of a multi-byte UTF-8 character, becomes %XX, so a space gives
        // "%20".
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           std::string_view("-._~/!$&'()*+,;=:@").find(static_cast<char>(c)) != std::string_view::npos;
        if (plain) {
            url += static_cast<char>(c);
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", c);
            url += escaped;
        }
    }
    return url;
}

ImageReader::ImageReader(gpu::DevicePtr device_, gpu::LibraryPtr library_, std::string filename_)
    : VideoReader(std::move(device_), std::move(library_), std::move(filename_), 0, 0) {
    logger().info("File URL: %s", fileURLString(filename).c_str());
    std::error_code error;
    if (!std::filesystem::exists(filename, error)) logAndThrow("File, " + filename + ", does not exist");

    LumaImage image;
    try {
        image = decodeImageLuma(filename);
    } catch (const ImageDamagedError& damage) {
        logAndThrow("File, " + filename + ", is damaged: " + damage.what());
    } catch (const ImageDecodeError& decodeError) {
        logAndThrow("Failed to load image " + filename + ": " + decodeError.what());
    }
    luma = std::move(image.words);

    videoAttributes = VideoAttributes();
    videoAttributes->width = image.width;
    videoAttributes->height = image.height;
    videoAttributes->pixelFormat = kPixelFormatX420;
    videoAttributes->bitdepth = 10;
    videoAttributes->framerate = 1.0;
    videoAttributes->transferCharacteristics = TransferCharacteristics::sRGB;
    videoAttributes->duration = MediaTime{1, 1, MediaTime::kValid, 0};
    videoAttributes->numOfFrames = 1;
    videoAttributes->dolbyVisionConfig = std::make_shared<DolbyVisionConfiguration>();

    inputFormat = gpu::PixelFormat::R16Unorm;
    // Without these the words would all map to 0 and any two images would match perfectly.
    pixelRangeCoeffs = LinearEquationCoefficients::forHighBit10Words();
    setupPipeline();
}

std::optional<PlaneView> ImageReader::nextPixelBuffer() {
    const auto width = static_cast<uint64_t>(videoAttributes->width);
    // Never nullopt, so every request gets the same plane. The pitch is width words of two bytes
    // because the decoded rows are stored back to back.
    return PlaneView{luma.data(), width * sizeof(uint16_t), width, static_cast<uint64_t>(videoAttributes->height)};
}

/*
 * Chooses and constructs the frame reader for an input path. A ".yuv" path gets the raw reader
 * built from the raw description, a non-".yuv" file that loads as an image gets the still-image
 * reader, and anything else gets the container reader. Construction runs through withMemoryFor
 * under the task text "opening <path>". Video readers then get any layout the options give where
 * the file declared none.
 */
#include "cli/InputReaderFactory.h"

#include "base/Logger.h"
#include "base/OutOfMemory.h"
#include "cli/OptionValidation.h"
#include "input/FormattedVideoReader.h"
#include "input/ImageProbe.h"
#include "input/ImageReader.h"
#include "input/RawVideoReader.h"

namespace {

// Attributes are filled only on a reader that has video attributes, and only where projection or
// frame packing was left empty. A reader without attributes is returned unchanged.
std::unique_ptr<VideoReader> withUndeclaredLayout(std::unique_ptr<VideoReader> reader, const UndeclaredLayout& undeclared) {
    if (std::optional<VideoAttributes>& attributes = reader->videoAttributes) {
        if (!attributes->projection) attributes->projection = undeclared.projection;
        if (!attributes->framepacking) attributes->framepacking = undeclared.framepacking;
    }
    return reader;
}

// A reader makes its frame buffers and textures when it opens the file.
std::string openingTask(const std::string& path) { return "opening " + path; }

} // namespace

std::unique_ptr<VideoReader> makeVideoReader(const gpu::DevicePtr& device, const gpu::LibraryPtr& library,
                                             const std::string& path, const std::optional<RawInputFormat>& raw,
                                             uint64_t startFrame, uint64_t endFrame,
                                             const UndeclaredLayout& undeclared) {
    return withUndeclaredLayout(withMemoryFor(openingTask(path), [&]() -> std::unique_ptr<VideoReader> {
        // The suffix match is case-sensitive, so "clip.YUV" is not read as raw. A ".yuv" path
        // without a raw description is an error.
        if (isYUVPath(path)) {
            if (!raw) logAndThrow("Missing raw YUV description of " + path + ".");
            return std::make_unique<RawVideoReader>(device, library, path, raw->width, raw->height, raw->bitdepth,
                                                    raw->chromaSubsampling, raw->framerate,
                                                    raw->transferCharacteristics, startFrame, endFrame);
        }
        return std::make_unique<FormattedVideoReader>(device, library, path, startFrame, endFrame, SeekMode::Fast);
    }), undeclared);
}

std::unique_ptr<VideoReader> makeInputReader(const gpu::DevicePtr& device, const gpu::LibraryPtr& library,
                                             const std::string& path, const std::optional<RawInputFormat>& raw,
                                             uint64_t startFrame, uint64_t endFrame) {
    // A ".yuv" path is never probed as an image. An image reader takes no frame range or raw
    // description, and makeInputReader passes no undeclared layout, so a video reader's attributes
    // stay as its file declared them.
    if (!isYUVPath(path) && loadsAsImage(path)) {
        return withMemoryFor(openingTask(path), [&] { return std::make_unique<ImageReader>(device, library, path); });
    }
    return makeVideoReader(device, library, path, raw, startFrame, endFrame);
}

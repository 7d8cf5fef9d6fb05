#pragma once
// Picks the frame reader for an input path: ".yuv" -> raw, a still image -> image, else container.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "cli/RawInputFormat.h"
#include "gpu/Device.h"
#include "gpu/Library.h"
#include "input/StereoLayout.h"
#include "input/VideoReader.h"

// What the options say of an input's layout where its file declares nothing: the reader is
// made with these in its attributes, and what the file declares is left as it is.
struct UndeclaredLayout {
    std::optional<Projection> projection;
    std::optional<FramePacking> framepacking;
};

// A raw YUV file, read as raw describes it, or a container file; never a still image. Throws
// VQError from the reader.
std::unique_ptr<VideoReader> makeVideoReader(const gpu::DevicePtr& device, const gpu::LibraryPtr& library,
                                             const std::string& path, const std::optional<RawInputFormat>& raw,
                                             uint64_t startFrame, uint64_t endFrame,
                                             const UndeclaredLayout& undeclared = {});
// As makeVideoReader, and a file that loads as an image gets the still-image reader.
std::unique_ptr<VideoReader> makeInputReader(const gpu::DevicePtr& device, const gpu::LibraryPtr& library,
                                             const std::string& path, const std::optional<RawInputFormat>& raw,
                                             uint64_t startFrame, uint64_t endFrame);

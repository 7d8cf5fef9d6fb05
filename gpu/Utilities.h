#pragma once
// Dispatch sizes, texture read-back and region copy used by readers, border detection and metrics.
#include <memory>
#include <optional>

#include "gpu/Device.h"

namespace gpu {

struct Threadgroups {
    Size threadgroupsPerGrid;
    Size threadsPerThreadgroup;
};

// Groups of the pipeline's maximum width covering `width`, one row of groups per row.
Threadgroups threadgroups(int64_t width, int64_t height, const ComputePipelineState& pipeline);

// Room for width × components × height floats of the region (whole texture when none).
std::unique_ptr<float[]> allocateTextureBuffer(const Texture& texture, std::optional<Region> region, int64_t components);

void readTexture(float* buffer, std::optional<Region> region, uint64_t mipmapLevel, int64_t components, const Texture& texture);

void copyTexture(CommandQueue& queue, const Texture& source, Texture& destination, const Region& region);

} // namespace gpu

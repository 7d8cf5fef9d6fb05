#pragma once
// Internal: kernel footprints (gpu/KernelAbi.h) checked when a library loads and against the
// bindings of each dispatch, so that no dispatch reads rows its declaration does not cover.
#include <string>

#include "gpu/KernelAbi.h"

namespace gpu::detail {

// Why the declaration itself cannot be scheduled, or nullptr.
const char* footprintProblem(const KernelFootprint& footprint);

// Why the bound textures do not fit the declaration (a sentence), or "" when they do.
std::string footprintMismatch(const KernelFootprint& footprint, const KernelArguments& args);

// Bytes of the bound textures that one dispatch reads and writes, by its declared footprint.
// Textures flagged memoryless hold no storage and cost nothing.
void countFootprintTraffic(const KernelFootprint& footprint, const KernelArguments& args, const bool* memoryless);

// The two bound textures share storage.
bool sharesStorage(const TextureBinding& a, const TextureBinding& b);

} // namespace gpu::detail

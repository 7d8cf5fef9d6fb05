/*
 * Checks kernel footprints, first on their own and then against the textures bound for one
 * dispatch, and counts the bytes a dispatch moves. footprintProblem rejects declarations the
 * scheduler cannot take. footprintMismatch uses the height of the first written binding as the row
 * count and checks every declared texture's height against its scale. It then rejects any pair of
 * bindings that share storage and are written, unless both are read row by row. sharesStorage
 * compares byte ranges, so two bindings that overlap in memory count as shared even when they are
 * different textures.
 */
#include "gpu/KernelFootprintCheck.h"

#include "gpu/TextureTraffic.h"

namespace gpu::detail {

namespace {

bool writes(const BindingFootprint& b) { return b.access == Access::write || b.access == Access::readWrite; }

bool rowWise(const BindingFootprint& b) { return b.scale == 1 && b.above == 0 && b.below == 0; }

const char* storageEnd(const TextureBinding& t) {
    // The end lies after the last row's pixels, not after its full pitch, so padding past the last
    // row never counts as overlap.
    return static_cast<const char*>(t.data) + (t.height - 1) * t.rowPitch + t.width * bytesPerPixel(t.format);
}

std::string texture(int index) { return "texture " + std::to_string(index); }

} // namespace

const char* footprintProblem(const KernelFootprint& footprint) {
    for (const BindingFootprint& b : footprint.textures) {
        if (b.access == Access::none) continue;
        if (b.scale != 1 && b.scale != 2) return "declares a texture footprint of a scale other than 1 or 2.";
        if (writes(b) && !rowWise(b)) return "declares a written texture with a scale or halo rows.";
    }
    return nullptr;
}

// Whole textures are counted, whatever halo or scale the footprint declares. A readWrite binding
// counts both ways: a 100 × 10 R32Float texture adds 4000 bytes to read and 4000 to written.
void countFootprintTraffic(const KernelFootprint& footprint, const KernelArguments& args, const bool* memoryless) {
    uint64_t read = 0, written = 0;
    for (int i = 0; i < kMaxTextureBindings; ++i) {
        const TextureBinding& t = args.textures[i];
        if (!t.bound() || memoryless[i]) continue;
        const uint64_t bytes = t.width * t.height * bytesPerPixel(t.format);
        const Access access = footprint.textures[i].access;
        if (access == Access::read || access == Access::readWrite) read += bytes;
        if (access == Access::write || access == Access::readWrite) written += bytes;
    }
    countTextureTraffic(read, written);
}

// Two half-open byte ranges overlap when each starts before the other ends.
bool sharesStorage(const TextureBinding& a, const TextureBinding& b) {
    return a.bound() && b.bound() && static_cast<const char*>(a.data) < storageEnd(b) &&
           static_cast<const char*>(b.data) < storageEnd(a);
}

std::string footprintMismatch(const KernelFootprint& footprint, const KernelArguments& args) {
    // Only the first written binding sets the row count; any other written texture has scale 1, so
    // it must have exactly as many rows.
    int firstWritten = -1;
    for (int i = 0; i < kMaxTextureBindings; ++i) {
        const BindingFootprint& declared = footprint.textures[i];
        const bool bound = args.textures[i].bound();
        if (bound && declared.access == Access::none) return texture(i) + " is bound but not in the kernel's footprint.";
        if (!bound && declared.access != Access::none) return texture(i) + " of the kernel's footprint is not bound.";
        if (bound && writes(declared) && firstWritten < 0) firstWritten = i;
    }
    if (firstWritten >= 0) {
        const uint64_t rows = args.textures[firstWritten].height;
        for (int i = 0; i < kMaxTextureBindings; ++i) {
            const BindingFootprint& declared = footprint.textures[i];
            if (declared.access == Access::none) continue;
            // For scale 2 and 100 written rows, low is 200 and high is 201, so a halved read
            // accepts a source with an odd height.
            const uint64_t height = args.textures[i].height, low = declared.scale * rows;
            const uint64_t high = low + declared.scale - 1;
            if (height < low || height > high)
                return texture(i) + " has " + std::to_string(height) + " rows; its footprint (" +
                       std::to_string(declared.scale) + " rows per row of the " + std::to_string(rows) + "-row " +
                       texture(firstWritten) + ") needs " +
                       (low == high ? std::to_string(low) : std::to_string(low) + " to " + std::to_string(high)) + ".";
        }
    }
    // A texture written through one binding and read through another must be read row by row,
    // else a row could be read after it was overwritten.
    for (int i = 0; i < kMaxTextureBindings; ++i)
        for (int j = i + 1; j < kMaxTextureBindings; ++j) {
            const BindingFootprint &a = footprint.textures[i], &b = footprint.textures[j];
            // A pair in which neither binding writes is skipped, so read-only aliasing passes.
            if ((writes(a) || writes(b)) && sharesStorage(args.textures[i], args.textures[j]) &&
                !(rowWise(a) && rowWise(b)))
                return texture(i) + " and " + texture(j) + " share storage that is written, and one reads other rows.";
        }
    // An empty string means the bindings fit.
    return "";
}

} // namespace gpu::detail

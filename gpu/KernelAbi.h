#pragma once
// The binary interface between the compute layer and the kernel library (zelm.metallib).
// Both sides are built by the same compiler from this one header; the library exports
// zelmKernelTable() and the layer refuses a table of another interface version.
#include <cstddef>
#include <cstdint>

#include "gpu/Types.h"

namespace gpu {

constexpr uint32_t kKernelInterfaceVersion = 2;
constexpr int kMaxTextureBindings = 16;
constexpr int kMaxBufferBindings = 16;

// A texture as a kernel sees it: a plane of rows `rowPitch` bytes apart.
struct TextureBinding {
    void* data = nullptr;
    uint64_t width = 0, height = 0;
    size_t rowPitch = 0;
    PixelFormat format = PixelFormat::R32Float;

    template <class T> T* row(uint64_t y) const {
        return reinterpret_cast<T*>(static_cast<char*>(data) + y * rowPitch);
    }
    bool bound() const { return data != nullptr; }
};

struct BufferBinding {
    const void* data = nullptr;
    size_t length = 0;
    template <class T> const T* as() const { return static_cast<const T*>(data); }
};

struct KernelArguments {
    TextureBinding textures[kMaxTextureBindings];
    BufferBinding buffers[kMaxBufferBindings];
    uint64_t gridWidth = 0, gridHeight = 0;  // threads in the dispatched grid
    const void* prepared = nullptr;          // what the kernel's prepare made for this dispatch
    bool plainVariants = false;              // run the plain reference, not a SIMD twin
};

// Runs the kernel over grid rows [rowBegin, rowEnd). Bands run in parallel, so a kernel
// writes only rows of its own band; positions outside the output texture are skipped.
using KernelEntry = void (*)(const KernelArguments& args, uint64_t rowBegin, uint64_t rowEnd);

// Called once per dispatch before any band runs: returns nullptr when the bindings fit the
// kernel (bound, formats, sizes, buffer lengths), else a static text saying what is wrong.
using KernelCheck = const char* (*)(const KernelArguments& args);

// Which rows of a bound texture one grid row touches: grid row y reads rows
// scale*y - above .. scale*y + scale - 1 + below (clamped at the edges); a written texture is
// written at row y only, so it has scale 1 and no halo. Every texture binding of a dispatch
// must be declared; the layer checks the bound textures' heights against the declarations.
enum class Access : uint8_t { none, read, write, readWrite };

struct BindingFootprint {
    Access access = Access::none;
    uint8_t scale = 1;
    uint8_t above = 0, below = 0;
};

struct KernelFootprint {
    BindingFootprint textures[kMaxTextureBindings];
};

constexpr BindingFootprint reads(uint8_t above = 0, uint8_t below = 0) { return {Access::read, 1, above, below}; }
constexpr BindingFootprint readsHalved() { return {Access::read, 2, 0, 0}; }
constexpr BindingFootprint writes() { return {Access::write, 1, 0, 0}; }
constexpr BindingFootprint readsAndWrites() { return {Access::readWrite, 1, 0, 0}; }

// Binding i of the list is texture index i.
template <size_t N>
constexpr KernelFootprint footprintOf(const BindingFootprint (&bindings)[N]) {
    static_assert(N <= kMaxTextureBindings);
    KernelFootprint footprint{};
    for (size_t i = 0; i < N; ++i) footprint.textures[i] = bindings[i];
    return footprint;
}

// Optional state a kernel keeps per pipeline (tables, for one): made with the pipeline,
// destroyed with it. prepare runs once per dispatch on the encoding thread after the check, one
// call at a time per pipeline; what it returns reaches every band of that dispatch as
// `args.prepared` and must stay valid as long as the state lives. Bands of one or several
// dispatches may run at once, so they change it only where that is safe (a pool of scratch
// rows that each band takes a buffer from and gives back).
using KernelStateCreate = void* (*)();
using KernelStateDestroy = void (*)(void* state);
using KernelPrepare = const void* (*)(void* state, const KernelArguments& args);

struct KernelTableEntry {
    const char* name;
    KernelEntry entry;
    KernelCheck check;
    const KernelFootprint* footprint;
    KernelStateCreate createState = nullptr;
    KernelStateDestroy destroyState = nullptr;
    KernelPrepare prepare = nullptr;
};

struct KernelTable {
    uint32_t interfaceVersion;
    uint32_t count;
    const KernelTableEntry* entries;
};

} // namespace gpu

extern "C" const gpu::KernelTable* zelmKernelTable();

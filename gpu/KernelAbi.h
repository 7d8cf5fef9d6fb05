#pragma once
// The binary interface between the compute layer and the kernel library (zelm.metallib).
// Both sides are built by the same compiler from this one header; the library exports
// zelmKernelTable() and the layer refuses a table of another interface version.
#include <cstddef>
#include <cstdint>

#include "gpu/Types.h"

namespace gpu {

constexpr uint32_t kKernelInterfaceVersion = 1;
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
};

// Runs the kernel over grid rows [rowBegin, rowEnd). Bands run in parallel, so a kernel
// writes only rows of its own band; positions outside the output texture are skipped.
using KernelEntry = void (*)(const KernelArguments& args, uint64_t rowBegin, uint64_t rowEnd);

// Called once per dispatch before any band runs: returns nullptr when the bindings fit the
// kernel (bound, formats, sizes, buffer lengths), else a static text saying what is wrong.
using KernelCheck = const char* (*)(const KernelArguments& args);

struct KernelTableEntry {
    const char* name;
    KernelEntry entry;
    KernelCheck check;
};

struct KernelTable {
    uint32_t interfaceVersion;
    uint32_t count;
    const KernelTableEntry* entries;
};

} // namespace gpu

extern "C" const gpu::KernelTable* zelmKernelTable();

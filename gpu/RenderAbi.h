#pragma once
// The binary interface between the rasteriser and the kernel library's vertex and fragment
// functions. The library exports zelmRenderFunctionTable() beside its kernel table; both
// sides are built from this one header.
#include <cstddef>
#include <cstdint>

#include "gpu/KernelAbi.h"

namespace gpu {

constexpr uint32_t kRenderInterfaceVersion = 2;
constexpr int kMaxVertexAttributes = 8;
constexpr int kMaxVertexBufferBindings = 8;
constexpr int kMaxVaryings = 4;

enum class VertexFormat : uint32_t { invalid, float2, float3, float4 };

constexpr int componentCount(VertexFormat format) {
    switch (format) {
    case VertexFormat::float2: return 2;
    case VertexFormat::float3: return 3;
    case VertexFormat::float4: return 4;
    case VertexFormat::invalid: return 0;
    }
    return 0;
}

// One vertex attribute as a vertex function reads it: the floats of vertex i start at
// data + i * stride.
struct VertexAttributeBinding {
    const unsigned char* data = nullptr;
    size_t stride = 0;
    VertexFormat format = VertexFormat::invalid;

    const float* of(uint32_t vertex) const { return reinterpret_cast<const float*>(data + vertex * stride); }
    bool bound() const { return data != nullptr && format != VertexFormat::invalid; }
};

struct VertexArguments {
    BufferBinding buffers[kMaxBufferBindings];  // vertex buffers and bytes by index
    VertexAttributeBinding attributes[kMaxVertexAttributes];
    uint32_t vertexCount = 0;  // vertices the attributes hold
};

// Clip-space position (x, y, z, w; depth range 0..1) and the values interpolated across the
// triangle for the fragment function.
struct VertexOutput {
    float position[4];
    float varyings[kMaxVaryings];
};

// Transforms vertices [first, first + count) into out[0 .. count).
using VertexEntry = void (*)(const VertexArguments& args, uint32_t first, uint32_t count, VertexOutput* out);
using VertexCheck = const char* (*)(const VertexArguments& args);

struct FragmentArguments {
    TextureBinding textures[kMaxTextureBindings];
    BufferBinding buffers[kMaxBufferBindings];
    bool plainVariants = false;  // run the plain reference, not a SIMD twin
};

// Shades a run of `count` neighbouring fragments of one row: varying k of fragment i is
// varyings[k * stride + i]; writes colour[0 .. count).
using FragmentEntry = void (*)(const FragmentArguments& args, const float* varyings, size_t stride, uint32_t count,
                               float* colour);
using FragmentCheck = const char* (*)(const FragmentArguments& args);

enum class RenderFunctionType : uint32_t { vertex, fragment };

struct RenderFunctionEntry {
    const char* name;
    RenderFunctionType type;
    uint32_t varyingCount;  // written by a vertex function, read by a fragment function
    VertexEntry vertex;     // set for vertex functions
    VertexCheck vertexCheck;
    FragmentEntry fragment;  // set for fragment functions
    FragmentCheck fragmentCheck;
};

struct RenderFunctionTable {
    uint32_t interfaceVersion;
    uint32_t count;
    const RenderFunctionEntry* entries;
};

} // namespace gpu

extern "C" const gpu::RenderFunctionTable* zelmRenderFunctionTable();

#pragma once
// Triangle meshes for the render encoder: vertex buffers described by a vertex descriptor,
// and submeshes of indices.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "gpu/Buffer.h"
#include "gpu/RenderAbi.h"

namespace gpu {

enum class IndexType : uint32_t { uint16, uint32 };

constexpr size_t indexSize(IndexType type) { return type == IndexType::uint16 ? 2 : 4; }

enum class PrimitiveType : uint32_t { triangle };

struct VertexAttributeDescriptor {
    VertexFormat format = VertexFormat::invalid;  // invalid: the attribute is absent
    size_t offset = 0;                            // bytes from the start of a vertex
    int bufferIndex = 0;
};

struct VertexBufferLayoutDescriptor {
    size_t stride = 0;  // bytes from one vertex to the next; 0 when the layout is unused
};

struct VertexDescriptor {
    std::array<VertexAttributeDescriptor, kMaxVertexAttributes> attributes{};
    std::array<VertexBufferLayoutDescriptor, kMaxVertexBufferBindings> layouts{};
};

struct Submesh {
    BufferPtr indexBuffer;
    size_t indexBufferOffset = 0;
    uint64_t indexCount = 0;
    IndexType indexType = IndexType::uint16;
    PrimitiveType geometryType = PrimitiveType::triangle;
};

struct Mesh {
    std::vector<BufferPtr> vertexBuffers;  // in layout order
    uint64_t vertexCount = 0;
    VertexDescriptor vertexDescriptor;
    std::vector<Submesh> submeshes;
};

// A UV sphere centred at the origin with the given diameter: `radialSegments` divisions
// around the y axis, `verticalSegments` from the pole at +y to the one at -y. One vertex
// buffer of eight floats per vertex: position (attribute 0), normal (attribute 1, pointing
// inwards when asked) and texture coordinate (attribute 2); one submesh of 16-bit indices.
// The texture coordinate (u, v) of the direction (sin t cos p, cos t, sin t sin p) is
// (p / 2pi, t / pi): v grows from +y down, u turns from +x towards +z. Every ring has a
// vertex at u = 0 and one at u = 1, and a pole vertex per segment at the segment's middle u.
// Throws GpuError when the indices would not fit 16 bits.
Mesh makeSphereMesh(float extent, int radialSegments, int verticalSegments, bool inwardNormals);

} // namespace gpu

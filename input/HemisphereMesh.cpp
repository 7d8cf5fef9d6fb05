/*
 * Builds the upper half of a sphere mesh for half-equirectangular frames by filtering the
 * triangles of the first 16-bit submesh and compacting their vertices into a new buffer.
 * Attributes 0 and 2 of the input supply position and texture coordinates, and layout 0's stride
 * gives the spacing between vertices.
 */
#include "input/HemisphereMesh.h"

#include <cstring>
#include <limits>
#include <unordered_map>
#include <vector>

#include "gpu/Types.h"

gpu::Mesh rebuildHemisphere(const gpu::Mesh& sphere) {
    const gpu::VertexDescriptor& descriptor = sphere.vertexDescriptor;
    const gpu::VertexAttributeDescriptor& position = descriptor.attributes[0];
    const gpu::VertexAttributeDescriptor& texcoord = descriptor.attributes[2];
    if (position.format == gpu::VertexFormat::invalid || texcoord.format == gpu::VertexFormat::invalid)
        throw gpu::GpuError("Vertex descriptor missing attributes.");
    if (descriptor.layouts[0].stride == 0) throw gpu::GpuError("The sphere's vertex layout has no stride.");
    if (sphere.vertexBuffers.empty() || sphere.submeshes.empty() || !sphere.submeshes[0].indexBuffer ||
        sphere.submeshes[0].indexType != gpu::IndexType::uint16)
        throw gpu::GpuError("The sphere has no vertex buffer or no 16-bit submesh.");
    // Offsets and stride are in bytes and become float counts, so a 32-byte stride gives 8 floats
    // per vertex.
    const size_t posOff = position.offset / 4, uvOff = texcoord.offset / 4, stride = descriptor.layouts[0].stride / 4;

    const gpu::Buffer& vertexBuffer = *sphere.vertexBuffers[0];
    const gpu::Submesh& submesh = sphere.submeshes[0];
    const auto* V = static_cast<const float*>(vertexBuffer.contents());
    const size_t vertexFloats = vertexBuffer.length() / sizeof(float);
    const uint64_t n = submesh.indexCount;
    // The index count is checked against the index buffer once; each vertex read is checked
    // separately in at.
    if (submesh.indexBufferOffset + n * sizeof(uint16_t) > submesh.indexBuffer->length())
        throw gpu::GpuError("The sphere's index buffer is shorter than its index count.");
    const auto* I = reinterpret_cast<const uint16_t*>(static_cast<const char*>(submesh.indexBuffer->contents()) +
                                                      submesh.indexBufferOffset);

    std::vector<float> P;
    std::vector<uint16_t> J;
    std::unordered_map<uint16_t, uint16_t> M;
    const auto at = [&](uint16_t k, size_t offset) {
        const size_t index = k * stride + offset;
        if (index >= vertexFloats) throw gpu::GpuError("A sphere index lies beyond its vertex buffer.");
        return V[index];
    };
    // Indices are taken three at a time; one or two left over at the end are ignored.
    for (uint64_t i = 0; i + 2 < n; i += 3) {
        const uint16_t triangle[3] = {I[i], I[i + 1], I[i + 2]};
        // A coordinate that is not a number is not below 0: its triangle stays.
        bool below = false;
        // A triangle is dropped if any of its vertices has z below zero.
        for (uint16_t k : triangle) below = below || at(k, posOff + 2) < 0.0f;
        if (below) continue;
        for (uint16_t k : triangle) {
            auto found = M.find(k);
            if (found == M.end()) {
                // Each output vertex is 8 floats (position, a zero normal, texture coordinates),
                // so the next index is P.size() / 8; index 65536 would not fit in 16 bits and
                // throws.
                const size_t next = P.size() / 8;
                if (next > std::numeric_limits<uint16_t>::max())
                    throw gpu::GpuError("The hemisphere has more vertices than 16-bit indices can reach.");
                found = M.emplace(k, static_cast<uint16_t>(next)).first;
                // u is doubled so the kept half spans the frame: u 0.25 becomes 0.5.
                P.insert(P.end(), {at(k, posOff), at(k, posOff + 1), at(k, posOff + 2), 0.0f, 0.0f, 0.0f,
                                   2.0f * at(k, uvOff), at(k, uvOff + 1)});
            }
            J.push_back(found->second);
        }
    }

    auto vertices = std::make_shared<gpu::Buffer>(P.size() * sizeof(float));
    if (!P.empty()) std::memcpy(vertices->contents(), P.data(), vertices->length());
    auto indices = std::make_shared<gpu::Buffer>(J.size() * sizeof(uint16_t));
    if (!J.empty()) std::memcpy(indices->contents(), J.data(), indices->length());

    gpu::Mesh hemisphere;
    hemisphere.vertexBuffers.push_back(std::move(vertices));
    hemisphere.vertexCount = P.size() / 8;
    hemisphere.vertexDescriptor = descriptor;
    // One triangle submesh over all kept indices, starting at offset 0; a sphere lying wholly
    // below z = 0 yields empty buffers.
    hemisphere.submeshes.push_back({std::move(indices), 0, J.size(), gpu::IndexType::uint16, gpu::PrimitiveType::triangle});
    return hemisphere;
}

/*
 * Checks the sphere from makeSphereMesh(1.0f, 40, 40, true): a single interleaved 32-byte vertex
 * buffer and one 16-bit indexed submesh. Every vertex is tested for radius, normal, texture
 * coordinate and latitude, and the index list is checked to close the surface.
 */
#include "gpu/Mesh.h"

#include <cmath>
#include <set>

#include <gtest/gtest.h>

using namespace gpu;

namespace {

// The viewport sphere: 32-byte vertices (position, normal, texture coordinate), radius 0.5,
// normals inwards, 16-bit indices of triangles that close the sphere.
TEST(MeshTest, SphereOfTheViewportRenderer) {
    const Mesh sphere = makeSphereMesh(1.0f, 40, 40, true);
    ASSERT_EQ(sphere.vertexBuffers.size(), 1u);
    ASSERT_EQ(sphere.submeshes.size(), 1u);
    const VertexDescriptor& d = sphere.vertexDescriptor;
    EXPECT_EQ(d.layouts[0].stride, 32u);
    EXPECT_EQ(d.attributes[0].format, VertexFormat::float3);
    EXPECT_EQ(d.attributes[1].offset, 12u);
    EXPECT_EQ(d.attributes[2].offset, 24u);
    EXPECT_EQ(d.attributes[2].format, VertexFormat::float2);
    // There are 40 segments each way plus a repeated seam row and column, so 41 × 41 = 1681
    // vertices.
    EXPECT_EQ(sphere.vertexCount, 41u * 41u);
    EXPECT_EQ(sphere.vertexBuffers[0]->length(), sphere.vertexCount * 32);

    const auto* v = static_cast<const float*>(sphere.vertexBuffers[0]->contents());
    for (uint64_t i = 0; i < sphere.vertexCount; ++i) {
        const float* p = v + i * 8;
        EXPECT_NEAR(std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]), 0.5f, 1e-6f) << i;
        // For a radius of 0.5, a normal of -2 × position is the unit inward normal.
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(p[3 + k], -2.0f * p[k], 1e-6f) << i;
        EXPECT_TRUE(p[6] >= 0.0f && p[6] <= 1.0f && p[7] >= 0.0f && p[7] <= 1.0f) << i;
        // u turns from +x towards +z, v grows from +y down.
        if (p[7] > 0.0f && p[7] < 1.0f && p[6] > 0.0f && p[6] < 1.0f) {
            const float angle = 2.0f * 3.14159265f * p[6];
            // atan2 returns values in (-π, π], so for u above 0.5 the expected angle wraps: u =
            // 0.75 gives 3π/2, which is compared as -π/2.
            EXPECT_NEAR(std::atan2(p[2], p[0]), p[6] <= 0.5f ? angle : angle - 2.0f * 3.14159265f, 1e-5f) << i;
        }
        // v = 0 gives y = 0.5 at the top, and v = 1 gives y = -0.5 at the bottom.
        EXPECT_NEAR(p[1], 0.5f * std::cos(3.14159265f * p[7]), 1e-6f) << i;
    }

    const Submesh& submesh = sphere.submeshes[0];
    EXPECT_EQ(submesh.indexType, IndexType::uint16);
    // There are 38 inner bands of 40 quads at 6 indices each, plus one fan of 40 triangles at each
    // pole: 9120 + 240 = 9360.
    EXPECT_EQ(submesh.indexCount, 40u * 38u * 6u + 2u * 40u * 3u);
    EXPECT_EQ(submesh.indexBuffer->length(), submesh.indexCount * 2);
    // Closed: every edge is shared by exactly two triangles, walked once each way.
    const auto* indices = static_cast<const uint16_t*>(submesh.indexBuffer->contents());
    // Edges are keyed by position rather than by index, so duplicated seam and pole vertices count
    // as the same point.
    std::multiset<std::pair<std::array<float, 3>, std::array<float, 3>>> edges;
    const auto position = [&](uint16_t i) { return std::array<float, 3>{v[i * 8], v[i * 8 + 1], v[i * 8 + 2]}; };
    for (uint64_t t = 0; t < submesh.indexCount; t += 3)
        for (int k = 0; k < 3; ++k) edges.insert({position(indices[t + k]), position(indices[t + (k + 1) % 3])});
    for (const auto& [from, to] : edges) EXPECT_EQ(edges.count({to, from}), 1u);
}

} // namespace

/*
 * Cuts a sphere mesh down to its front half with rebuildHemisphere and checks the result against
 * the source. Each kept triangle must keep its order and positions, get a zero normal and a
 * doubled first texture coordinate, and the vertices must be renumbered by first use and stored
 * once. A second test knocks out one vertex attribute at a time and expects the rebuild to throw.
 */
#include "input/HemisphereMesh.h"

#include <set>
#include <tuple>

#include <gtest/gtest.h>

namespace {

// Reads a vertex buffer as packed floats; with the 32-byte stride checked below, each vertex is 8
// floats: position at 0 to 2, three floats the rebuild zeroes, then texture coordinates at 6 and
// 7.
const float* floats(const gpu::BufferPtr& buffer) { return static_cast<const float*>(buffer->contents()); }
const uint16_t* indices(const gpu::Submesh& submesh) {
    return static_cast<const uint16_t*>(submesh.indexBuffer->contents());
}

TEST(HemisphereMeshTest, KeepsTheHalfInFrontOnce) {
    const gpu::Mesh sphere = gpu::makeSphereMesh(1.0f, 40, 40, true);
    const gpu::Mesh half = rebuildHemisphere(sphere);
    const float* V = floats(sphere.vertexBuffers[0]);
    const uint16_t* I = indices(sphere.submeshes[0]);
    const float* P = floats(half.vertexBuffers[0]);
    const uint16_t* J = indices(half.submeshes[0]);
    const uint64_t n = half.submeshes[0].indexCount;

    EXPECT_EQ(half.vertexDescriptor.layouts[0].stride, 32u);
    EXPECT_EQ(half.submeshes[0].indexType, gpu::IndexType::uint16);
    // For this sphere, exactly half the indices survive the cut at z = 0.
    EXPECT_EQ(n, sphere.submeshes[0].indexCount / 2);
    EXPECT_EQ(half.vertexBuffers[0]->length(), half.vertexCount * 32);

    // The kept triangles, in order, are the sphere's triangles without a vertex below z = 0.
    uint64_t kept = 0;
    std::set<uint16_t> seen;
    uint16_t nextNew = 0;
    for (uint64_t i = 0; i < sphere.submeshes[0].indexCount; i += 3) {
        if (V[I[i] * 8 + 2] < 0 || V[I[i + 1] * 8 + 2] < 0 || V[I[i + 2] * 8 + 2] < 0) continue;
        // Stops before J is read past its end if more triangles qualify than the half mesh holds.
        ASSERT_LT(kept, n);
        for (int k = 0; k < 3; ++k) {
            const float* old = V + I[i + k] * 8;
            const float* now = P + J[kept + k] * 8;
            EXPECT_EQ(std::make_tuple(now[0], now[1], now[2]), std::make_tuple(old[0], old[1], old[2]));
            EXPECT_EQ(std::make_tuple(now[3], now[4], now[5]), std::make_tuple(0.0f, 0.0f, 0.0f));
            // Doubling is exact in floating point, so exact equality holds: a u of 0.25 must
            // become 0.5.
            EXPECT_EQ(now[6], 2.0f * old[6]);
            EXPECT_EQ(now[7], old[7]);
            // New indices in order of first use.
            if (seen.insert(J[kept + k]).second) {
                // A first-seen index must equal the count of distinct indices so far: the first
                // triangle gives 0, 1, 2 and the next unseen vertex 3.
                EXPECT_EQ(J[kept + k], nextNew++);
            }
        }
        kept += 3;
    }
    EXPECT_EQ(kept, n);
    EXPECT_EQ(seen.size(), half.vertexCount);  // every vertex used, each stored once
    EXPECT_EQ(J[0], 0);
    EXPECT_EQ(J[1], 1);
    EXPECT_EQ(J[2], 2);
    // Also covers stored vertices that no index reaches.
    for (uint64_t i = 0; i < half.vertexCount; ++i) EXPECT_GE(P[i * 8 + 2], 0.0f) << i;
}

TEST(HemisphereMeshTest, RefusesASphereWithoutPositionOrTextureCoordinate) {
    for (int attribute : {0, 2}) {
        gpu::Mesh sphere = gpu::makeSphereMesh(1.0f, 8, 8, true);
        // An invalid format makes attribute 0 or 2 count as absent in the descriptor.
        sphere.vertexDescriptor.attributes[attribute].format = gpu::VertexFormat::invalid;
        try {
            rebuildHemisphere(sphere);
            // Reached only when the rebuild returned instead of throwing; the attribute number
            // goes into the failure message.
            ADD_FAILURE() << attribute;
        } catch (const gpu::GpuError& e) {
            EXPECT_STREQ(e.what(), "Vertex descriptor missing attributes.");
        }
    }
}

} // namespace

/*
 * Builds a UV sphere with an interleaved position, normal and uv vertex buffer, a 16-bit triangle
 * index buffer, and a vertex descriptor matching that layout. Ring 0 is the +y pole and the last
 * ring is the −y pole. Each ring repeats its first column as a seam column, so u runs from 0 to 1.
 * Triangles are one per segment at the pole rings and two per segment elsewhere.
 */
#include "gpu/Mesh.h"

#include <cmath>
#include <cstring>
#include <numbers>

#include "gpu/Types.h"

namespace gpu {

namespace {

// Each vertex holds position (3), normal (3) and uv (2), matching the descriptor offsets set
// below.
constexpr size_t kSphereFloatsPerVertex = 8;

// Sine and cosine with the quarter turns exact, so that the seam and the meridians at
// u = 0.25, 0.5 and 0.75 lie exactly in their planes.
double exactish(double value) { return std::fabs(value) < 1e-12 ? 0.0 : value; }

} // namespace

Mesh makeSphereMesh(float extent, int radialSegments, int verticalSegments, bool inwardNormals) {
    if (radialSegments < 3 || verticalSegments < 2)
        throw GpuError("A sphere needs at least 3 radial and 2 vertical segments.");
    const auto columns = static_cast<size_t>(radialSegments) + 1;
    const auto rings = static_cast<size_t>(verticalSegments) + 1;
    const size_t vertexCount = columns * rings;
    // Indices are uint16, so the largest index is 65535; for example, 255×255 segments give
    // 256×256 = 65536 vertices, which pass, while 256 radial segments give 257×256, which fail.
    if (vertexCount > 65536) throw GpuError("A sphere of that many segments needs more than 16-bit indices.");

    // `extent` is the diameter.
    const double radius = 0.5 * extent;
    const float normalSign = inwardNormals ? -1.0f : 1.0f;
    auto vertices = std::make_shared<Buffer>(vertexCount * kSphereFloatsPerVertex * sizeof(float));
    auto* v = static_cast<float*>(vertices->contents());
    for (size_t i = 0; i < rings; ++i) {
        const double t = std::numbers::pi * static_cast<double>(i) / verticalSegments;
        const bool pole = i == 0 || i + 1 == rings;
        const double sinT = pole ? 0.0 : exactish(std::sin(t));
        // Pole rings get exact sin 0 and cos ±1, instead of relying on the rounding of sin(pi).
        const double cosT = i == 0 ? 1.0 : i + 1 == rings ? -1.0 : exactish(std::cos(t));
        for (size_t j = 0; j < columns; ++j) {
            // A pole vertex serves one segment's triangle: give it that segment's middle u (the
            // last one serves none).
            const double u = (static_cast<double>(j) + (pole && j + 1 < columns ? 0.5 : 0.0)) / radialSegments;
            const double p = 2.0 * std::numbers::pi * u;
            // This unit direction has y as the polar axis.
            const double direction[3] = {sinT * exactish(std::cos(p)), cosT, sinT * exactish(std::sin(p))};
            float* out = v + (i * columns + j) * kSphereFloatsPerVertex;
            for (int k = 0; k < 3; ++k) {
                out[k] = static_cast<float>(radius * direction[k]);
                // The normal is the same unit direction, negated for inward-facing spheres.
                out[3 + k] = normalSign * static_cast<float>(direction[k]);
            }
            out[6] = static_cast<float>(u);
            // v is 0 at the +y pole and 1 at the −y pole.
            out[7] = static_cast<float>(static_cast<double>(i) / verticalSegments);
        }
    }

    std::vector<uint16_t> indices;
    // Six indices per quad is an upper bound, since pole rows use three.
    indices.reserve(static_cast<size_t>(radialSegments) * verticalSegments * 6);
    // The narrowing cast cannot overflow, because the vertex count was checked against 65536.
    const auto at = [columns](size_t ring, size_t column) { return static_cast<uint16_t>(ring * columns + column); };
    for (size_t i = 0; i + 1 < rings; ++i) {
        for (size_t j = 0; j + 1 < columns; ++j) {
            // Here a and b are on ring i, and c and d are on ring i+1.
            const uint16_t a = at(i, j), b = at(i, j + 1), c = at(i + 1, j), d = at(i + 1, j + 1);
            // At a pole the quad's edge there has no length: one triangle, on the segment's pole vertex.
            if (i == 0)
                indices.insert(indices.end(), {a, c, d});
            else if (i + 2 == rings)
                indices.insert(indices.end(), {a, c, b});
            else
                indices.insert(indices.end(), {a, c, b, b, c, d});
        }
    }

    auto indexBuffer = std::make_shared<Buffer>(indices.size() * sizeof(uint16_t));
    // The copy length is the buffer length, which is exactly the bytes in `indices`.
    std::memcpy(indexBuffer->contents(), indices.data(), indexBuffer->length());

    Mesh mesh;
    mesh.vertexBuffers.push_back(std::move(vertices));
    mesh.vertexCount = vertexCount;
    mesh.vertexDescriptor.attributes[0] = {VertexFormat::float3, 0, 0};
    mesh.vertexDescriptor.attributes[1] = {VertexFormat::float3, 3 * sizeof(float), 0};
    mesh.vertexDescriptor.attributes[2] = {VertexFormat::float2, 6 * sizeof(float), 0};
    mesh.vertexDescriptor.layouts[0].stride = kSphereFloatsPerVertex * sizeof(float);
    // A single submesh draws every index as uint16 triangles.
    mesh.submeshes.push_back({std::move(indexBuffer), 0, indices.size(), IndexType::uint16, PrimitiveType::triangle});
    return mesh;
}

} // namespace gpu

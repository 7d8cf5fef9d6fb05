#pragma once
// Internal: the triangle rasteriser behind RenderCommandEncoder. Clip-space triangles are
// clipped in homogeneous space against the near and far planes (and a guard band far outside
// the target, so that fixed-point edge functions never overflow), snapped to 1/256 pixel
// and filled by pixel centre with the top-left rule; depth and the varyings divided by w are
// interpolated linearly on the screen, so texture coordinates come out perspective-correct.
// Set-up lists each band of 16 rows' triangles once; the bands are drawn in parallel, row by
// row in a one-row tile of the drawing thread that starts cleared (or loaded) and is written
// out once when the row is done (a memoryless depth target never leaves the tile).
#include <cstdint>
#include <vector>

#include "gpu/DepthStencilState.h"
#include "gpu/Mesh.h"
#include "gpu/RenderAbi.h"
#include "gpu/RenderCommandEncoder.h"
#include "gpu/Texture.h"

namespace gpu::detail {

struct RasterTargets {
    Texture* colour;
    Texture* depth;  // may be null: no depth test
    bool clearColour = false;
    float clearColourValue = 0.0f;
    bool clearDepth = false;
    float clearDepthValue = 1.0f;
    // Memoryless depth: the tile starts at clearDepthValue and is never written out.
    bool depthInTileOnly = false;
};

struct RasterState {
    DepthStencilDescriptor depthStencil;
    CullMode cullMode = CullMode::none;
    FragmentEntry fragment = nullptr;
    const FragmentArguments* fragmentArgs = nullptr;
    uint32_t varyingCount = 0;
};

// An affine function of the pixel position: f0 at (ox, oy), slopes fx and fy.
struct Plane {
    float f0 = 0.0f, fx = 0.0f, fy = 0.0f;
};

struct ScreenTriangle {
    // Edge k at pixel (x, y) is step[k] * x + rowStart[k] + rowStep[k] * y; inside where >= 0
    // for all three (the top-left rule is folded into the constants).
    int64_t step[3], rowStart[3], rowStep[3];
    int32_t minX, maxX, minY, maxY;  // pixels whose centres may be inside, clamped to the target
    float ox, oy;
    Plane depth, inverseW;
    Plane varyings[kMaxVaryings];  // each divided by w
};

// Shades pixels xBegin .. xEnd of row y of a triangle into one row of the colour and depth
// targets (depth null: no depth test).
using SpanShader = void (*)(const ScreenTriangle&, uint32_t y, int32_t xBegin, int32_t xEnd, float* colour,
                            float* depth, const RasterState& state);

class Rasteriser {
public:
    // Clips, projects and sets up the triangles `indices` (indexCount / 3 triples into
    // `vertices`) for a width x height target; keeps the scratch for the next draw.
    template <class Index>
    void setup(const VertexOutput* vertices, const Index* indices, uint64_t indexCount, uint32_t width,
               uint32_t height, CullMode cullMode, uint32_t varyingCount);
    void draw(const RasterTargets& targets, const RasterState& state) const;

    // Transformed vertices of the current draw, reused from draw to draw.
    std::vector<VertexOutput>& vertexScratch() { return vertexScratch_; }

private:
    struct ClipVertex {
        float p[4];
        float v[kMaxVaryings];
    };
    void addTriangle(const ClipVertex& a, const ClipVertex& b, const ClipVertex& c,
                     std::vector<ScreenTriangle>& out) const;
    void clipAndAdd(const ClipVertex& a, const ClipVertex& b, const ClipVertex& c,
                    std::vector<ScreenTriangle>& out) const;
    // Lists each band's triangles, in primitive order.
    void binToBands();
    void drawBand(uint32_t band, const RasterTargets& targets, const RasterState& state, SpanShader shade) const;

    std::vector<ScreenTriangle> triangles_;
    // Band b (rows 16 b .. 16 b + 15) draws triangles_[i] for the i in
    // bandTriangles_[bandStart_[b] .. bandStart_[b + 1]).
    std::vector<uint32_t> bandStart_, bandTriangles_, bandFill_;
    std::vector<std::vector<ScreenTriangle>> setupParts_;
    std::vector<VertexOutput> vertexScratch_;
    uint32_t width_ = 0, height_ = 0, varyingCount_ = 0;
    CullMode cullMode_ = CullMode::none;
    float guardBand_ = 1.0f;
};

// The calling thread's rasteriser: draws on one thread reuse its scratch.
Rasteriser& threadRasteriser();

} // namespace gpu::detail

#include "gpu/RenderCommandEncoder.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gpu/Device.h"
#include "gpu/ExecutionMode.h"
#include "gpu/KernelVariants.h"
#include "gpu/WorkerThreads.h"
#include "tests/support/TestSupport.h"

using namespace gpu;

namespace {

// Test shaders: positions are clip-space float4 at attribute 0 and one value at attribute 1;
// every fragment counts itself and adds that value to the colour, so a pixel drawn twice shows
// it (values are interpolated with perspective, so compared to within 1e-4).
std::atomic<uint64_t> fragmentsShaded{0};

void passThrough(const VertexArguments& args, uint32_t first, uint32_t count, VertexOutput* out) {
    for (uint32_t i = 0; i < count; ++i) {
        std::memcpy(out[i].position, args.attributes[0].of(first + i), 4 * sizeof(float));
        out[i].varyings[0] = args.attributes[1].of(first + i)[0];
    }
}
const char* checkPassThrough(const VertexArguments& args) {
    return args.attributes[0].bound() ? nullptr : "needs attribute 0.";
}

void accumulate(const FragmentArguments&, const float* varyings, size_t, uint32_t count, float* colour) {
    fragmentsShaded += count;
    for (uint32_t i = 0; i < count; ++i) colour[i] += varyings[i];
}
const char* checkNothing(const FragmentArguments&) { return nullptr; }

struct Vertex {
    float x, y, z, w, value;
};

struct Scene {
    TexturePtr colour, depth;
    RenderPassDescriptor pass;
    RenderPipelineStatePtr pipeline;

    Scene(uint64_t width, uint64_t height) {
        colour = Texture::make(PixelFormat::R32Float, width, height);
        depth = Texture::make(PixelFormat::Depth32Float, width, height);
        pass.colorAttachment = {colour, LoadAction::clear, StoreAction::store, {0, 0, 0, 0}};
        pass.depthAttachment = {depth, LoadAction::clear, StoreAction::store, 1.0};
        RenderPipelineDescriptor descriptor;
        descriptor.vertexFunction = std::make_shared<RenderFunction>(
            RenderFunctionEntry{"passThrough", RenderFunctionType::vertex, 1, passThrough, checkPassThrough, nullptr,
                                nullptr},
            nullptr);
        descriptor.fragmentFunction = std::make_shared<RenderFunction>(
            RenderFunctionEntry{"accumulate", RenderFunctionType::fragment, 1, nullptr, nullptr, accumulate,
                                checkNothing},
            nullptr);
        descriptor.vertexDescriptor.attributes[0] = {VertexFormat::float4, 0, 0};
        descriptor.vertexDescriptor.attributes[1] = {VertexFormat::float2, 16, 0};  // value and padding
        descriptor.vertexDescriptor.layouts[0].stride = sizeof(Vertex) + sizeof(float);
        pipeline = std::make_shared<RenderPipelineState>(descriptor);
    }

    // Draws the triangles `draws` times in one pass; returns the number of fragments shaded.
    uint64_t draw(const std::vector<Vertex>& vertices, const std::vector<uint16_t>& indices,
                  CompareFunction compare = CompareFunction::always, int draws = 1) {
        Buffer vertexBuffer(vertices.size() * (sizeof(Vertex) + sizeof(float)));
        for (size_t i = 0; i < vertices.size(); ++i)
            std::memcpy(static_cast<char*>(vertexBuffer.contents()) + i * (sizeof(Vertex) + sizeof(float)),
                        &vertices[i], sizeof(Vertex));
        Buffer indexBuffer(indices.size() * sizeof(uint16_t));
        std::memcpy(indexBuffer.contents(), indices.data(), indexBuffer.length());
        fragmentsShaded = 0;
        RenderCommandEncoder encoder(pass);
        encoder.setRenderPipelineState(*pipeline);
        DepthStencilState depthState({compare, true});
        encoder.setDepthStencilState(depthState);
        encoder.setVertexBuffer(&vertexBuffer, 0, 0);
        for (int i = 0; i < draws; ++i)
            encoder.drawIndexedPrimitives(PrimitiveType::triangle, indices.size(), IndexType::uint16, indexBuffer, 0);
        encoder.endEncoding();
        return fragmentsShaded;
    }

    uint64_t pixelsEqualTo(float value, uint64_t rowBegin = 0, uint64_t rowEnd = UINT64_MAX) const {
        uint64_t n = 0;
        for (uint64_t y = rowBegin; y < std::min(rowEnd, colour->height()); ++y)
            for (uint64_t x = 0; x < colour->width(); ++x) n += std::fabs(colour->row<float>(y)[x] - value) < 1e-4f;
        return n;
    }
};

struct CoverCase {
    const char* name;
    uint64_t width, height;
    float cx, cy;  // the point where the fan's triangles meet, in clip space
    int fanTriangles;
};

void PrintTo(const CoverCase& c, std::ostream* out) { *out << c.name; }

class RasteriserCoverage : public ::testing::TestWithParam<CoverCase> {};

// A fan of triangles covering the whole target from an inner point: every pixel exactly once,
// with shared edges through pixel centres included.
TEST_P(RasteriserCoverage, DrawsEveryPixelOnce) {
    const CoverCase& c = GetParam();
    Scene scene(c.width, c.height);
    std::vector<Vertex> vertices;
    std::vector<uint16_t> indices;
    if (c.fanTriangles == 2) {  // the corners, split along a diagonal through pixel centres
        vertices = {{-1, 1, 0.5f, 1, 1}, {1, 1, 0.5f, 1, 1}, {1, -1, 0.5f, 1, 1}, {-1, -1, 0.5f, 1, 1}};
        indices = {0, 1, 2, 0, 2, 3};
    } else {
        // Corners and edge midpoints of the target, clockwise from the top left.
        const float ring[8][2] = {{-1, 1}, {0, 1}, {1, 1}, {1, 0}, {1, -1}, {0, -1}, {-1, -1}, {-1, 0}};
        vertices.push_back({c.cx, c.cy, 0.5f, 1.0f, 1.0f});
        for (int k = 0; k < 8; k += 8 / c.fanTriangles) vertices.push_back({ring[k][0], ring[k][1], 0.5f, 1.0f, 1.0f});
        const auto outer = static_cast<uint16_t>(vertices.size() - 1);
        for (uint16_t k = 1; k <= outer; ++k)
            indices.insert(indices.end(), {0, k, static_cast<uint16_t>(k == outer ? 1 : k + 1)});
    }
    EXPECT_EQ(scene.draw(vertices, indices), c.width * c.height) << c.name;
    EXPECT_EQ(scene.pixelsEqualTo(1.0f), c.width * c.height) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Table, RasteriserCoverage,
                         ::testing::Values(CoverCase{"two triangles", 64, 64, 0.0f, 0.0f, 2},
                                           CoverCase{"two triangles, odd size", 33, 17, 0.0f, 0.0f, 2},
                                           CoverCase{"fan through pixel centres", 64, 64, 0.015625f, 0.0f, 8},
                                           CoverCase{"fan off centre", 101, 57, 0.3f, -0.21f, 8},
                                           CoverCase{"fan of four", 40, 30, -0.5f, 0.5f, 4}),
                         [](const auto& param) { return "case" + std::to_string(param.index); });

// A floor triangle that reaches behind the camera: without clipping its far vertex would
// project into the upper half (its w is negative); clipped, only the floor below the horizon
// is drawn.
TEST(RasteriserTest, ClipsTrianglesBehindTheCamera) {
    Scene scene(64, 64);
    // Clip coordinates of a perspective camera (w = -z, depth range 0..1, near 0.1) looking
    // along -z at a floor y = -1; the third vertex is 2 units behind the eye.
    const auto clip = [](float x, float y, float z) {
        const float n = 0.1f, f = 100.0f;
        return Vertex{x, y, f / (n - f) * z + n * f / (n - f), -z, 1.0f};
    };
    const uint64_t shaded = scene.draw({clip(-4, -1, -2), clip(4, -1, -2), clip(0, -1, 2)}, {0, 1, 2});
    EXPECT_GT(shaded, 0u);
    EXPECT_EQ(scene.pixelsEqualTo(1.0f, 0, 32), 0u);
    EXPECT_EQ(scene.pixelsEqualTo(1.0f, 32, 64), shaded);
    for (uint64_t y = 0; y < 64; ++y)
        for (uint64_t x = 0; x < 64; ++x) {
            const float d = scene.depth->row<float>(y)[x];
            EXPECT_TRUE(d >= 0.0f && d <= 1.0f) << x << "," << y;
        }

    // Wholly behind the camera: nothing.
    EXPECT_EQ(scene.draw({clip(-4, -1, 2), clip(4, -1, 2), clip(0, 1, 3)}, {0, 1, 2}), 0u);
    EXPECT_EQ(scene.pixelsEqualTo(0.0f), 64u * 64u);
}

// Less-than with writes: the farther triangle drawn second is rejected everywhere; drawn first,
// it is overdrawn (the test shader adds to the colour) by the nearer one.
TEST(RasteriserTest, DepthTestKeepsTheNearerTriangle) {
    for (bool nearFirst : {true, false}) {
        Scene scene(16, 16);
        const float nearZ = 0.25f, farZ = 0.75f;
        std::vector<Vertex> vertices;
        for (float z : {nearFirst ? nearZ : farZ, nearFirst ? farZ : nearZ}) {
            const float value = z == nearZ ? 2.0f : 5.0f;
            for (auto [x, y] : {std::pair{-1.0f, 1.0f}, {3.0f, 1.0f}, {-1.0f, -3.0f}})
                vertices.push_back({x, y, z, 1.0f, value});
        }
        scene.draw(vertices, {0, 1, 2, 3, 4, 5}, CompareFunction::less);
        EXPECT_EQ(scene.pixelsEqualTo(nearFirst ? 2.0f : 7.0f), 256u) << nearFirst;
        EXPECT_EQ(scene.depth->row<float>(7)[7], nearZ);
    }
}

// Clears happen at every pass, also when nothing is drawn, and results do not depend on the
// thread count.
TEST(RasteriserTest, ClearsEveryPassAndIgnoresThreadCount) {
    Scene scene(48, 40);
    std::vector<Vertex> vertices{{-0.9f, 0.8f, 0.3f, 1.0f, 0.5f}, {0.7f, 0.9f, 0.6f, 2.0f, 0.25f},
                                 {0.1f, -0.95f, 0.2f, 0.5f, 1.0f}};
    const int threads = workerThreadCount();
    setWorkerThreadCount(1);
    scene.draw(vertices, {0, 1, 2}, CompareFunction::less);
    std::vector<float> single(48 * 40), depthSingle(48 * 40);
    scene.colour->getBytes(single.data(), 48 * 4, Region::whole(48, 40));
    scene.depth->getBytes(depthSingle.data(), 48 * 4, Region::whole(48, 40));
    setWorkerThreadCount(4);
    scene.draw(vertices, {0, 1, 2}, CompareFunction::less);  // would add up without the clear
    setWorkerThreadCount(threads);
    std::vector<float> parallel(48 * 40), depthParallel(48 * 40);
    scene.colour->getBytes(parallel.data(), 48 * 4, Region::whole(48, 40));
    scene.depth->getBytes(depthParallel.data(), 48 * 4, Region::whole(48, 40));
    EXPECT_EQ(single, parallel);
    EXPECT_EQ(depthSingle, depthParallel);

    {
        RenderCommandEncoder encoder(scene.pass);
        encoder.endEncoding();
    }
    EXPECT_EQ(scene.pixelsEqualTo(0.0f), 48u * 40u);
    EXPECT_EQ(scene.depth->row<float>(20)[24], 1.0f);
}

// Enough triangles to be set up in parts on several threads: they are still drawn in
// primitive order (the test shader's sums round differently in another order, and the depth
// test keeps the first of equal depths), so every thread count gives the same bits.
TEST(RasteriserTest, ManyTrianglesKeepPrimitiveOrderOnAnyThreadCount) {
    std::vector<Vertex> vertices;
    std::vector<uint16_t> indices;
    uint32_t seed = 12345;
    const auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<float>(seed >> 8) / static_cast<float>(1u << 24);
    };
    for (int i = 0; i < 3 * 1500; ++i) {
        vertices.push_back({2.4f * next() - 1.2f, 2.4f * next() - 1.2f, 0.25f * static_cast<float>(i % 4), 1.0f,
                            next()});
        indices.push_back(static_cast<uint16_t>(i));
    }
    const int threads = workerThreadCount();
    std::vector<float> results[2][3];
    for (int c = 0; c < 2; ++c) {
        const CompareFunction compare = c == 0 ? CompareFunction::always : CompareFunction::lessEqual;
        int k = 0;
        for (int count : {1, 3, 8}) {
            setWorkerThreadCount(count);
            Scene scene(96, 80);
            scene.draw(vertices, indices, compare);
            results[c][k].resize(96 * 80);
            scene.colour->getBytes(results[c][k].data(), 96 * 4, Region::whole(96, 80));
            ++k;
        }
        EXPECT_EQ(0, std::memcmp(results[c][0].data(), results[c][1].data(), 96 * 80 * sizeof(float))) << c;
        EXPECT_EQ(0, std::memcmp(results[c][0].data(), results[c][2].data(), 96 * 80 * sizeof(float))) << c;
    }
    setWorkerThreadCount(threads);
}

// Overlapping triangles at several depths with a depth test: a memoryless depth target, kept
// only in the tiles, gives the same colour bits as a stored one, on one thread and on several.
// In fused execution a memoryless texture has no touchable pixels, so any load or store of it
// would fault.
TEST(RasteriserTest, MemorylessDepthDrawsTheSameColourAsStoredDepth) {
    const bool fused = fusedExecution();
    const int threads = workerThreadCount();
    setFusedExecution(true);
    const std::vector<Vertex> vertices{{-0.9f, 0.8f, 0.3f, 1.0f, 0.5f},  {0.7f, 0.9f, 0.6f, 2.0f, 0.25f},
                                       {0.1f, -0.95f, 0.2f, 0.5f, 1.0f}, {-1.0f, -0.7f, 0.1f, 1.0f, 4.0f},
                                       {0.9f, -0.2f, 0.9f, 1.0f, 8.0f},  {-0.2f, 0.95f, 0.4f, 1.5f, 16.0f}};
    const std::vector<uint16_t> indices{0, 1, 2, 3, 4, 5, 0, 4, 2};
    for (int count : {1, 4}) {
        setWorkerThreadCount(count);
        Scene stored(67, 53), tiled(67, 53);
        tiled.depth = Texture::make(PixelFormat::Depth32Float, 67, 53, StorageMode::memoryless);
        tiled.pass.depthAttachment = {tiled.depth, LoadAction::clear, StoreAction::dontCare, 1.0};
        const uint64_t shaded = stored.draw(vertices, indices, CompareFunction::less);
        EXPECT_EQ(tiled.draw(vertices, indices, CompareFunction::less), shaded) << count;
        std::vector<float> expected(67 * 53), colour(67 * 53);
        stored.colour->getBytes(expected.data(), 67 * 4, Region::whole(67, 53));
        tiled.colour->getBytes(colour.data(), 67 * 4, Region::whole(67, 53));
        EXPECT_EQ(colour, expected) << count;
        EXPECT_GT(tiled.pixelsEqualTo(0.0f), 0u);  // the clear shows where nothing is drawn
    }
    setWorkerThreadCount(threads);
    setFusedExecution(fused);
}

// What a memoryless target cannot do, each refused with its own message.
TEST(RasteriserTest, MemorylessTargetsRefuseWhatNeedsStorage) {
    const bool fused = fusedExecution();
    using testsupport::errorOf;
    const std::vector<Vertex> triangle{{-1, 1, 0.5f, 1, 1}, {3, 1, 0.5f, 1, 1}, {-1, -3, 0.5f, 1, 1}};
    for (bool fusedMode : {true, false}) {
        setFusedExecution(fusedMode);
        const auto memoryless = [](PixelFormat format) { return Texture::make(format, 8, 8, StorageMode::memoryless); };
        struct Case {
            const char* what;
            std::function<void(Scene&)> change;
            std::string error;
        };
        const std::vector<Case> cases{
            {"stored", [&](Scene& s) { s.pass.depthAttachment = {memoryless(PixelFormat::Depth32Float), LoadAction::clear, StoreAction::store, 1.0}; },
             "A memoryless depth attachment cannot be stored: its store action must be don't care."},
            {"loaded", [&](Scene& s) { s.pass.depthAttachment = {memoryless(PixelFormat::Depth32Float), LoadAction::load, StoreAction::dontCare, 1.0}; },
             "A memoryless depth attachment cannot be loaded: its load action must be clear or don't care."},
            {"colour", [&](Scene& s) { s.pass.colorAttachment.texture = memoryless(PixelFormat::R32Float); },
             "Cannot render into the memoryless 8x8 R32Float texture: it holds only the rows of a fused pass."},
        };
        for (const Case& c : cases) {
            Scene scene(8, 8);
            c.change(scene);
            EXPECT_EQ(errorOf([&] { scene.draw(triangle, {0, 1, 2}); }), c.error) << c.what << " fused " << fusedMode;
        }

        Scene scene(8, 8);
        scene.depth = memoryless(PixelFormat::Depth32Float);
        scene.pass.depthAttachment = {scene.depth, LoadAction::dontCare, StoreAction::dontCare, 1.0};
        EXPECT_EQ(scene.draw(triangle, {0, 1, 2}, CompareFunction::less), 64u);  // the tile starts at the clear depth
        float depth[64];
        EXPECT_EQ(errorOf([&] { scene.depth->getBytes(depth, 8 * 4, Region::whole(8, 8)); }),
                  "Cannot read back the memoryless 8x8 Depth32Float texture: it lives only in the tiles of a render pass.");
        // Depth is not kept from one draw to the next, so a second draw would test against nothing.
        EXPECT_EQ(errorOf([&] { scene.draw(triangle, {0, 1, 2}, CompareFunction::less, 2); }),
                  "A render pass with a memoryless depth attachment takes one draw: its depth is not kept between draws.");
    }
    setFusedExecution(fused);
}

// The SIMD twin of the span shader gives the plain reference's colour and depth bits under
// every depth comparison: overlapping triangles (runs of passing pixels broken by failing
// ones), spans longer than a shading chunk and ragged ends.
TEST(RasteriserTest, SimdTwinGivesThePlainBits) {
    const std::vector<Vertex> vertices{{-0.9f, 0.8f, 0.3f, 1.0f, 0.5f},  {0.7f, 0.9f, 0.6f, 2.0f, 0.25f},
                                       {0.1f, -0.95f, 0.2f, 0.5f, 1.0f}, {-1.0f, -0.7f, 0.1f, 1.0f, 4.0f},
                                       {0.9f, -0.2f, 0.9f, 1.0f, 8.0f},  {-0.2f, 0.95f, 0.4f, 1.5f, 16.0f},
                                       {-1.0f, 0.0f, 0.5f, 1.0f, 32.0f}, {1.0f, 0.1f, 0.35f, 1.0f, 64.0f}};
    const std::vector<uint16_t> indices{0, 1, 2, 3, 4, 5, 0, 4, 2, 6, 7, 1, 6, 3, 7};
    for (CompareFunction compare :
         {CompareFunction::never, CompareFunction::less, CompareFunction::equal, CompareFunction::lessEqual,
          CompareFunction::greater, CompareFunction::notEqual, CompareFunction::greaterEqual, CompareFunction::always}) {
        std::vector<float> colour[2], depth[2];
        uint64_t shaded[2];
        for (bool plain : {false, true}) {
            setPlainKernels(plain);
            Scene scene(613, 37);
            shaded[plain] = scene.draw(vertices, indices, compare, 2);
            colour[plain].resize(613 * 37);
            depth[plain].resize(613 * 37);
            scene.colour->getBytes(colour[plain].data(), 613 * 4, Region::whole(613, 37));
            scene.depth->getBytes(depth[plain].data(), 613 * 4, Region::whole(613, 37));
        }
        setPlainKernels(false);
        const auto name = static_cast<int>(compare);
        EXPECT_EQ(shaded[0], shaded[1]) << name;
        EXPECT_EQ(0, std::memcmp(colour[0].data(), colour[1].data(), colour[0].size() * sizeof(float))) << name;
        EXPECT_EQ(0, std::memcmp(depth[0].data(), depth[1].data(), depth[0].size() * sizeof(float))) << name;
    }
}

TEST(RasteriserTest, RefusesIndicesBeyondTheVertices) {
    Scene scene(8, 8);
    EXPECT_THROW(scene.draw({{-1, 1, 0, 1, 1}, {1, 1, 0, 1, 1}, {0, -1, 0, 1, 1}}, {0, 1, 3}), GpuError);
}

} // namespace

#include <array>
#include <vector>

#include <gtest/gtest.h>

#include "gpu/Library.h"

using namespace gpu;

namespace {

struct Sampled {
    float u, v;
    bool clampU;
    float expected;
};

// A 4 x 2 frame: row 0 holds 0, 1, 2, 3 and row 1 holds 10, 11, 12, 13.
TEST(ViewportShadersTest, FragmentMainSamplesBilinearlyWrappingU) {
    auto library = Library::load(ZELM_KERNEL_LIBRARY);
    const RenderFunctionPtr fragment = library->newRenderFunctionWithName("fragment_main");
    ASSERT_EQ(fragment->functionType(), RenderFunctionType::fragment);
    auto frame = Texture::make(PixelFormat::R32Float, 4, 2);
    for (int x = 0; x < 4; ++x) {
        frame->row<float>(0)[x] = static_cast<float>(x);
        frame->row<float>(1)[x] = static_cast<float>(10 + x);
    }
    FragmentArguments args;
    EXPECT_NE(fragment->entry().fragmentCheck(args), nullptr);
    args.textures[0] = frame->binding();
    ASSERT_EQ(fragment->entry().fragmentCheck(args), nullptr);

    const Sampled cases[] = {
        {0.125f, 0.25f, false, 0.0f},   // a texel centre
        {0.375f, 0.75f, false, 11.0f},  // another
        {0.25f, 0.5f, false, 5.5f},     // between four texels
        {0.0f, 0.25f, false, 1.5f},     // the seam: half the last texel, half the first
        {1.0f, 0.25f, false, 1.5f},     // the same place from the other side
        {0.0f, 0.25f, true, 0.0f},      // clamped instead of wrapped
        {1.0f, 0.25f, true, 3.0f},
        {0.125f, 0.0f, false, 0.0f},    // v clamps at the top
        {0.125f, 1.0f, false, 10.0f},   // and at the bottom
    };
    for (const Sampled& c : cases) {
        const uint32_t mode = c.clampU ? 1 : 0;
        args.buffers[0] = {&mode, sizeof mode};
        const std::array<float, 2> varyings{c.u, c.v};  // one fragment: u then v
        float colour = -1.0f;
        fragment->entry().fragment(args, varyings.data(), 1, 1, &colour);
        EXPECT_FLOAT_EQ(colour, c.expected) << c.u << ", " << c.v << (c.clampU ? " clamped" : "");
    }
}

TEST(ViewportShadersTest, VertexMainTransformsByProjectionViewModel) {
    auto library = Library::load(ZELM_KERNEL_LIBRARY);
    const RenderFunctionPtr vertex = library->newRenderFunctionWithName("vertex_main_ERP");
    ASSERT_EQ(vertex->functionType(), RenderFunctionType::vertex);
    // model: scale by 2; view: translate by (1, 0, 0); projection: swap x and y. Column by column.
    float uniforms[48] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1,
                          1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 1,
                          0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const float vertices[8] = {1, 2, 3, 9, 9, 9, 0.25f, 0.75f};
    VertexArguments args;
    EXPECT_NE(vertex->entry().vertexCheck(args), nullptr);
    args.buffers[11] = {uniforms, sizeof uniforms};
    args.attributes[0] = {reinterpret_cast<const unsigned char*>(vertices), 32, VertexFormat::float3};
    args.attributes[2] = {reinterpret_cast<const unsigned char*>(vertices + 6), 32, VertexFormat::float2};
    args.vertexCount = 1;
    ASSERT_EQ(vertex->entry().vertexCheck(args), nullptr);
    VertexOutput out{};
    vertex->entry().vertex(args, 0, 1, &out);
    EXPECT_EQ((std::array<float, 4>{out.position[0], out.position[1], out.position[2], out.position[3]}),
              (std::array<float, 4>{4, 3, 6, 1}));
    EXPECT_EQ(out.varyings[0], 0.25f);
    EXPECT_EQ(out.varyings[1], 0.75f);
}

TEST(ViewportShadersTest, MissingRenderFunctionIsAnError) {
    auto library = Library::load(ZELM_KERNEL_LIBRARY);
    EXPECT_THROW(library->newRenderFunctionWithName("vertex_main"), GpuError);
}

} // namespace

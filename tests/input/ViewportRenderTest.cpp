#include "input/ViewportRender.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gpu/KernelVariants.h"
#include "gpu/Library.h"
#include "tests/support/TestSupport.h"

namespace {

using testsupport::TempDir;

// A photo from an installed package (scripts/setup.sh), as six cube faces of a panorama.
constexpr const char* kPhoto = "/usr/share/libjxl-testdata/jxl/flower/flower.png";
constexpr uint64_t kViewport = 256;

struct Picture {
    uint64_t width = 0, height = 0;
    std::vector<float> pixels;
    float at(uint64_t x, uint64_t y) const { return pixels[y * width + x]; }
};

Picture readGray16(const std::filesystem::path& path, uint64_t width, uint64_t height) {
    const std::string bytes = testsupport::readFile(path);
    EXPECT_EQ(bytes.size(), width * height * 2) << path;
    Picture picture{width, height, std::vector<float>(width * height)};
    for (size_t i = 0; i < picture.pixels.size() && 2 * i + 1 < bytes.size(); ++i) {
        const unsigned low = static_cast<unsigned char>(bytes[2 * i]), high = static_cast<unsigned char>(bytes[2 * i + 1]);
        picture.pixels[i] = static_cast<float>(low | high << 8) / 65535.0f;
    }
    return picture;
}

gpu::TexturePtr textureOf(const Picture& picture) {
    auto texture = gpu::Texture::make(gpu::PixelFormat::R32Float, picture.width, picture.height);
    texture->replaceRegion(gpu::Region::whole(picture.width, picture.height), picture.pixels.data(),
                           picture.width * sizeof(float));
    return texture;
}

gpu::TexturePtr textureOf(uint64_t width, uint64_t height, float (*value)(uint64_t, uint64_t, uint64_t, uint64_t)) {
    Picture picture{width, height, std::vector<float>(width * height)};
    for (uint64_t y = 0; y < height; ++y)
        for (uint64_t x = 0; x < width; ++x) picture.pixels[y * width + x] = value(x, y, width, height);
    return textureOf(picture);
}

Picture pictureOf(const gpu::Texture& texture) {
    Picture picture{texture.width(), texture.height(), std::vector<float>(texture.width() * texture.height())};
    texture.getBytes(picture.pixels.data(), picture.width * sizeof(float),
                     gpu::Region::whole(picture.width, picture.height));
    return picture;
}

// Over the pixels that `drawn` (a view of a frame of ones) marks as drawn; reports their share.
double psnr(const Picture& a, const Picture& b, const Picture& drawn, double* drawnShare) {
    double sum = 0.0;
    size_t count = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i) {
        if (drawn.pixels[i] == 0.0f) continue;
        const double d = a.pixels[i] - b.pixels[i];
        sum += d * d;
        ++count;
    }
    *drawnShare = static_cast<double>(count) / a.pixels.size();
    return 10.0 * std::log10(count / sum);
}

struct Gpu {
    gpu::DevicePtr device = gpu::Device::createSystemDefault();
    gpu::LibraryPtr library = gpu::Library::load(ZELM_KERNEL_LIBRARY);
};

ViewportConfig config(std::vector<std::string> locations, uint64_t size = kViewport) {
    return {static_cast<int64_t>(size), static_cast<int64_t>(size), 90.0, std::move(locations)};
}

// The independent renderer: the ffmpeg CLI's v360 filter, flat output of 90 x 90 degrees,
// compared where we draw (v360 stretches the rim of a half-equirectangular frame over the
// missing half, which we leave empty).
struct IndependentCase {
    const char* location;
    const char* yaw;
    const char* pitch;
};

constexpr IndependentCase kIndependentCases[] = {{"Front", "0", "0"}, {"Left", "-90", "0"}, {"Right", "90", "0"},
                                                 {"Up", "0", "90"},   {"Down", "0", "-90"}, {"Back", "180", "0"}};

void compareWithV360(Projection projection, const char* v360Input, const char* outputFormat, uint64_t width,
                     uint64_t height, const std::vector<std::string>& locations) {
    TempDir dir;
    const std::string frameFile = (dir / "frame.raw").string();
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    testsupport::runFfmpeg({"-i", kPhoto, "-vf",
                            "scale=768:512,v360=input=c3x2:output=" + std::string(outputFormat) + ":w=" +
                                std::to_string(width) + ":h=" + std::to_string(height) + ",format=gray16le",
                            "-f", "rawvideo", frameFile});
    const Picture frame = readGray16(frameFile, width, height);
    Gpu g;
    ViewportRender render(g.device, g.library, projection, config(locations));
    // Where the sphere is drawn: a frame of ones shows there, the clear colour (0) elsewhere.
    std::map<std::string, Picture> coverage;
    const auto ones = textureOf(width, height, [](uint64_t, uint64_t, uint64_t, uint64_t) { return 1.0f; });
    for (const auto& [name, texture] : render.renderViewports(*ones)) coverage[name] = pictureOf(*texture);
    const ViewportTextures& viewports = render.renderViewports(*textureOf(frame));
    // All references from one ffmpeg run.
    std::vector<const IndependentCase*> cases;
    for (const IndependentCase& c : kIndependentCases)
        if (std::find(locations.begin(), locations.end(), c.location) != locations.end()) cases.push_back(&c);
    std::string graph = "[0]split=" + std::to_string(cases.size());
    for (size_t k = 0; k < cases.size(); ++k) graph += "[in" + std::to_string(k) + "]";
    std::vector<std::string> arguments{"-f", "rawvideo", "-pix_fmt", "gray16le", "-s", size, "-i", frameFile};
    for (size_t k = 0; k < cases.size(); ++k) {
        graph += ";[in" + std::to_string(k) + "]v360=input=" + v360Input +
                 ":output=flat:h_fov=90:v_fov=90:w=256:h=256:yaw=" + cases[k]->yaw + ":pitch=" + cases[k]->pitch +
                 "[out" + std::to_string(k) + "]";
        arguments.insert(arguments.end(), {"-map", "[out" + std::to_string(k) + "]", "-f", "rawvideo",
                                           (dir / (std::string(cases[k]->location) + ".raw")).string()});
    }
    arguments.insert(arguments.begin() + 8, {"-filter_complex", graph});
    testsupport::runFfmpeg(arguments);
    for (const IndependentCase* found : cases) {
        const IndependentCase& c = *found;
        const std::string reference = (dir / (std::string(c.location) + ".raw")).string();
        double drawn = 0.0;
        const double measured = psnr(pictureOf(*viewports.at(c.location)), readGray16(reference, kViewport, kViewport),
                                     coverage.at(c.location), &drawn);
        std::printf("%s %s: %.2f dB against v360 over %.0f %% of the viewport\n", v360Input, c.location, measured,
                    100.0 * drawn);
        EXPECT_GE(measured, 32.0) << c.location;
        // The whole sphere fills every view; the hemisphere fills Front and half of the others.
        const bool whole = projection == Projection::equirectangular || std::string(c.location) == "Front";
        EXPECT_NEAR(drawn, whole ? 1.0 : 0.5, 0.02) << c.location;
    }
}

TEST(ViewportRenderTest, EquirectangularViewportsMatchAnIndependentRenderer) {
    compareWithV360(Projection::equirectangular, "e", "e", 1024, 512, equirectangularViewportLocations());
}

TEST(ViewportRenderTest, HalfEquirectangularViewportsMatchAnIndependentRenderer) {
    compareWithV360(Projection::half_equirectangular, "hequirect", "hequirect", 512, 512,
                    halfEquirectangularViewportLocations());
}

// Frames whose value is the texture coordinate u (or v) of each texel centre.
float encodeU(uint64_t x, uint64_t, uint64_t width, uint64_t) { return (static_cast<float>(x) + 0.5f) / width; }
float encodeV(uint64_t, uint64_t y, uint64_t, uint64_t height) { return (static_cast<float>(y) + 0.5f) / height; }

enum Spot { centre, leftEdge, rightEdge, topEdge, bottomEdge };

struct Sample {
    Spot spot;
    float u, v;  // negative: not checked (the Back view's centre blends u = 0 and 1)
};

struct DirectionCase {
    Projection projection;
    const char* location;
    std::vector<Sample> samples;
};

// What a viewer of 360 video expects: Front shows the frame's centre, Left and Right the
// quarters beside it, Back the edges, Up and Down the top and bottom rows; screen right is
// further right in the frame (not mirrored); above the Up view's centre lies the back, above the
// Down view's the front. Spots on the rim of the half-equirectangular mesh are left out.
constexpr float kAny = -1.0f;
const DirectionCase kDirectionCases[] = {
    {Projection::equirectangular, "Front", {{centre, 0.5f, 0.5f}, {rightEdge, 0.625f, 0.5f}, {topEdge, 0.5f, 0.25f}}},
    {Projection::equirectangular, "Left", {{centre, 0.25f, 0.5f}, {rightEdge, 0.375f, 0.5f}, {topEdge, 0.25f, 0.25f}}},
    {Projection::equirectangular, "Right", {{centre, 0.75f, 0.5f}, {leftEdge, 0.625f, 0.5f}, {bottomEdge, 0.75f, 0.75f}}},
    {Projection::equirectangular, "Back", {{centre, kAny, 0.5f}, {rightEdge, 0.125f, 0.5f}, {leftEdge, 0.875f, 0.5f}}},
    {Projection::equirectangular, "Up", {{centre, kAny, 0.0f}, {rightEdge, 0.75f, 0.25f}, {bottomEdge, 0.5f, 0.25f},
                                         {topEdge, kAny, 0.25f}}},
    {Projection::equirectangular, "Down", {{centre, kAny, 1.0f}, {rightEdge, 0.75f, 0.75f}, {topEdge, 0.5f, 0.75f}}},
    {Projection::half_equirectangular, "Front", {{centre, 0.5f, 0.5f}, {rightEdge, 0.75f, 0.5f}, {topEdge, 0.5f, 0.25f}}},
    {Projection::half_equirectangular, "Left", {{rightEdge, 0.25f, 0.5f}}},
    {Projection::half_equirectangular, "Right", {{leftEdge, 0.75f, 0.5f}}},
    {Projection::half_equirectangular, "Up", {{bottomEdge, 0.5f, 0.25f}}},
    {Projection::half_equirectangular, "Down", {{topEdge, 0.5f, 0.75f}}},
};

TEST(ViewportRenderTest, ViewportsLookInTheExpectedDirections) {
    Gpu g;
    constexpr uint64_t size = 65;  // an odd size has a centre pixel
    constexpr uint64_t middle = size / 2, last = size - 1;
    const auto uFrame = textureOf(720, 360, encodeU), vFrame = textureOf(720, 360, encodeV);
    for (const DirectionCase& c : kDirectionCases) {
        ViewportRender render(g.device, g.library, c.projection, config({c.location}, size));
        const Picture u = pictureOf(*render.renderViewports(*uFrame).at(c.location));
        const Picture v = pictureOf(*render.renderViewports(*vFrame).at(c.location));
        for (const Sample& sample : c.samples) {
            const uint64_t spots[5][2] = {{middle, middle}, {0, middle}, {last, middle}, {middle, 0}, {middle, last}};
            const uint64_t x = spots[sample.spot][0], y = spots[sample.spot][1];
            const std::string what =
                std::string(displayName(c.projection)) + " " + c.location + " spot " + std::to_string(sample.spot);
            // Within a texel and a little for the faceted sphere.
            if (sample.u >= 0) {
                EXPECT_NEAR(u.at(x, y), sample.u, 0.01) << what << " u";
            }
            if (sample.v >= 0) {
                EXPECT_NEAR(v.at(x, y), sample.v, 0.01) << what << " v";
            }
        }
    }
}

TEST(ViewportRenderTest, BackOfAHalfEquirectangularFrameStaysEmpty) {
    Gpu g;
    ViewportRender render(g.device, g.library, Projection::half_equirectangular, config({"Back", "Front"}, 64));
    const auto frame = textureOf(128, 128, [](uint64_t, uint64_t, uint64_t, uint64_t) { return 0.75f; });
    const ViewportTextures& out = render.renderViewports(*frame);
    const Picture back = pictureOf(*out.at("Back")), front = pictureOf(*out.at("Front"));
    EXPECT_EQ(std::count(back.pixels.begin(), back.pixels.end(), 0.0f), 64 * 64);
    EXPECT_EQ(std::count(front.pixels.begin(), front.pixels.end(), 0.75f), 64 * 64);
}

// Every pass starts from cleared targets: what a previous frame (or anything else) left in the
// colour texture does not show through, even where nothing is drawn, and the previous frame's
// depth (the same sphere at the same depths) does not hide the new one. The depth targets are
// memoryless, so nothing from outside can leave depth in them.
TEST(ViewportRenderTest, TargetsAreClearedAtEveryPass) {
    Gpu g;
    ViewportRender render(g.device, g.library, Projection::half_equirectangular, config({"Left"}, 32));
    const std::vector<float> stale(32 * 32, 7.0f), blocking(32 * 32, 0.0f);
    const auto previous = textureOf(64, 64, [](uint64_t, uint64_t, uint64_t, uint64_t) { return 0.25f; });
    render.renderViewports(*previous);
    render.viewportTexture().at("Left")->replaceRegion(gpu::Region::whole(32, 32), stale.data(), 32 * 4);
    EXPECT_THROW(render.viewportDepthTexture().at("Left")->replaceRegion(gpu::Region::whole(32, 32), blocking.data(),
                                                                       32 * 4),
                 gpu::GpuError);
    const auto frame = textureOf(64, 64, [](uint64_t, uint64_t, uint64_t, uint64_t) { return 0.5f; });
    const Picture left = pictureOf(*render.renderViewports(*frame).at("Left"));
    // The left half of the Left view lies outside the hemisphere, the right half inside.
    EXPECT_EQ(left.at(2, 16), 0.0f);
    EXPECT_EQ(left.at(29, 16), 0.5f);
}

TEST(ViewportRenderTest, TwoCallsReturnTheSameTexturesRedrawn) {
    Gpu g;
    ViewportRender render(g.device, g.library, Projection::equirectangular, config(equirectangularViewportLocations(), 16));
    const auto first = textureOf(64, 32, [](uint64_t, uint64_t, uint64_t, uint64_t) { return 0.25f; });
    const auto second = textureOf(64, 32, [](uint64_t, uint64_t, uint64_t, uint64_t) { return 0.5f; });
    const ViewportTextures before = render.renderViewports(*first);
    const ViewportTextures& after = render.renderViewports(*second);
    ASSERT_EQ(after.size(), 6u);
    for (const auto& [name, texture] : before) {
        EXPECT_EQ(after.at(name), texture) << name;
        EXPECT_EQ(texture->row<float>(8)[8], 0.5f) << name;
    }
    EXPECT_EQ(render.viewportTexture().size(), 6u);
}

// The SIMD twins of the span shader and "fragment_main" give the plain reference's bits: both
// projections (u wrapping and clamped), a frame of odd size with texels that differ at every
// step, viewports that minify and magnify it.
TEST(ViewportRenderTest, SimdTwinsGiveThePlainBits) {
    Gpu g;
    const auto frame = textureOf(301, 151, [](uint64_t x, uint64_t y, uint64_t, uint64_t) {
        return static_cast<float>((x * 7919 + y * 104729 + x * y * 31) % 1009) / 1009.0f;
    });
    for (Projection projection : {Projection::equirectangular, Projection::half_equirectangular}) {
        for (uint64_t size : {uint64_t{37}, uint64_t{301}}) {
            std::map<std::string, std::vector<float>> pixels[2];
            for (bool plain : {false, true}) {
                gpu::setPlainKernels(plain);
                const std::vector<std::string>& locations = projection == Projection::equirectangular
                                                                ? equirectangularViewportLocations()
                                                                : halfEquirectangularViewportLocations();
                ViewportRender render(g.device, g.library, projection, config(locations, size));
                for (const auto& [name, texture] : render.renderViewports(*frame))
                    pixels[plain][name] = pictureOf(*texture).pixels;
            }
            gpu::setPlainKernels(false);
            for (const auto& [name, twin] : pixels[0])
                EXPECT_EQ(0, std::memcmp(twin.data(), pixels[1].at(name).data(), twin.size() * sizeof(float)))
                    << name << " " << size;
        }
    }
}

TEST(ViewportRenderTest, OneLocationGetsOneSetOfTargets) {
    Gpu g;
    for (Projection projection : {Projection::equirectangular, Projection::half_equirectangular}) {
        ViewportRender render(g.device, g.library, projection, config({"Up"}, 24));
        ASSERT_EQ(render.viewportTexture().size(), 1u);
        ASSERT_EQ(render.viewportDepthTexture().size(), 1u);
        ASSERT_EQ(render.renderPass().size(), 1u);
        const gpu::RenderPassDescriptor& pass = render.renderPass().at("Up");
        EXPECT_EQ(pass.colorAttachment.texture, render.viewportTexture().at("Up"));
        EXPECT_EQ(pass.depthAttachment.texture, render.viewportDepthTexture().at("Up"));
        EXPECT_EQ(pass.colorAttachment.loadAction, gpu::LoadAction::clear);
        EXPECT_EQ(pass.depthAttachment.clearDepth, 1.0);
        // Depth lives only while a viewport is drawn.
        EXPECT_EQ(pass.depthAttachment.storeAction, gpu::StoreAction::dontCare);
        EXPECT_EQ(render.viewportDepthTexture().at("Up")->storageMode(), gpu::StorageMode::memoryless);
        EXPECT_EQ(render.viewportTexture().at("Up")->pixelFormat(), gpu::PixelFormat::R32Float);
        EXPECT_EQ(render.viewportDepthTexture().at("Up")->pixelFormat(), gpu::PixelFormat::Depth32Float);
        EXPECT_EQ(render.viewportTexture().at("Up")->width(), 24u);
    }
}

TEST(ViewportRenderTest, ProjectionSetsMeshAndLongitudeOffset) {
    Gpu g;
    ViewportRender whole(g.device, g.library, Projection::equirectangular, config({"Front"}));
    ViewportRender half(g.device, g.library, Projection::half_equirectangular, config({"Front"}));
    EXPECT_EQ(whole.lonOffset(), 90.0);
    EXPECT_EQ(half.lonOffset(), 180.0);
    EXPECT_EQ(whole.indexCount(), 40 * 38 * 6 + 2 * 40 * 3);  // the whole sphere
    EXPECT_EQ(half.indexCount(), whole.indexCount() / 2);
    EXPECT_EQ(whole.indexType(), gpu::IndexType::uint16);
    EXPECT_EQ(whole.vertexDescriptor().layouts[0].stride, 32u);
    for (const Uniforms* u : {&whole.uniforms(), &half.uniforms()})
        for (float value : u->viewMatrix) EXPECT_EQ(value, 0.0f);
}

TEST(ViewportRenderTest, FailuresStopTheRun) {
    Gpu g;
    try {
        ViewportRender render(g.device, g.library, Projection::rectilinear, config({"Front"}));
        ADD_FAILURE() << "rectilinear accepted";
    } catch (const gpu::GpuError& e) {
        EXPECT_STREQ(e.what(), "Rectilinear projection not supported");
    }
    // A name that is no location still gets its targets; drawing it stops the run.
    ViewportRender render(g.device, g.library, Projection::equirectangular, config({"Front", "Sideways"}, 8));
    EXPECT_EQ(render.viewportTexture().count("Sideways"), 1u);
    const auto frame = textureOf(16, 8, encodeU);
    EXPECT_THROW(render.renderViewports(*frame), gpu::GpuError);
}

// Without a command queue the matrices are still computed but nothing is drawn.
TEST(ViewportRenderTest, WithoutACommandQueueOnlyTheMatricesChange) {
    Gpu g;
    ViewportRender render(g.device, g.library, Projection::equirectangular, config({"Left"}, 8));
    render.setCommandQueue(nullptr);
    const auto frame = textureOf(16, 8, [](uint64_t, uint64_t, uint64_t, uint64_t) { return 0.5f; });
    const Picture left = pictureOf(*render.renderViewports(*frame).at("Left"));
    EXPECT_EQ(std::count(left.pixels.begin(), left.pixels.end(), 0.0f), 64);
    const ViewportConfig c = config({"Left"}, 8);
    EXPECT_EQ(render.uniforms().viewMatrix, viewportUniforms(ViewportLocation::left, 90.0, c).viewMatrix);
}

// The camera constants: the projection's fixed columns, the aspect ratio, the view matrix's
// rows (x: screen right, y: screen up, z: backwards) for every location.
TEST(ViewportUniformsTest, ProjectionConstants) {
    const Uniforms square = viewportUniforms(ViewportLocation::front, 90.0, {2160, 2160, 90.0, {}});
    const auto& p = square.projectionMatrix;
    EXPECT_NEAR(p[0], 1.0f, 1.2e-7f);
    EXPECT_EQ(p[5], p[0]);
    EXPECT_EQ(p[10], static_cast<float>(-1.000100016593933));
    EXPECT_EQ(p[11], -1.0f);
    EXPECT_EQ(p[14], static_cast<float>(-0.10001000016927719));
    EXPECT_EQ(p[15], 0.0f);
    for (int i : {1, 2, 3, 4, 6, 7, 8, 9, 12, 13}) EXPECT_EQ(p[i], 0.0f) << i;
    const Uniforms wide = viewportUniforms(ViewportLocation::front, 90.0, {3840, 2160, 90.0, {}});
    EXPECT_FLOAT_EQ(wide.projectionMatrix[5], wide.projectionMatrix[0] * 3840.0f / 2160.0f);
    EXPECT_EQ(square.modelMatrix, (std::array<float, 16>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}));
}

struct CameraCase {
    ViewportLocation location;
    double lonOffset;
    std::array<float, 3> direction, up;
};

const CameraCase kCameraCases[] = {
    {ViewportLocation::front, 90.0, {-1, 0, 0}, {0, 1, 0}},  {ViewportLocation::left, 90.0, {0, 0, 1}, {0, 1, 0}},
    {ViewportLocation::right, 90.0, {0, 0, -1}, {0, 1, 0}},  {ViewportLocation::up, 90.0, {0, 1, 0}, {1, 0, 0}},
    {ViewportLocation::down, 90.0, {0, -1, 0}, {-1, 0, 0}},  {ViewportLocation::back, 90.0, {1, 0, 0}, {0, 1, 0}},
    {ViewportLocation::front, 180.0, {0, 0, 1}, {0, 1, 0}},  {ViewportLocation::left, 180.0, {1, 0, 0}, {0, 1, 0}},
    {ViewportLocation::right, 180.0, {-1, 0, 0}, {0, 1, 0}}, {ViewportLocation::up, 180.0, {0, 1, 0}, {0, 0, -1}},
    {ViewportLocation::down, 180.0, {0, -1, 0}, {0, 0, 1}},  {ViewportLocation::back, 180.0, {0, 0, -1}, {0, 1, 0}},
};

TEST(ViewportUniformsTest, CamerasLookAndStandAsSpecified) {
    for (const CameraCase& c : kCameraCases) {
        const auto& view = viewportUniforms(c.location, c.lonOffset, {64, 64, 90.0, {}}).viewMatrix;
        const std::string what = std::string(rawValue(c.location)) + " at " + std::to_string(c.lonOffset);
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(view[k * 4 + 1], c.up[k], 1e-6f) << what << " up " << k;            // second row
            EXPECT_NEAR(-view[k * 4 + 2], c.direction[k], 1e-6f) << what << " direction " << k;  // minus third row
        }
    }
}

} // namespace

// A location drawn into a caller's target: the bits renderViewports gives for it, in a target
// that held something else, with the renderer's own textures left untouched (so they take no
// memory); a target of another size or format is refused.
TEST(ViewportRenderTest, OneLocationIntoACallersTarget) {
    Gpu g;
    const std::vector<std::string> locations = equirectangularViewportLocations();
    ViewportRender all(g.device, g.library, Projection::equirectangular, config(locations, 24));
    ViewportRender one(g.device, g.library, Projection::equirectangular, config(locations, 24));
    const auto frame = textureOf(96, 48, [](uint64_t x, uint64_t y, uint64_t w, uint64_t h) {
        return static_cast<float>(x * 7 + y * 3) / static_cast<float>(w * 7 + h * 3);
    });
    const ViewportTextures& expected = all.renderViewports(*frame);
    auto target = g.device->newTexture(gpu::PixelFormat::R32Float, 24, 24);
    const std::vector<float> stale(24 * 24, 9.0f);
    for (const std::string& name : locations) {
        target->replaceRegion(gpu::Region::whole(24, 24), stale.data(), 24 * 4);
        one.renderViewport(name, *frame, target);
        EXPECT_EQ(pictureOf(*target).pixels, pictureOf(*expected.at(name)).pixels) << name;
        const Picture own = pictureOf(*one.viewportTexture().at(name));
        EXPECT_EQ(std::count(own.pixels.begin(), own.pixels.end(), 0.0f), 24 * 24) << name;
    }
    for (const gpu::TexturePtr& wrong : {g.device->newTexture(gpu::PixelFormat::R32Float, 24, 23),
                                         g.device->newTexture(gpu::PixelFormat::R16Unorm, 24, 24), gpu::TexturePtr{}})
        EXPECT_THROW(one.renderViewport("Front", *frame, wrong), gpu::GpuError);
    EXPECT_THROW(one.renderViewport("Nowhere", *frame, target), gpu::GpuError);
}

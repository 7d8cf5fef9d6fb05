#include "input/ViewportRender.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gpu/Library.h"
#include "tests/support/TestSupport.h"

namespace {

using testsupport::TempDir;

constexpr const char* kPhoto = "/usr/share/libjxl-testdata/jxl/flower/flower.png";

struct Picture {
    uint64_t width = 0, height = 0;
    std::vector<float> pixels;
};

Picture readGray16(const std::filesystem::path& path, uint64_t width, uint64_t height) {
    const std::string bytes = testsupport::readFile(path);
    EXPECT_EQ(bytes.size(), width * height * 2) << path;
    Picture picture{width, height, std::vector<float>(width * height)};
    for (size_t i = 0; i < picture.pixels.size() && 2 * i + 1 < bytes.size(); ++i) {
        const unsigned value = static_cast<unsigned char>(bytes[2 * i]) | static_cast<unsigned char>(bytes[2 * i + 1]) << 8;
        picture.pixels[i] = static_cast<float>(value) / 65535.0f;
    }
    return picture;
}

gpu::TexturePtr textureOf(const gpu::Device& device, const Picture& picture) {
    (void)device;
    auto texture = gpu::Texture::make(gpu::PixelFormat::R32Float, picture.width, picture.height);
    texture->replaceRegion(gpu::Region::whole(picture.width, picture.height), picture.pixels.data(),
                           picture.width * sizeof(float));
    return texture;
}

Picture pictureOf(const gpu::Texture& texture) {
    Picture picture{texture.width(), texture.height(), std::vector<float>(texture.width() * texture.height())};
    texture.getBytes(picture.pixels.data(), picture.width * sizeof(float), gpu::Region::whole(picture.width, picture.height));
    return picture;
}

double psnr(const Picture& a, const Picture& b) {
    double sum = 0.0;
    for (size_t i = 0; i < a.pixels.size(); ++i) {
        const double d = a.pixels[i] - b.pixels[i];
        sum += d * d;
    }
    return 10.0 * std::log10(1.0 / (sum / a.pixels.size()));
}

struct Renderer {
    gpu::DevicePtr device = gpu::Device::createSystemDefault();
    gpu::LibraryPtr library = gpu::Library::load(ZELM_KERNEL_LIBRARY);
};

TEST(ViewportRenderExperiment, Yaw) {
    TempDir dir;
    const uint64_t W = 1024, H = 512, V = 256;
    testsupport::runFfmpeg({"-i", kPhoto, "-vf", "scale=768:512,v360=input=c3x2:output=e:w=1024:h=512,format=gray16le",
                            "-f", "rawvideo", (dir / "eq.raw").string()});
    Picture frame = readGray16(dir / "eq.raw", W, H);
    Renderer r;
    ViewportRender render(r.device, r.library, Projection::equirectangular,
                          {int64_t(V), int64_t(V), 90.0, equirectangularViewportLocations()});
    auto texture = textureOf(*r.device, frame);
    const ViewportTextures& out = render.renderViewports(*texture);
    for (const char* yaw : {"0", "90", "-90", "180"})
        for (const char* pitch : {"0", "90", "-90"}) {
            testsupport::runFfmpeg({"-f", "rawvideo", "-pix_fmt", "gray16le", "-s", "1024x512", "-i",
                                    (dir / "eq.raw").string(), "-vf",
                                    std::string("v360=input=e:output=flat:h_fov=90:v_fov=90:w=256:h=256:yaw=") + yaw +
                                        ":pitch=" + pitch,
                                    "-f", "rawvideo", (dir / "ref.raw").string()});
            Picture ref = readGray16(dir / "ref.raw", V, V);
            for (const auto& [name, tex] : out) {
                Picture ours = pictureOf(*tex);
                double p = psnr(ours, ref);
                if (p < 30) continue;
                printf("yaw %s pitch %s %s: %.2f\n", yaw, pitch, name.c_str(), p);
                // quadrant errors and centre ring
                for (int qy = 0; qy < 4; ++qy) {
                    for (int qx = 0; qx < 4; ++qx) {
                        double sum = 0; int n = 0;
                        for (uint64_t y = qy * 64; y < qy * 64 + 64; ++y)
                            for (uint64_t x = qx * 64; x < qx * 64 + 64; ++x) {
                                double d = ours.pixels[y * 256 + x] - ref.pixels[y * 256 + x];
                                sum += d * d; ++n;
                            }
                        printf(" %6.1f", 10 * std::log10(n / sum));
                    }
                    printf("\n");
                }
            }
        }
}

} // namespace

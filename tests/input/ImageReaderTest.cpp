/*
 * Exercises ImageReader and loadsAsImage on pictures made on the spot: PPMs written by hand, then
 * re-encoded by one FFmpeg run into PNG, BMP, TIFF, JPEG and palette variants. The reader must
 * turn any stored layout into one luma texture whose values follow BT.709 weights, and keep the
 * picture upright. It must also report a fixed one-frame stream, hand back the same texture on
 * every request, and fail with exact messages and log lines. The probe must decide by file content
 * alone.
 */
#include "input/ImageReader.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "base/VQError.h"
#include "input/ImageProbe.h"
#include "tests/input/ReaderFixtures.h"
#include "tests/support/TestSupport.h"

namespace {

using readerfixtures::pixels;

// Channel values 0 to 255, the scale of 8-bit samples.
struct Rgb {
    int r, g, b;
};

// Vertical bands 16 pixels wide (whole JPEG blocks), 16 rows high.
const std::vector<Rgb> kBands{{255, 255, 255}, {0, 0, 0},     {255, 0, 0},     {0, 255, 0},
                              {0, 0, 255},     {128, 128, 128}, {51, 102, 153}, {255, 255, 0}};

// Writes a binary PPM whose pixel (x, y) is color(x, y), with 8-bit or (scaled exactly) 16-bit samples.
template <class Color>
std::string writePpm(const testsupport::TempDir& dir, const std::string& name, int width, int height, Color color,
                     bool sixteenBits = false) {
    // P6 header: width, height, then the largest sample value, which also selects one or two bytes
    // per sample.
    std::string bytes = "P6\n" + std::to_string(width) + " " + std::to_string(height) +
                        (sixteenBits ? "\n65535\n" : "\n255\n");
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const Rgb rgb = color(x, y);
            for (int v : {rgb.r, rgb.g, rgb.b}) {
                if (sixteenBits) {
                    // Multiplying by 257 maps 0..255 onto 0..65535 exactly (255 becomes 65535, 128
                    // becomes 0x8080); the high byte goes first because 16-bit PPM samples are
                    // big-endian.
                    bytes += static_cast<char>((v * 257) >> 8);
                    bytes += static_cast<char>((v * 257) & 0xFF);
                } else {
                    bytes += static_cast<char>(v);
                }
            }
        }
    }
    const auto path = (dir / name).string();
    testsupport::writeFile(path, bytes);
    return path;
}

std::string writeBands(const testsupport::TempDir& dir, bool sixteenBits = false) {
    // Eight bands make a 128 by 16 picture; column x takes band x / 16, so x = 40 is red.
    return writePpm(dir, sixteenBits ? "bands16.ppm" : "bands.ppm", 16 * static_cast<int>(kBands.size()), 16,
                    [](int x, int) { return kBands[static_cast<size_t>(x / 16)]; }, sixteenBits);
}

ImageReader makeReader(const std::string& path) {
    return ImageReader(readerfixtures::device(), readerfixtures::library(), path);
}

// Luma is taken from R'G'B' with BT.709 weights, whatever layout the file stores.
TEST(ImageReaderTest, LumaOfStoredLayouts) {
    testsupport::TempDir dir;
    const std::string bands = writeBands(dir);
    const std::string bands16 = writeBands(dir, true);
    struct Case {
        const char* name;
        const char* source;  // input 0: 8-bit, 1: 16-bit; [palette]: 8-bit with an exact palette
        const char* pixelFormat;
        float tolerance;
        // False for gray outputs, which drop colour, so only the bands with equal R, G and B are
        // checked there.
        bool keepsColour;
    };
    // In 8-bit steps of 1/255, 0.0006 is about a sixth of a step and 0.02 about five steps.
    const Case cases[] = {
        {"bands.png", "0", "rgb24", 0.0006f, true},
        {"bands-alpha.png", "0", "rgba", 0.0006f, true},
        {"bands-palette.png", "[palette]", "pal8", 0.0006f, true},
        {"bands.bmp", "0", "bgr24", 0.0006f, true},
        {"bands.tiff", "0", "rgb24", 0.0006f, true},
        {"bands-gray.png", "0", "gray", 0.0006f, false},
        {"bands16.png", "1", "rgb48be", 0.0006f, true},
        {"bands-gray16.png", "1", "gray16be", 0.0006f, false},
        // Stored as full-range Y'CbCr of 8 bits: colours come back within a few steps.
        {"bands444.jpg", "0", "yuvj444p", 0.02f, true},
        {"bands420.jpg", "0", "yuvj420p", 0.02f, true},
    };
    // Input 0 is split so palettegen can build a palette from one copy with no entry kept for
    // transparency, and paletteuse maps the other copy onto it without dithering; with only eight
    // colours the palette can hold each one exactly.
    std::vector<std::string> arguments{
        "-i", bands, "-i", bands16, "-filter_complex",
        "[0]split[a][b];[a]palettegen=reserve_transparent=0:stats_mode=single[p];[b][p]paletteuse=dither=none[palette]"};
    for (const auto& c : cases) {
        // Each case adds its own output to the same command, so one FFmpeg run writes every file.
        arguments.insert(arguments.end(), {"-map", c.source, "-pix_fmt", c.pixelFormat, (dir / c.name).string()});
    }
    testsupport::runFfmpeg(arguments);

    // The source PPMs are read too, held to the first case's full-colour, tight settings.
    std::vector<std::pair<std::string, const Case*>> files{{bands, &cases[0]}, {bands16, &cases[0]}};
    for (const auto& c : cases) files.emplace_back((dir / c.name).string(), &c);
    for (const auto& [path, c] : files) {
        SCOPED_TRACE(path);
        // The probe has to accept each file before the reader is tried.
        ASSERT_TRUE(loadsAsImage(path));
        ImageReader reader = makeReader(path);
        gpu::TexturePtr frame = reader.nextFrameTexture();
        ASSERT_NE(frame, nullptr);
        ASSERT_EQ(frame->width(), 16 * kBands.size());
        ASSERT_EQ(frame->height(), 16u);
        const std::vector<float> values = pixels(*frame);
        for (size_t band = 0; band < kBands.size(); ++band) {
            const Rgb& rgb = kBands[band];
            if (!c->keepsColour && !(rgb.r == rgb.g && rgb.g == rgb.b)) continue;
            // Band 6, (51, 102, 153), gives (10.8426 + 72.9504 + 11.0466) / 255 = 0.3719.
            const float expected = static_cast<float>((0.2126 * rgb.r + 0.7152 * rgb.g + 0.0722 * rgb.b) / 255.0);
            // Samples row 8, column band * 16 + 8, the middle of a band and away from the edges
            // where JPEG and 4:2:0 chroma blur neighbouring bands; for band 2 that is index 8 *
            // 128 + 40 = 1064.
            EXPECT_NEAR(values[band * 16 + 8 + 8 * frame->width()], expected, c->tolerance) << "band " << band;
        }
    }
}

TEST(ImageReaderTest, KeepsThePictureUprightAndUnmirrored) {
    testsupport::TempDir dir;
    // Only the top-left 16 by 8 block is black, so a flipped or mirrored picture moves black into
    // pixels expected white.
    const std::string path = writePpm(dir, "corner.ppm", 64, 48, [](int x, int y) {
        return x < 16 && y < 8 ? Rgb{0, 0, 0} : Rgb{255, 255, 255};
    });
    ImageReader reader = makeReader(path);
    const std::vector<float> values = pixels(*reader.nextFrameTexture());
    for (int y = 0; y < 48; ++y) {
        for (int x = 0; x < 64; ++x) {
            const float expected = x < 16 && y < 8 ? 0.0f : 1.0f;
            // Values are row-major, one float per pixel, black 0 and white 1.
            ASSERT_NEAR(values[y * 64 + x], expected, 1e-5) << x << "," << y;
        }
    }
}

TEST(ImageReaderTest, OneFrameStreamAttributes) {
    testsupport::TempDir dir;
    ImageReader reader = makeReader(writeBands(dir));
    const VideoAttributes& attributes = *reader.videoAttributes;
    EXPECT_EQ(attributes.width, 128);
    EXPECT_EQ(attributes.height, 16);
    // The 8-bit source is still reported as 10-bit X420.
    EXPECT_EQ(attributes.bitdepth, 10);
    EXPECT_EQ(attributes.pixelFormat, kPixelFormatX420);
    EXPECT_EQ(attributes.framerate, 1.0);
    EXPECT_EQ(attributes.duration, (MediaTime{1, 1, MediaTime::kValid, 0}));
    EXPECT_EQ(attributes.numOfFrames, 1u);
    EXPECT_EQ(attributes.transferCharacteristics, TransferCharacteristics::sRGB);
    ASSERT_NE(attributes.dolbyVisionConfig, nullptr);
    EXPECT_FALSE(attributes.dolbyVisionConfig->isDolbyVision);
    EXPECT_EQ(attributes.startFrameIndex, 0u);
    // UINT64_MAX as the end index means no end is set.
    EXPECT_EQ(attributes.endFrameIndex, UINT64_MAX);
    EXPECT_FALSE(attributes.stereo);
    EXPECT_FALSE(attributes.projection.has_value());
    EXPECT_FALSE(attributes.framepacking.has_value());
    EXPECT_TRUE(reader.isImageReader());
}

// The image never signals an end; the analysis keeps to its one frame.
TEST(ImageReaderTest, EveryRequestGivesTheSameFrame) {
    testsupport::TempDir dir;
    ImageReader reader = makeReader(writeBands(dir));
    gpu::TexturePtr first = reader.nextFrameTexture();
    ASSERT_NE(first, nullptr);
    const std::vector<float> firstValues = pixels(*first);
    gpu::TexturePtr second = reader.nextFrameTexture();
    // The very same texture object comes back, not a fresh decode.
    EXPECT_EQ(second, first);
    EXPECT_EQ(pixels(*second), firstValues);
    EXPECT_NE(reader.nextFrameTexture(), nullptr);
    EXPECT_FALSE(reader.failure().has_value());
}

TEST(ImageReaderTest, MissingOrUndecodableFile) {
    testsupport::TempDir dir;
    const auto missing = (dir / "no such image.png").string();
    // The logged URL uses the absolute path with spaces percent-encoded as %20.
    const std::string url = "file://" + std::filesystem::absolute(dir.path()).string() + "/no%20such%20image.png";
    {
        // Scoped to this block, so the capture below starts with none of these lines.
        readerfixtures::LogCapture log;
        try {
            makeReader(missing);
            ADD_FAILURE() << "accepted";
        } catch (const VQError& error) {
            EXPECT_EQ(error.what(), "File, " + missing + ", does not exist");
        }
        // Exactly two lines: the URL at info level, then the same text as the thrown error at
        // error level.
        ASSERT_EQ(log.lines().size(), 2u);
        EXPECT_EQ(log.lines()[0], std::make_pair(LogLevel::Info, "File URL: " + url));
        EXPECT_EQ(log.lines()[1], std::make_pair(LogLevel::Error, "File, " + missing + ", does not exist"));
    }
    const auto text = (dir / "notes.png").string();
    // A PNG name over plain text gets past the existence check and fails at decoding.
    testsupport::writeFile(text, "not a picture\n");
    readerfixtures::LogCapture log;
    try {
        makeReader(text);
        ADD_FAILURE() << "accepted";
    } catch (const VQError& error) {
        EXPECT_EQ(error.what(), "Failed to load image " + text + ": not a supported image format");
    }
    // Only the last line is pinned; earlier lines such as the URL may precede it.
    EXPECT_EQ(log.lines().back(), std::make_pair(LogLevel::Error, "Failed to load image " + text + ": not a supported image format"));
}

// Content decides, never the name, and no video is taken for an image.
TEST(ImageProbeTest, LoadsAsImageByContent) {
    testsupport::TempDir dir;
    const std::string bands = writeBands(dir);
    const auto png = (dir / "picture.png").string();
    const auto jpeg = (dir / "picture.jpg").string();
    const auto video = (dir / "clip.mp4").string();
    const auto y4m = (dir / "clip.y4m").string();
    const auto mjpeg = (dir / "clip.avi").string();
    // One run: input 0 is the band PPM, input 1 a 64 by 48 synthetic source at 10 frames per
    // second. The PNG and JPEG come from input 0, while the MP4, Y4M and MJPEG AVI take 5, 2 and 2
    // frames of input 1. The AVI holds JPEG frames yet must still count as video.
    testsupport::runFfmpeg({"-i", bands, "-f", "lavfi", "-i", "testsrc=s=64x48:r=10",
                            "-map", "0", png, "-map", "0", jpeg,
                            "-map", "1", "-frames:v", "5", "-c:v", "mpeg4", video,
                            "-map", "1", "-frames:v", "2", "-pix_fmt", "yuv420p", y4m,
                            "-map", "1", "-frames:v", "2", "-c:v", "mjpeg", mjpeg});
    const auto empty = (dir / "empty.png").string();
    // An empty file with an image name must be refused.
    testsupport::writeFile(empty, "");

    const auto pngNamedMp4 = (dir / "picture.mp4").string();
    const auto videoNamedPng = (dir / "clip.png").string();
    const auto jpegWithoutExtension = (dir / "picture").string();
    // Copies that carry misleading names or none at all, so only content can tell them apart.
    std::filesystem::copy_file(png, pngNamedMp4);
    std::filesystem::copy_file(video, videoNamedPng);
    std::filesystem::copy_file(jpeg, jpegWithoutExtension);

    const struct {
        std::string path;
        bool image;
    } cases[] = {
        {bands, true},         {png, true},           {jpeg, true},          {pngNamedMp4, true},  {jpegWithoutExtension, true},
        {video, false},        {videoNamedPng, false}, {y4m, false},        {mjpeg, false},
        {empty, false},        {(dir / "missing.png").string(), false},     {dir.path().string(), false},
    };
    // The directory and the missing path must give false, not throw.
    for (const auto& c : cases) EXPECT_EQ(loadsAsImage(c.path), c.image) << c.path;

    // The reader opens the PNG named .mp4 too, and its width of 128 shows the band picture was
    // read.
    ImageReader reader = makeReader(pngNamedMp4);
    EXPECT_EQ(reader.videoAttributes->width, 128);
}

} // namespace

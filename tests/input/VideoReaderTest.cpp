/*
 * Drives VideoReader's conversion pipeline through MemoryReader, a subclass that returns planes
 * held in deques instead of reading a file. Each plane is copied into rows whose pitch may exceed
 * the row width, and the padding is filled with 0xEE so that any read of it would change the
 * result. The tests check the normalisation of video-range samples to 0 and 1 without clamping,
 * that one output texture is reused, the frame-range checks done at construction, the failure that
 * ends the sequence, and that stereo frames give both views or neither.
 */
#include "input/VideoReader.h"

#include <cstring>
#include <deque>
#include <stdexcept>

#include <gtest/gtest.h>

#include "base/VQError.h"
#include "tests/input/ReaderFixtures.h"

namespace {

using readerfixtures::pixels;

// 2e-6 allows for float rounding in the conversion kernel.
void expectValues(const std::vector<float>& values, const std::vector<float>& expected) {
    ASSERT_EQ(values.size(), expected.size());
    for (size_t i = 0; i < values.size(); ++i) EXPECT_NEAR(values[i], expected[i], 2e-6) << "pixel " << i;
}

// One plane of samples, rows `pitch` bytes apart.
struct Plane {
    std::vector<unsigned char> bytes;
    size_t pitch = 0;
    uint64_t width = 0, height = 0;
};

template <class Sample>
Plane makePlane(uint64_t width, uint64_t height, const std::vector<Sample>& samples, size_t padding = 0) {
    // Each row is the samples plus padding bytes, so the pitch differs from width × sizeof(Sample)
    // whenever padding is non-zero.
    Plane plane{{}, width * sizeof(Sample) + padding, width, height};
    // 0xEE fills the padding, so a reader that used the width as the pitch would pick up wrong
    // values.
    plane.bytes.assign(plane.pitch * height, 0xEE);
    for (uint64_t y = 0; y < height; ++y) {
        std::memcpy(plane.bytes.data() + y * plane.pitch, samples.data() + y * width, width * sizeof(Sample));
    }
    return plane;
}

// A reader over planes held in memory.
class MemoryReader : public VideoReader {
public:
    // The size, input format and coefficients are set here, and setupPipeline is called after
    // them.
    MemoryReader(int64_t width, int64_t height, gpu::PixelFormat format, LinearEquationCoefficients coefficients,
                 uint64_t startFrame = 0, uint64_t endFrame = kNoEndFrame)
        : VideoReader(readerfixtures::device(), readerfixtures::library(), "memory", startFrame, endFrame) {
        videoAttributes->width = width;
        videoAttributes->height = height;
        inputFormat = format;
        pixelRangeCoeffs = coefficients;
        setupPipeline();
    }

    std::deque<Plane> frames;
    std::deque<std::pair<std::optional<Plane>, std::optional<Plane>>> stereoFrames;

protected:
    // The plane is moved into current before its view is returned, so the view's pointer stays
    // valid until the next call.
    std::optional<PlaneView> nextPixelBuffer() override {
        if (frames.empty()) return std::nullopt;
        current = std::move(frames.front());
        frames.pop_front();
        // Counts each delivered frame; a reader that starts at frame 7 still begins at index 0
        // here.
        ++frameIndex;
        return view(current);
    }

    std::pair<std::optional<PlaneView>, std::optional<PlaneView>> nextStereoPixelBuffers() override {
        // An empty queue returns both views empty, i.e. the end of the stereo sequence.
        if (stereoFrames.empty()) return {};
        auto [left, right] = std::move(stereoFrames.front());
        stereoFrames.pop_front();
        currentLeft = std::move(left);
        currentRight = std::move(right);
        // Each side keeps its own emptiness, which lets a test pass exactly one view.
        return {currentLeft ? std::optional(view(*currentLeft)) : std::nullopt,
                currentRight ? std::optional(view(*currentRight)) : std::nullopt};
    }

private:
    static PlaneView view(Plane& plane) { return {plane.bytes.data(), plane.pitch, plane.width, plane.height}; }
    Plane current;
    std::optional<Plane> currentLeft, currentRight;
};

// Black, white, the lowest and the highest word of each input layout.
TEST(VideoReaderTest, NormalisesVideoRangeToZeroAndOneWithoutClamping) {
    struct Case {
        const char* name;
        gpu::PixelFormat format;
        LinearEquationCoefficients coefficients;
        std::vector<uint16_t> samples;
        std::vector<float> expected;
    };
    // The normalised value of a zero sample at every depth, since 16 / 219 = 64 / 876 = 4096 /
    // 56064.
    const float below = -16.0f / 219.0f;  // about -0.0731
    // Trace for 10-bit words in the high bits: 1023 << 6 = 65472, and 65472 / 56064 − 4096 / 56064
    // = 61376 / 56064 = 959 / 876, as for low-bit 10-bit 1023.
    const std::vector<Case> cases{
        {"8 bit", gpu::PixelFormat::R8Unorm, LinearEquationCoefficients::forLowBitSamples(8), {16, 235, 0, 255},
         {0.0f, 1.0f, below, 239.0f / 219.0f}},
        {"10 bit", gpu::PixelFormat::R16Unorm, LinearEquationCoefficients::forLowBitSamples(10), {64, 940, 0, 1023},
         {0.0f, 1.0f, below, 959.0f / 876.0f}},
        {"12 bit", gpu::PixelFormat::R16Unorm, LinearEquationCoefficients::forLowBitSamples(12), {256, 3760, 0, 4095},
         {0.0f, 1.0f, below, 3839.0f / 3504.0f}},
        {"16 bit", gpu::PixelFormat::R16Unorm, LinearEquationCoefficients::forLowBitSamples(16),
         {4096, 60160, 0, 65535}, {0.0f, 1.0f, below, 61439.0f / 56064.0f}},
        {"10 bit in high bits", gpu::PixelFormat::R16Unorm, LinearEquationCoefficients::forHighBit10Words(),
         {64 << 6, 940 << 6, 0, 1023 << 6}, {0.0f, 1.0f, below, 959.0f / 876.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryReader reader(4, 1, c.format, c.coefficients);
        // 8-bit samples are narrowed to one byte each for the R8Unorm input.
        if (c.format == gpu::PixelFormat::R8Unorm) {
            reader.frames.push_back(makePlane(4, 1, std::vector<uint8_t>(c.samples.begin(), c.samples.end())));
        } else {
            reader.frames.push_back(makePlane(4, 1, c.samples));
        }
        gpu::TexturePtr frame = reader.nextFrameTexture();
        ASSERT_NE(frame, nullptr);
        // Output is always 32-bit float, which is why values below 0 and above 1 survive.
        EXPECT_EQ(frame->pixelFormat(), gpu::PixelFormat::R32Float);
        expectValues(pixels(*frame), c.expected);
    }
}

TEST(VideoReaderTest, CoefficientsAreTheNearestFloatsOfTheirFractions) {
    // a rescales the unorm value and b removes the black level, e.g. 8-bit 16: 16/255 × 255/219 −
    // 16/219 = 0.
    EXPECT_EQ(LinearEquationCoefficients::forLowBitSamples(8).a, static_cast<float>(255.0 / 219.0));
    // 10-bit sample 64 in a 16-bit word: 64/65535 × 65535/876 − 16/219 = 64/876 − 64/876 = 0.
    EXPECT_EQ(LinearEquationCoefficients::forLowBitSamples(10).a, static_cast<float>(65535.0 / 876.0));
    EXPECT_EQ(LinearEquationCoefficients::forLowBitSamples(12).a, static_cast<float>(65535.0 / 3504.0));
    EXPECT_EQ(LinearEquationCoefficients::forLowBitSamples(16).a, static_cast<float>(65535.0 / 56064.0));
    EXPECT_EQ(LinearEquationCoefficients::forHighBit10Words().a, static_cast<float>(65535.0 / 56064.0));
    for (int bits : {8, 10, 12, 16}) EXPECT_EQ(LinearEquationCoefficients::forLowBitSamples(bits).b, static_cast<float>(-16.0 / 219.0));
}

TEST(VideoReaderTest, FrameRangeAtConstruction) {
    readerfixtures::LogCapture log;
    try {
        // Default coefficients are enough here: the range check throws before any frame is
        // converted.
        MemoryReader reader(2, 2, gpu::PixelFormat::R8Unorm, {}, 5, 4);
        FAIL() << "end frame before start frame was accepted";
    } catch (const VQError& error) {
        EXPECT_STREQ(error.what(), "End frame, 4, cannot be smaller than start frame, 5");
    }
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0], std::make_pair(LogLevel::Error, std::string("End frame, 4, cannot be smaller than start frame, 5")));

    // A start equal to the end is a valid range of one frame.
    MemoryReader single(2, 2, gpu::PixelFormat::R8Unorm, {}, 7, 7);
    EXPECT_EQ(single.videoAttributes->startFrameIndex, 7u);
    EXPECT_EQ(single.videoAttributes->endFrameIndex, 7u);
    // The base reader neither counts frames nor moves to the start; both stay zero until a
    // subclass sets them.
    EXPECT_EQ(single.videoAttributes->numOfFrames, 0u);
    EXPECT_EQ(single.frameIndex, 0u);
    MemoryReader open(2, 2, gpu::PixelFormat::R8Unorm, {}, 123, kNoEndFrame);
    EXPECT_EQ(open.videoAttributes->endFrameIndex, UINT64_MAX);
}

TEST(VideoReaderTest, ReusesOneOutputTextureAndReadsPaddedRows) {
    MemoryReader reader(3, 2, gpu::PixelFormat::R8Unorm, LinearEquationCoefficients::forLowBitSamples(8));
    // Padding of 13 and 61 bytes gives pitches of 16 and 64, so the two frames also differ in row
    // stride.
    reader.frames.push_back(makePlane<uint8_t>(3, 2, {16, 16, 16, 16, 16, 16}, 13));
    reader.frames.push_back(makePlane<uint8_t>(3, 2, {235, 16, 235, 16, 235, 16}, 61));
    gpu::TexturePtr first = reader.nextFrameTexture();
    ASSERT_NE(first, nullptr);
    expectValues(pixels(*first), std::vector<float>(6, 0.0f));
    gpu::TexturePtr second = reader.nextFrameTexture();
    // The same texture object comes back, so the second frame overwrites the first frame's pixels.
    EXPECT_EQ(second, first);
    expectValues(pixels(*second), {1, 0, 1, 0, 1, 0});
    // An empty queue ends the sequence without a failure.
    EXPECT_EQ(reader.nextFrameTexture(), nullptr);
    EXPECT_FALSE(reader.failure().has_value());
}

TEST(VideoReaderTest, PlaneSmallerThanTheFrameIsAFailure) {
    readerfixtures::LogCapture log;
    MemoryReader reader(4, 4, gpu::PixelFormat::R16Unorm, LinearEquationCoefficients::forHighBit10Words());
    // A 4 × 3 plane for a 4 × 4 frame cannot fill the texture.
    reader.frames.push_back(makePlane<uint16_t>(4, 3, std::vector<uint16_t>(12, 0)));
    reader.frames.push_back(makePlane<uint16_t>(4, 4, std::vector<uint16_t>(16, 0)));
    EXPECT_EQ(reader.nextFrameTexture(), nullptr);
    ASSERT_TRUE(reader.failure().has_value());
    // failure() names the source ("memory"); the logged line below does not.
    EXPECT_EQ(*reader.failure(), "Failed to create texture from image of memory. Return code: -1");
    ASSERT_FALSE(log.lines().empty());
    EXPECT_EQ(log.lines()[0], std::make_pair(LogLevel::Error, std::string("Failed to create texture from image. Return code: -1")));
    // The sequence stays ended, although a good frame follows.
    EXPECT_EQ(reader.nextFrameTexture(), nullptr);
}

TEST(VideoReaderTest, StereoFramesGiveBothViewsOrNeither) {
    MemoryReader reader(2, 1, gpu::PixelFormat::R8Unorm, LinearEquationCoefficients::forLowBitSamples(8));
    reader.stereoFrames.emplace_back(makePlane<uint8_t>(2, 1, {16, 16}), makePlane<uint8_t>(2, 1, {235, 235}));
    reader.stereoFrames.emplace_back(std::nullopt, std::nullopt);
    auto [left, right] = reader.nextStereoFrameTextures();
    ASSERT_NE(left, nullptr);
    ASSERT_NE(right, nullptr);
    // The two views come back in separate textures.
    EXPECT_NE(left, right);
    expectValues(pixels(*left), {0, 0});
    expectValues(pixels(*right), {1, 1});

    auto end = reader.nextStereoFrameTextures();
    EXPECT_EQ(end.first, nullptr);
    EXPECT_EQ(end.second, nullptr);
    // Two empty views are the normal end of the sequence, not a failure.
    EXPECT_FALSE(reader.failure().has_value());

    MemoryReader oneView(2, 1, gpu::PixelFormat::R8Unorm, LinearEquationCoefficients::forLowBitSamples(8));
    oneView.stereoFrames.emplace_back(makePlane<uint8_t>(2, 1, {16, 16}), std::nullopt);
    // Exactly one empty view gives neither texture and counts as a failure.
    auto broken = oneView.nextStereoFrameTextures();
    EXPECT_EQ(broken.first, nullptr);
    EXPECT_EQ(broken.second, nullptr);
    EXPECT_TRUE(oneView.failure().has_value());
}

} // namespace

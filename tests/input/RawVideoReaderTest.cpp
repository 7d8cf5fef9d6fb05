/*
 * Writes raw YUV files whose frames carry their own index in a flat luma value, opens them with
 * RawVideoReader and checks the indices it delivers, the attributes it reports, and the exact
 * messages it throws and logs for unusable files, sizes, ranges and frame rates. rawFrames builds
 * the file bytes from the same rawFrameLayout the reader uses, so file sizes match frame sizes
 * exactly unless extra bytes are appended. deliveredFrames turns each texture's normalised value
 * back into the index. The start and end frames are both inclusive. Failures found while reading,
 * including those of a read done ahead in the background, end the sequence and are reported by
 * failure().
 */
#include "input/RawVideoReader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>

#include <gtest/gtest.h>

#include "base/VQError.h"
#include "input/RawFrameLayout.h"
#include "tests/input/ReaderFixtures.h"
#include "tests/support/TestSupport.h"

namespace {

using readerfixtures::pixels;

// Flat luma 16 + 10·k (scaled to the bit depth) in frame k, so each frame's normalised value
// is 10·k / 219; every chroma sample holds the highest value, which would show if read as luma.
std::string rawFrames(int64_t width, int64_t height, Bitdepth bitdepth, ChromaSubsampling subsampling, int frames,
                      size_t extraBytes = 0) {
    // The layout is dereferenced unchecked; every size the tests pass is small and positive, so it
    // always exists.
    const RawFrameLayout layout = *rawFrameLayout(width, height, bitdepth, subsampling);
    // Scales the 8-bit video-range luma to the file's depth, e.g. frame 1 at 10 bit is (16 + 10)
    // << 2 = 104, which still normalises to 10 / 219.
    const int shift = bitCount(bitdepth) - 8;
    const auto sampleBytes = static_cast<uint64_t>(layout.bytesPerSample);
    std::string bytes;
    for (int k = 0; k < frames; ++k) {
        const uint32_t luma = static_cast<uint32_t>(16 + 10 * k) << shift;
        // All ones at the file's depth, e.g. 1023 at 10 bit; read as luma it would normalise above
        // 1 and break the index check.
        const uint32_t chroma = (1u << bitCount(bitdepth)) - 1;
        // Luma samples come first (the first yBytes / bytesPerSample samples); the rest of the
        // frame, whatever its subsampling, is chroma.
        for (uint64_t i = 0; i < layout.frameBytes / sampleBytes; ++i) {
            const uint32_t value = i < layout.yBytes / sampleBytes ? luma : chroma;
            // Two-byte samples are stored low byte first.
            bytes += static_cast<char>(value & 0xFF);
            if (sampleBytes == 2) bytes += static_cast<char>(value >> 8);
        }
    }
    // Extra bytes form a partial frame after the last whole one, as used by the cut-short cases.
    bytes.append(extraBytes, '\x7F');
    return bytes;
}

// The transfer characteristics are fixed at BT709; the start and end frame default to the whole
// file.
RawVideoReader makeReader(const std::string& path, int64_t width, int64_t height, Bitdepth bitdepth,
                          ChromaSubsampling subsampling, uint64_t startFrame = 0, uint64_t endFrame = kNoEndFrame,
                          double framerate = 25.0) {
    return RawVideoReader(readerfixtures::device(), readerfixtures::library(), path, width, height, bitdepth,
                          subsampling, framerate, TransferCharacteristics::BT709, startFrame, endFrame);
}

// Reads to the end; each frame's flat value gives its index in the file. With readAhead, the
// reader fetches each next frame in the background as the standard analysis lets it.
std::vector<int> deliveredFrames(RawVideoReader& reader, bool readAhead = false) {
    std::vector<int> indices;
    // A null texture ends the sequence, either at the end of the range or after a failure.
    while (gpu::TexturePtr frame = reader.nextFrameTexture()) {
        // Asks for the following frame while this one is still being read back, which is how
        // read-ahead overlaps with use.
        if (readAhead) reader.readAhead();
        const std::vector<float> values = pixels(*frame);
        // Inverts the fixture's value 10 · k / 219, e.g. 20 / 219 gives k = 2.
        const float k = values[0] * 219.0f / 10.0f;
        // Every pixel must equal the first, so a chroma sample taken as luma would show here.
        for (float v : values) EXPECT_NEAR(v, values[0], 1e-6);
        EXPECT_NEAR(k, std::round(k), 1e-3) << "not a luma value of the fixture: " << values[0];
        indices.push_back(static_cast<int>(std::lround(k)));
        // Stops a reader that never ends from looping forever; no fixture holds over 100 frames.
        if (indices.size() > 100) break;
    }
    return indices;
}

// Sets XCTestConfigurationFilePath for its lifetime and always unsets it at the end, even if it
// was set before.
class ScopedEnvironment {
public:
    explicit ScopedEnvironment(const char* value) {
        // A null value leaves the variable unset; any other value sets it, overwriting an existing
        // one.
        if (value) setenv(kName, value, 1);
    }
    ~ScopedEnvironment() { unsetenv(kName); }

private:
    static constexpr const char* kName = "XCTestConfigurationFilePath";
};

// Each bit depth, subsampling and runner setting writes the same path afresh, so every reader sees
// only its own three frames.
TEST(RawVideoReaderTest, ReadsTheLumaOfEveryBitdepthAndSubsampling) {
    testsupport::TempDir dir;
    // 5 × 3 makes the 4:2:0, 4:1:1 and 4:1:0 frame sizes round down.
    for (Bitdepth bitdepth : allCases<Bitdepth>()) {
        for (ChromaSubsampling subsampling : allCases<ChromaSubsampling>()) {
            // Under the unit-test runner every frame gets a new buffer; the frames are the same.
            for (const char* unitTestRunner : {static_cast<const char*>(nullptr), ""}) {
                SCOPED_TRACE(std::string(rawValue(bitdepth)) + " bit " + std::string(rawValue(subsampling)) +
                             (unitTestRunner ? " under the unit-test runner" : ""));
                ScopedEnvironment environment(unitTestRunner);
                const auto path = (dir / "frames.yuv").string();
                // At 5 × 3 the luma has 15 samples, so 4:2:0 gives 22.5 samples per frame, rounded
                // down to 22.
                testsupport::writeFile(path, rawFrames(5, 3, bitdepth, subsampling, 3));
                RawVideoReader reader = makeReader(path, 5, 3, bitdepth, subsampling);
                const VideoAttributes& attributes = *reader.videoAttributes;
                EXPECT_EQ(attributes.width, 5);
                EXPECT_EQ(attributes.height, 3);
                EXPECT_EQ(attributes.bitdepth, bitCount(bitdepth));
                // Only 8-bit input reports the 8-bit pixel format; every deeper file reports the
                // other one.
                EXPECT_EQ(attributes.pixelFormat, bitdepth == Bitdepth::BD8 ? kPixelFormat420v : kPixelFormatX420);
                EXPECT_EQ(attributes.numOfFrames, 3u);
                EXPECT_EQ(deliveredFrames(reader), (std::vector<int>{0, 1, 2}));
                // After three frames the index points one past the last frame delivered.
                EXPECT_EQ(reader.frameIndex, 3u);
                EXPECT_FALSE(reader.failure().has_value());
                // The end stays the end: a further call gives null again without setting a
                // failure.
                EXPECT_EQ(reader.nextFrameTexture(), nullptr);
            }
        }
    }
}

// Read in turn, or each next frame read ahead while the last one is used.
TEST(RawVideoReaderTest, DeliversTheFramesOfTheRange) {
    // At 4 × 2, 10-bit 4:2:0 each frame is 12 samples of 2 bytes.
    testsupport::TempDir dir;
    const auto path = (dir / "ten.yuv").string();
    testsupport::writeFile(path, rawFrames(4, 2, Bitdepth::BD10, ChromaSubsampling::YUV420, 10));
    const struct {
        uint64_t start, end;
        std::vector<int> frames;
    } cases[] = {
        {0, kNoEndFrame, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {3, 5, {3, 4, 5}},
        {9, kNoEndFrame, {9}},
        {0, 0, {0}},
        {9, 9, {9}},
        {2, 9, {2, 3, 4, 5, 6, 7, 8, 9}},
    };
    for (bool readAhead : {false, true})
        for (const auto& c : cases) {
            SCOPED_TRACE("start " + std::to_string(c.start) + " end " + std::to_string(c.end) +
                         (readAhead ? ", read ahead" : ""));
            RawVideoReader reader = makeReader(path, 4, 2, Bitdepth::BD10, ChromaSubsampling::YUV420, c.start, c.end);
            // The reader is positioned at the start frame as soon as it is constructed.
            EXPECT_EQ(reader.frameIndex, c.start);
            EXPECT_EQ(deliveredFrames(reader, readAhead), c.frames);
            EXPECT_EQ(reader.frameIndex, c.start + c.frames.size());
            EXPECT_FALSE(reader.failure().has_value());
            // Read-ahead past the last frame must do nothing and leave the next call returning
            // null.
            if (readAhead) reader.readAhead();  // past the end: nothing to read
            EXPECT_EQ(reader.nextFrameTexture(), nullptr);
        }
}

// A 4 × 2, 8-bit 4:2:0 frame is 8 luma + 4 chroma = 12 bytes, so the file at path holds frames 0
// to 9.
TEST(RawVideoReaderTest, RejectsUnusableDescriptionsAndRanges) {
    testsupport::TempDir dir;
    const auto path = (dir / "ten.yuv").string();
    const auto missing = (dir / "missing.yuv").string();
    const auto tiny = (dir / "tiny.yuv").string();
    testsupport::writeFile(path, rawFrames(4, 2, Bitdepth::BD8, ChromaSubsampling::YUV420, 10));
    // Eleven bytes hold no whole frame; the start-frame check fires before the cut-short check, so
    // the message counts 0 frames.
    testsupport::writeFile(tiny, std::string(11, '\x10'));  // one byte short of a 4 × 2 frame
    const auto fifo = (dir / "fifo.yuv").string();
    // A reader that opened the FIFO without checking its type first would block here waiting for a
    // writer.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);  // opening it must not wait for a writer
    const auto cut = (dir / "cut.yuv").string();
    // 10 whole frames and 5 bytes of an eleventh make frame 10 the one that is cut short.
    testsupport::writeFile(cut, rawFrames(4, 2, Bitdepth::BD8, ChromaSubsampling::YUV420, 10, 5));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        std::string path;
        int64_t width, height;
        uint64_t start, end;
        double framerate;
        std::string message;
    } cases[] = {
        {missing, 4, 2, 0, kNoEndFrame, 25, "File, " + missing + ", does not exist"},
        {path, 4, 2, 10, kNoEndFrame, 25,
         "Failed to seek to start frame in " + path + ". Total number of frames is 10."},
        {path, 4, 2, 0, 10, 25, "Failed to seek to end frame in " + path + ". Total number of frames is 10."},
        {path, 4, 2, 12, 15, 25, "Failed to seek to start frame in " + path + ". Total number of frames is 10."},
        {tiny, 4, 2, 0, kNoEndFrame, 25, "Failed to seek to start frame in " + tiny + ". Total number of frames is 0."},
        {path, 4, 2, 5, 4, 25, "End frame, 4, cannot be smaller than start frame, 5"},
        {dir.path().string(), 4, 2, 0, kNoEndFrame, 25, "File, " + dir.path().string() + ", is not a regular file"},
        {fifo, 4, 2, 0, kNoEndFrame, 25, "File, " + fifo + ", is not a regular file"},
        {cut, 4, 2, 0, kNoEndFrame, 25, "Frame 10 of " + cut + " is cut short: it holds 5 of its 12 bytes."},
        {path, 0, 2, 0, kNoEndFrame, 25, "Invalid resolution, 0x2, of " + path + ". Width and height must be positive."},
        {path, 4, -2, 0, kNoEndFrame, 25, "Invalid resolution, 4x-2, of " + path + ". Width and height must be positive."},
        {path, 1LL << 40, 1LL << 40, 0, kNoEndFrame, 25,
         "Resolution, 1099511627776x1099511627776, of " + path + " is too large."},
        {path, 4, 2, 0, kNoEndFrame, 0, "Invalid frame rate, 0, of " + path + ". It must be a finite number from 0.0005 to 2147483.647."},
        {path, 4, 2, 0, kNoEndFrame, -25, "Invalid frame rate, -25, of " + path + ". It must be a finite number from 0.0005 to 2147483.647."},
        {path, 4, 2, 0, kNoEndFrame, nan, "Invalid frame rate, nan, of " + path + ". It must be a finite number from 0.0005 to 2147483.647."},
        {path, 4, 2, 0, kNoEndFrame, inf, "Invalid frame rate, inf, of " + path + ". It must be a finite number from 0.0005 to 2147483.647."},
        {path, 4, 2, 0, kNoEndFrame, 3e6, "Invalid frame rate, 3e+06, of " + path + ". It must be a finite number from 0.0005 to 2147483.647."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        // A fresh capture per case, so each failure must log exactly one Error line, equal to the
        // thrown message.
        readerfixtures::LogCapture log;
        try {
            RawVideoReader reader = makeReader(c.path, c.width, c.height, Bitdepth::BD8, ChromaSubsampling::YUV420,
                                               c.start, c.end, c.framerate);
            // Reached only when construction did not throw.
            ADD_FAILURE() << "accepted";
        } catch (const VQError& error) {
            EXPECT_EQ(error.what(), c.message);
        }
        ASSERT_EQ(log.lines().size(), 1u);
        EXPECT_EQ(log.lines()[0], std::make_pair(LogLevel::Error, c.message));
    }
    // The last frame is a valid end frame.
    EXPECT_NO_THROW(makeReader(path, 4, 2, Bitdepth::BD8, ChromaSubsampling::YUV420, 0, 9));
}

// 300 frames of 2 × 2 at 4:4:4 and 8 bit, with a range of frames 4 to 200.
TEST(RawVideoReaderTest, DurationAndAttributes) {
    testsupport::TempDir dir;
    const auto path = (dir / "a.yuv").string();
    testsupport::writeFile(path, rawFrames(2, 2, Bitdepth::BD8, ChromaSubsampling::YUV444, 300));
    RawVideoReader reader(readerfixtures::device(), readerfixtures::library(), path, 2, 2, Bitdepth::BD8,
                          ChromaSubsampling::YUV444, 29.97, TransferCharacteristics::PQ, 4, 200);
    const VideoAttributes& attributes = *reader.videoAttributes;
    // The frame count is that of the whole file, not of the 197-frame range, which is kept in the
    // start and end indices.
    EXPECT_EQ(attributes.numOfFrames, 300u);
    // Duration is 300 frames × 1000 over a timescale of 29.97 × 1000 = 29970, i.e. about 10.01 s.
    EXPECT_EQ(attributes.duration, (MediaTime{300000, 29970, MediaTime::kValid, 0}));
    EXPECT_NEAR(attributes.duration.seconds(), 10.01, 1e-4);
    EXPECT_EQ(attributes.framerate, 29.97);
    EXPECT_EQ(attributes.transferCharacteristics, TransferCharacteristics::PQ);
    EXPECT_EQ(attributes.startFrameIndex, 4u);
    EXPECT_EQ(attributes.endFrameIndex, 200u);
    // The Dolby Vision configuration exists but is not marked as Dolby Vision for raw input.
    EXPECT_FALSE(attributes.dolbyVisionConfig->isDolbyVision);
    EXPECT_FALSE(attributes.stereo);
    EXPECT_FALSE(attributes.projection.has_value());
    EXPECT_FALSE(attributes.framepacking.has_value());
    EXPECT_FALSE(reader.isImageReader());
}

// A last frame cut short is refused when the file opens (see the failures above) unless the
// range stops before it.
TEST(RawVideoReaderTest, LastFrameCutShortIsReadOnlyWhenTheRangeStopsBeforeIt) {
    testsupport::TempDir dir;
    const auto path = (dir / "cut.yuv").string();
    testsupport::writeFile(path, rawFrames(4, 2, Bitdepth::BD8, ChromaSubsampling::YUV420, 10, 5));

    // The range ends at frame 9, before the cut-short frame 10, so opening and reading all
    // succeed.
    RawVideoReader bounded = makeReader(path, 4, 2, Bitdepth::BD8, ChromaSubsampling::YUV420, 7, 9);
    EXPECT_EQ(deliveredFrames(bounded), (std::vector<int>{7, 8, 9}));
    EXPECT_FALSE(bounded.failure().has_value());
}

// Also when the frame is read ahead: it fails as it would when read in turn.
TEST(RawVideoReaderTest, FileThatShrinksWhileOpenIsAFailure) {
    // The same file is rewritten on each pass so the second reader starts from a whole file.
    testsupport::TempDir dir;
    const auto path = (dir / "shrinks.yuv").string();
    for (bool readAhead : {false, true}) {
        SCOPED_TRACE(readAhead ? "read ahead" : "read in turn");
        // At 4 × 2, 16-bit 4:2:2 a frame is 8 luma and 8 chroma samples of 2 bytes, 32 bytes in
        // all.
        testsupport::writeFile(path, rawFrames(4, 2, Bitdepth::BD16, ChromaSubsampling::YUV422, 3));
        RawVideoReader reader = makeReader(path, 4, 2, Bitdepth::BD16, ChromaSubsampling::YUV422);
        ASSERT_NE(reader.nextFrameTexture(), nullptr);
        // Frame 1 starts at byte 32; keep 5 of its 16 luma bytes.
        ASSERT_EQ(truncate(path.c_str(), 37), 0);
        // The read of frame 1 then starts on the worker thread after the file has already shrunk.
        if (readAhead) reader.readAhead();
        readerfixtures::LogCapture log;
        EXPECT_EQ(reader.nextFrameTexture(), nullptr);
        ASSERT_TRUE(reader.failure().has_value());
        // failure() names the frame and the file; the logged line below says the same without
        // them.
        EXPECT_EQ(*reader.failure(),
                  "Failed to read frame 1 of " + path + ": the file ended after 5 of the frame's 16 luma bytes");
        ASSERT_EQ(log.lines().size(), 1u);
        EXPECT_EQ(log.lines()[0], std::make_pair(LogLevel::Error, std::string("Failed to read frame: the file ended "
                                                                              "after 5 of the frame's 16 luma bytes")));
        // After a failure, neither read-ahead nor the next call produces a frame.
        if (readAhead) reader.readAhead();
        EXPECT_EQ(reader.nextFrameTexture(), nullptr);
    }
}

} // namespace

/*
 * Exercises how the container reader delivers frames, using short fixtures whose every frame is
 * flat with a known 10-bit code. It covers whole playback of reordered streams, fast and slow
 * seeks, inclusive end frames, rejected ranges and files, memory running out while opening,
 * truncated and damaged media data, full-range mapping, agreement with the raw reader, and planes
 * not overwritten while decoding runs ahead. Planes from nextPixelBuffer are read as 16-bit words
 * and textures from nextFrameTexture as normalised floats. Each frame is reduced to one code and
 * compared with the fixture's per-frame code function.
 */
#include "input/FormattedVideoReader.h"

#include <chrono>
#include <cmath>
#include <fstream>
#include <limits>
#include <thread>

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/mem.h>
}

#include "base/VQError.h"
#include "input/RawVideoReader.h"
#include "tests/input/ContainerFixtures.h"
#include "tests/input/ReaderFixtures.h"
#include "tests/support/TestSupport.h"

using namespace containerfixtures;
using readerfixtures::device;
using readerfixtures::library;
namespace fs = std::filesystem;

namespace {


// The 10-bit code of a flat plane of high-bit words.
int flatCode(const PlaneView& plane) {
    const auto* row0 = static_cast<const uint16_t*>(plane.data);
    for (uint64_t y = 0; y < plane.height; ++y) {
        const auto* row = reinterpret_cast<const uint16_t*>(static_cast<const char*>(plane.data) + y * plane.rowPitch);
        // Every sample must equal the first, so a frame that is not flat fails here.
        for (uint64_t x = 0; x < plane.width; ++x) EXPECT_EQ(row[x], row0[0]);
    }
    // The code sits in the top ten bits: 940 is stored as 940 << 6 = 60160, with the low six bits
    // zero.
    EXPECT_EQ(row0[0] & 0x3f, 0) << "low bits below the 10-bit code";
    return row0[0] >> 6;
}

// Codes of every plane the reader delivers until it ends.
std::vector<int> deliveredPlaneCodes(PlaneReader& reader) {
    std::vector<int> codes;
    while (const auto plane = reader.nextPixelBuffer()) codes.push_back(flatCode(*plane));
    return codes;
}

// The 10-bit code of a flat frame: its normalised value brought back to the code scale.
int flatCode(const gpu::Texture& texture) {
    const std::vector<float> values = readerfixtures::pixels(texture);
    const float first = values.front();
    for (const float v : values) EXPECT_EQ(v, first);
    // Normalised video range maps 0 to code 64 and 1 to 64 + 876 = 940; lround picks the nearest
    // code, so 0.5 gives 502.
    return static_cast<int>(std::lround(first * 876.0 + 64.0));
}

// Codes of every frame the reader delivers until it ends.
std::vector<int> deliveredTextureCodes(FormattedVideoReader& reader) {
    std::vector<int> codes;
    while (gpu::TexturePtr texture = reader.nextFrameTexture()) codes.push_back(flatCode(*texture));
    return codes;
}

// Codes for frames first through last inclusive, taken from the fixture's code function.
std::vector<int> expectedCodes(int (*code)(int), int first, int last) {
    std::vector<int> codes;
    for (int i = first; i <= last; ++i) codes.push_back(code(i));
    return codes;
}

// Returns the opening error's text or "(opened)"; the defaults ask for the whole stream.
std::string openFailure(const fs::path& path, uint64_t start = 0, uint64_t end = kNoEndFrame) {
    try {
        openPlaneReader(path, start, end);
    } catch (const VQError& error) {
        return error.what();
    }
    return "(opened)";
}

} // namespace

// Both streams reorder frames, so the decoder holds some back until drained; all 30 must come out
// in display order, frameIndex must reach 30, and a call after the end must still return null
// without a failure.
TEST(FormattedVideoReader, DeliversEveryFrameOfAReorderedStreamInOrderAndDrainsTheDecoder) {
    for (const auto& [path, code] : {std::pair{h264FrameIndex(), &h264Code}, std::pair{hevc10FrameIndex(), &hevcCode}}) {
        SCOPED_TRACE(path.filename().string());
        auto reader = openPlaneReader(path);
        const VideoAttributes& attributes = *reader->videoAttributes;
        EXPECT_EQ(attributes.width, kWidth);
        EXPECT_EQ(attributes.height, kHeight);
        EXPECT_EQ(attributes.numOfFrames, uint64_t(kFrames));
        EXPECT_DOUBLE_EQ(attributes.framerate, 25.0);
        // 30 frames at 25 fps give the 1.2 s duration.
        EXPECT_DOUBLE_EQ(attributes.duration.seconds(), 1.2);
        EXPECT_EQ(attributes.bitdepth, 10);
        EXPECT_EQ(attributes.pixelFormat, 2016686640u);

        EXPECT_EQ(deliveredTextureCodes(*reader), expectedCodes(code, 0, kFrames - 1));
        EXPECT_EQ(reader->frameIndex, uint64_t(kFrames));
        EXPECT_FALSE(reader->failure());
        EXPECT_EQ(reader->nextFrameTexture(), nullptr);
    }
}

TEST(FormattedVideoReader, FastAndSlowSeeksDeliverTheSameFramesFromAnyStartFrame) {
    for (const auto& [path, code] : {std::pair{h264FrameIndex(), &h264Code}, std::pair{h264OpenGopFrameIndex(), &h264Code},
                                     std::pair{hevc10FrameIndex(), &hevcCode},
                                     std::pair{h264MatroskaFrameIndex(), &h264Code}}) {
        for (const SeekMode mode : {SeekMode::Fast, SeekMode::Slow}) {
            // Key frames, the frames on either side of them, open-group leading pictures, the last.
            for (const int start : {0, 1, 3, 4, 5, 7, 8, 9, 10, 15, 16, 17, 22, 29}) {
                SCOPED_TRACE(path.filename().string() + (mode == SeekMode::Fast ? " fast" : " slow") + " start " +
                             std::to_string(start));
                auto reader = openPlaneReader(path, uint64_t(start), kNoEndFrame, mode);
                EXPECT_EQ(reader->frameIndex, uint64_t(start));
                EXPECT_EQ(deliveredPlaneCodes(*reader), expectedCodes(code, start, kFrames - 1));
                EXPECT_FALSE(reader->failure());
            }
        }
    }
}

TEST(FormattedVideoReader, StopsAfterTheEndFrame) {
    struct Case {
        uint64_t start, end;
        int first, last;
    };
    // End frames are inclusive: 5..7 gives three frames, 0..0 and 29..29 one each.
    for (const Case& c : {Case{5, 7, 5, 7}, Case{0, 0, 0, 0}, Case{29, 29, 29, 29}, Case{12, 29, 12, 29}}) {
        SCOPED_TRACE(std::to_string(c.start) + ".." + std::to_string(c.end));
        auto reader = openPlaneReader(hevc10FrameIndex(), c.start, c.end);
        EXPECT_EQ(deliveredPlaneCodes(*reader), expectedCodes(&hevcCode, c.first, c.last));
        EXPECT_FALSE(reader->failure());
    }
}

// Valid indices are 0 to 29: a start or end of 30 or more fails naming the total, an end before
// the start fails with both numbers, and 0..29 opens.
TEST(FormattedVideoReader, RejectsFrameRangesOutsideTheStream) {
    const fs::path path = h264FrameIndex();
    const std::string total = ". Total number of frames is 30.";
    EXPECT_EQ(openFailure(path, 30), "Failed to seek to start frame in " + path.string() + total);
    EXPECT_EQ(openFailure(path, 0, 30), "Failed to seek to end frame in " + path.string() + total);
    EXPECT_EQ(openFailure(path, 31, 40), "Failed to seek to start frame in " + path.string() + total);
    EXPECT_EQ(openFailure(path, 5, 4), "End frame, 4, cannot be smaller than start frame, 5");
    EXPECT_EQ(openFailure(path, 0, 29), "(opened)");
}

TEST(FormattedVideoReader, RejectsFilesWithoutAReadableVideoStream) {
    testsupport::TempDir temp;
    const fs::path missing = temp / "missing.mp4";
    EXPECT_EQ(openFailure(missing), "File, " + missing.string() + ", does not exist");

    const fs::path audio = make("audio.m4a", {"-f", "lavfi", "-i", "sine=d=0.3", "-c:a", "aac"});
    EXPECT_EQ(openFailure(audio), "File, " + audio.string() + ", does not have a video track");

    const fs::path text = temp / "notes.mp4";
    testsupport::writeFile(text, "these are not the frames you are looking for\n");
    // Only the start of the message is fixed; the rest of it comes from the demuxer.
    EXPECT_EQ(openFailure(text).rfind("File, " + text.string() + ", cannot be read as a video file", 0), 0u)
        << openFailure(text);

    // The movie box is lost with the file's end: nothing describes the frames.
    const fs::path cut = temp / "cut.mp4";
    const std::string bytes = testsupport::readFile(h264FrameIndex());
    testsupport::writeFile(cut, bytes.substr(0, bytes.size() / 2));
    EXPECT_EQ(openFailure(cut).rfind("File, " + cut.string() + ", cannot be read as a video file", 0), 0u)
        << openFailure(cut);
}

// av_max_alloc(1) makes libav refuse nearly every allocation; the destructor restores the largest
// limit even if opening throws, and the inner scope ends before the check so later tests allocate
// normally.
TEST(FormattedVideoReader, MemoryThatRunsOutWhileOpeningIsAnErrorThatSaysSo) {
    const fs::path path = h264FrameIndex();
    struct AllocationLimit {
        AllocationLimit() { av_max_alloc(1); }
        ~AllocationLimit() { av_max_alloc(std::numeric_limits<int>::max()); }
    };
    std::string failure;
    {
        const AllocationLimit noLibavMemory;
        failure = openFailure(path);
    }
    EXPECT_EQ(failure, "Out of memory while opening " + path.string() + ".");
}

TEST(FormattedVideoReader, AFileCutShortInItsMediaDataEndsInAFailureNotAnEarlyEnd) {
    // The movie box first, so that the cut takes frames and leaves their description.
    const fs::path whole = make("h264-faststart.mp4", {"-i", h264FrameIndex().string(), "-c", "copy", "-movflags",
                                                       "+faststart"});
    testsupport::TempDir temp;
    const fs::path cut = temp / "cut.mp4";
    const std::string bytes = testsupport::readFile(whole);
    // Dropping the last 200 bytes loses the end of the media data while the front movie box still
    // lists those frames, so the reader must report a decode failure instead of ending as if
    // complete.
    testsupport::writeFile(cut, bytes.substr(0, bytes.size() - 200));

    auto reader = openPlaneReader(cut);
    const std::vector<int> codes = deliveredPlaneCodes(*reader);
    // Some frames must still decode before the cut.
    EXPECT_LT(codes.size(), size_t(kFrames));
    ASSERT_TRUE(reader->failure());
    EXPECT_EQ(reader->failure()->rfind("Failed to decode video in " + cut.string() + " at frame ", 0), 0u)
        << *reader->failure();
}

TEST(FormattedVideoReader, DamagedFrameDataIsAFailure) {
    // Lossy coding, so that every frame carries residual data for the damage to hit.
    const fs::path clean = make("h264-textured-faststart.mp4",
                                {"-f", "lavfi", "-i", "testsrc2=s=64x48:r=25:d=1.2", "-c:v", "libx264", "-qp", "20",
                                 "-bf", "3", "-g", "30", "-movflags", "+faststart"});
    std::string bytes = testsupport::readFile(clean);
    // With faststart the movie box comes first, so media data starts at the first "mdat" found.
    const size_t mediaData = bytes.find("mdat");
    ASSERT_NE(mediaData, std::string::npos);
    // Overwrite the middle of the media data (after the first frames) with noise.
    const size_t from = mediaData + (bytes.size() - mediaData) / 2;
    // A fixed-seed linear congruential generator writes the same 600 noise bytes on every run,
    // each taken from the top byte of the state.
    uint32_t state = 12345;
    for (size_t i = from; i < from + 600 && i < bytes.size(); ++i) {
        state = state * 1103515245u + 12345u;
        bytes[i] = static_cast<char>(state >> 24);
    }
    testsupport::TempDir temp;
    const fs::path damaged = temp / "damaged.mp4";
    testsupport::writeFile(damaged, bytes);

    auto reader = openPlaneReader(damaged);
    size_t delivered = 0;
    while (reader->nextPixelBuffer()) ++delivered;
    // Damage must stop delivery before frame 30 and leave a failure that names the frame.
    EXPECT_LT(delivered, size_t(kFrames));
    ASSERT_TRUE(reader->failure());
    EXPECT_EQ(reader->failure()->rfind("Failed to decode video in " + damaged.string() + " at frame ", 0), 0u)
        << *reader->failure();
}

TEST(FormattedVideoReader, FullRangeInputIsMappedToVideoRange) {
    // Full-range black and white must normalise to 0 and 1 like video-range black and white.
    const fs::path path =
        make("full-range.mp4", {"-f", "lavfi", "-i",
                                "color=c=black:s=64x48:r=25:d=0.08,format=yuvj420p,geq=lum='255*N':cb=128:cr=128",
                                "-c:v", "libx264", "-qp", "0", "-color_range", "pc"});
    auto reader = openPlaneReader(path);
    // geq sets luma to 255 * N, so frame 0 is full-range black (0) and frame 1 full-range white
    // (255); they must map to the video-range codes 64 and 940.
    EXPECT_EQ(deliveredTextureCodes(*reader), (std::vector<int>{64, 940}));
}

TEST(FormattedVideoReader, RawAndLosslessContainerInputOfTheSameFramesGiveEqualTextures) {
    struct Case {
        fs::path raw, container;
        Bitdepth bitdepth;
        int frames;
    };
    const fs::path raw10 = make("textured10.yuv", {"-f", "lavfi", "-i", "testsrc2=s=64x48:r=25:d=0.2,format=yuv420p10le",
                                                   "-f", "rawvideo"});
    const fs::path hevc10 = make("textured10.mp4", {"-f", "lavfi", "-i", "testsrc2=s=64x48:r=25:d=0.2,format=yuv420p10le",
                                                    "-c:v", "libx265", "-x265-params", "lossless=1:log-level=error"});
    // The 8-bit pair holds ten frames; the 10-bit pair, 0.2 s at 25 fps, holds five.
    for (const Case& c : {Case{texturedRaw8(), texturedLossless8(), Bitdepth::BD8, 10},
                         Case{raw10, hevc10, Bitdepth::BD10, 5}}) {
        SCOPED_TRACE(c.container.filename().string());
        RawVideoReader raw(device(), library(), c.raw.string(), kWidth, kHeight, c.bitdepth, ChromaSubsampling::YUV420,
                           25.0, TransferCharacteristics::BT709, 0, kNoEndFrame);
        auto container = openPlaneReader(c.container);
        int frames = 0;
        for (;;) {
            const gpu::TexturePtr rawFrame = raw.nextFrameTexture();
            const std::vector<float> rawValues = rawFrame ? readerfixtures::pixels(*rawFrame) : std::vector<float>{};
            const gpu::TexturePtr containerFrame = container->nextFrameTexture();
            // Both readers must end on the same frame; one returning null while the other still
            // delivers fails.
            ASSERT_EQ(!rawFrame, !containerFrame) << "frame " << frames;
            if (!rawFrame) break;
            const std::vector<float> containerValues = readerfixtures::pixels(*containerFrame);
            ASSERT_EQ(rawValues.size(), containerValues.size());
            for (size_t i = 0; i < rawValues.size(); ++i) {
                // The tolerance is far below one code step of 1/876 ≈ 0.00114, so any differing
                // code fails.
                ASSERT_NEAR(rawValues[i], containerValues[i], 2e-6) << "frame " << frames << " sample " << i;
            }
            ++frames;
        }
        EXPECT_EQ(frames, c.frames);
    }
}

TEST(FormattedVideoReader, ThePlaneHandedOutStaysUntouchedWhileTheDecoderRunsAhead) {
    auto reader = openPlaneReader(h264FrameIndex());
    for (int i = 0; i < kFrames; ++i) {
        const auto plane = reader->nextPixelBuffer();
        ASSERT_TRUE(plane);
        if (i % 10 == 0) {
            // Give the decoding thread time to fill every free plane.
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
        // Checking after the pause shows the plane already handed out was not reused for a later
        // frame.
        ASSERT_EQ(flatCode(*plane), h264Code(i));
    }
    // After 30 frames the stream must be exhausted.
    EXPECT_FALSE(reader->nextPixelBuffer());
}

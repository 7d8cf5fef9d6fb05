// Both views of a stereo multi-view HEVC file through the container reader: the left eye from
// layer 0 and the right eye from layer 1 of the same time, whatever view IDs the layers have,
// from any start frame, and a view that goes missing fails the run instead of being replaced by
// the other.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/VQError.h"
#include "gpu/WorkerThreads.h"
#include "tests/input/ContainerFixtures.h"
#include "tests/support/MvhevcFixtures.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using containerfixtures::openPlaneReader;
using containerfixtures::wordsOf;
using namespace mvhevcfixtures;

using Planes = std::vector<std::vector<uint16_t>>;

Planes framesOf(const fs::path& path) {
    auto reader = openPlaneReader(path);
    Planes planes;
    while (const auto plane = reader->nextPixelBuffer()) planes.push_back(wordsOf(*plane));
    return planes;
}

// The reader of a stereo file delivers `left` and `right` for each frame from `start` on.
void expectViewsOfEachFrame(const fs::path& path, uint64_t start, SeekMode mode, const Planes& left,
                            const Planes& right) {
    SCOPED_TRACE("start " + std::to_string(start) + (mode == SeekMode::Fast ? " fast" : " slow"));
    auto reader = openPlaneReader(path, start, kNoEndFrame, mode);
    ASSERT_TRUE(reader->videoAttributes->stereo);
    uint64_t index = start;
    for (;;) {
        const auto [leftView, rightView] = reader->nextStereoPixelBuffers();
        ASSERT_EQ(leftView.has_value(), rightView.has_value());
        if (!leftView) break;
        ASSERT_LT(index, left.size());
        EXPECT_TRUE(wordsOf(*leftView) == left[index]) << "left view of frame " << index;
        EXPECT_TRUE(wordsOf(*rightView) == right[index]) << "right view of frame " << index;
        ++index;
    }
    EXPECT_EQ(index, size_t(kFrames));
    EXPECT_FALSE(reader->failure()) << *reader->failure();
}

class MultiViewReaderTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = new testsupport::TempDir();
        stereoReference = new fs::path(withStereoBoxes(reference(), dir->path() / "reference.mov"));
        stereoCutShort = new fs::path(withStereoBoxes(cutShort(), dir->path() / "cut-short.mov"));
        left = new Planes(framesOf(referenceLeft()));
        right = new Planes(framesOf(referenceRight()));
    }
    static void TearDownTestSuite() {
        delete left;
        delete right;
        delete stereoReference;
        delete stereoCutShort;
        delete dir;
    }
    static testsupport::TempDir* dir;
    static fs::path* stereoReference;
    static fs::path* stereoCutShort;
    static Planes* left;   // the reference's views, decoded apart
    static Planes* right;
};

testsupport::TempDir* MultiViewReaderTest::dir = nullptr;
fs::path* MultiViewReaderTest::stereoReference = nullptr;
fs::path* MultiViewReaderTest::stereoCutShort = nullptr;
Planes* MultiViewReaderTest::left = nullptr;
Planes* MultiViewReaderTest::right = nullptr;

TEST_F(MultiViewReaderTest, DeliversLeftAndRightViewsOfEachFrameFromAnyStartFrame) {
    ASSERT_EQ(left->size(), size_t(kFrames));
    for (const SeekMode mode : {SeekMode::Fast, SeekMode::Slow}) {
        for (const uint64_t start : {0u, 4u, 9u}) expectViewsOfEachFrame(*stereoReference, start, mode, *left, *right);
    }
    // A single-view request of a stereo file gets the left views.
    EXPECT_TRUE(framesOf(*stereoReference) == *left);
}

// The eyes are the layers in their order, whatever view IDs the stream's VPS gives them: others
// than 0 and 1, layer 0's the larger, or none (both read as 0). With one thread the decoder tells
// them on the reader's own thread, with more on its frame threads.
TEST_F(MultiViewReaderTest, TakesTheEyesByLayerWhateverTheirViewIds) {
    ASSERT_EQ(left->size(), size_t(kFrames));
    const int threads = gpu::workerThreadCount();
    for (const fs::path& source : {otherViewIds(), noViewIds()}) {
        SCOPED_TRACE(source.filename().string());
        const fs::path stereo = withStereoBoxes(source, dir->path() / source.filename());
        for (const int runThreads : {1, 4}) {
            SCOPED_TRACE(std::to_string(runThreads) + " threads");
            gpu::setWorkerThreadCount(runThreads);
            expectViewsOfEachFrame(stereo, 0, SeekMode::Fast, *left, *right);
            for (const SeekMode mode : {SeekMode::Fast, SeekMode::Slow}) {
                expectViewsOfEachFrame(stereo, 6, mode, *left, *right);
            }
        }
    }
    gpu::setWorkerThreadCount(threads);
}

TEST_F(MultiViewReaderTest, AFrameWithoutItsSecondViewFailsTheRun) {
    auto reader = openPlaneReader(*stereoCutShort);
    int frames = 0;
    while (reader->nextStereoPixelBuffers().first) ++frames;
    EXPECT_EQ(frames, kCutShortFrames);
    ASSERT_TRUE(reader->failure());
    EXPECT_EQ(*reader->failure(), "Failed to decode video in " + stereoCutShort->string() + " at frame " +
                                      std::to_string(kCutShortFrames) + ": the frame's second view (view 1) is missing");

    // Also when only the left views are asked for, and when the start frame lies beyond the cut.
    auto leftOnly = openPlaneReader(*stereoCutShort);
    frames = 0;
    while (leftOnly->nextPixelBuffer()) ++frames;
    EXPECT_EQ(frames, kCutShortFrames);
    EXPECT_TRUE(leftOnly->failure());
    for (const SeekMode mode : {SeekMode::Fast, SeekMode::Slow}) {
        try {
            openPlaneReader(*stereoCutShort, kCutShortFrames + 1, kNoEndFrame, mode);
            ADD_FAILURE() << "opened";
        } catch (const VQError& error) {
            EXPECT_NE(std::string(error.what()).find("the frame's second view (view 1) is missing"), std::string::npos)
                << error.what();
            // Decoding from the beginning knows the frame; a seek only where it was heading.
            const std::string where = mode == SeekMode::Slow ? "at frame " + std::to_string(kCutShortFrames)
                                                             : "before start frame " + std::to_string(kCutShortFrames + 1);
            EXPECT_NE(std::string(error.what()).find(where + ": "), std::string::npos) << error.what();
        }
    }
}

} // namespace

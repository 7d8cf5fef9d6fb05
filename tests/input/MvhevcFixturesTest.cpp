// The committed multi-view HEVC fixtures are what their README says, as far as this build's
// readers can tell: a layered HEVC configuration and no stereo boxes until a test adds them,
// decoded views of the stated size and length, base layers that decode to the committed left
// view while the committed right views differ, and the view IDs of their layers.
#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/frame.h>
}

#include "input/ContainerMetadata.h"
#include "input/IsoBoxReader.h"
#include "input/VideoStreamDecoder.h"
#include "tests/input/ContainerFixtures.h"
#include "tests/support/MvhevcFixtures.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using containerfixtures::openPlaneReader;
using containerfixtures::PlaneReader;
using namespace mvhevcfixtures;

// The only visual sample entry of the file's only video track.
VisualSampleEntryInfo sampleEntry(const fs::path& path) {
    // An empty result, more than one track, or more than one sample entry records a failure and
    // returns a default entry, so the caller's checks fail instead of reading a missing entry.
    const auto boxes = readContainerMetadata(path.string());
    if (!boxes || boxes->tracks.size() != 1 || boxes->tracks[0].sampleEntries.size() != 1) {
        ADD_FAILURE() << path << ": not one video track with one sample entry";
        return {};
    }
    return boxes->tracks[0].sampleEntries[0];
}

// The hero eye byte of the first sample entry's vexu > eyes > hero box.
std::optional<uint8_t> heroEye(const fs::path& path) {
    const IsoFileTopLevel file = readIsoTopLevel(path.string());
    if (!file.moov) return std::nullopt;
    const auto stsd = findPath(*file.moov, {fourCC("trak"), fourCC("mdia"), fourCC("minf"), fourCC("stbl"),
                                            fourCC("stsd")});
    // The stsd payload opens with 4 bytes of version and flags and a 4-byte entry count; the
    // sample entries follow.
    if (!stsd || stsd->payload.size() < 8) return std::nullopt;
    const auto entries = childBoxes(stsd->payload.subspan(8));
    constexpr size_t kVisualSampleEntryHeader = 78;
    // The 78 fixed bytes of a visual sample entry come before its child boxes.
    if (entries.empty() || entries[0].payload.size() < kVisualSampleEntryHeader) return std::nullopt;
    const auto hero = findPath(entries[0].payload.subspan(kVisualSampleEntryHeader),
                               {fourCC("vexu"), fourCC("eyes"), fourCC("hero")});
    // A hero payload is 4 bytes of version and flags plus the one eye byte; any other size counts
    // as absent.
    if (!hero || hero->payload.size() != 5) return std::nullopt;
    return hero->payload[4];
}

// Every frame's luma plane, as the container reader delivers it.
std::vector<std::vector<uint16_t>> lumaPlanes(const fs::path& path) {
    auto reader = openPlaneReader(path);
    std::vector<std::vector<uint16_t>> planes;
    while (const auto plane = reader->nextPixelBuffer()) planes.push_back(containerfixtures::wordsOf(*plane));
    return planes;
}

// The view IDs of layer 0's and layer 1's picture of every frame, as FFmpeg's decoder marks them.
using ViewIds = std::vector<std::pair<int, int>>;
ViewIds layerViewIds(const fs::path& path) {
    // Gives -1 for a picture with no view ID side data, so a missing mark shows up as -1 in the
    // lists compared below.
    const auto viewId = [](const AVFrame& frame) {
        const AVFrameSideData* data = av_frame_get_side_data(&frame, AV_FRAME_DATA_VIEW_ID);
        return data ? *reinterpret_cast<const int*>(data->data) : -1;
    };
    VideoStreamDecoder decoder(path.string());
    decoder.openDecoder(true);
    // Pairs each frame's base-layer picture with the second view the decoder holds for it.
    ViewIds ids;
    while (const AVFrame* frame = decoder.nextFrame()) ids.emplace_back(viewId(*frame), viewId(*decoder.secondView()));
    return ids;
}

TEST(MvhevcFixtures, MultiViewFilesCarryALayeredConfigurationAndNoStereoBoxes) {
    for (const fs::path& path : {reference(), test(), cutShort(), otherViewIds(), noViewIds()}) {
        SCOPED_TRACE(path.filename().string());
        const VisualSampleEntryInfo entry = sampleEntry(path);
        EXPECT_EQ(entry.format, fourCC("hvc1"));
        EXPECT_TRUE(entry.hasLayeredHevcConfiguration);
        EXPECT_FALSE(entry.hasLeftEyeView);
        EXPECT_FALSE(entry.hasRightEyeView);
        // The container reader must not report stereo from the layered configuration alone.
        EXPECT_FALSE(openPlaneReader(path)->videoAttributes->stereo);
    }
}

TEST(MvhevcFixtures, ACopyWithStereoBoxesDeclaresBothEyesAndTheHeroEye) {
    testsupport::TempDir dir;
    for (const uint8_t hero : {1, 2}) {
        SCOPED_TRACE(int(hero));
        // Each copy gets stereo boxes, with hero eye 1 and then hero eye 2.
        const fs::path copy = withStereoBoxes(reference(), dir / ("stereo-" + std::to_string(hero) + ".mov"), hero);
        const VisualSampleEntryInfo entry = sampleEntry(copy);
        EXPECT_TRUE(entry.hasLayeredHevcConfiguration);
        EXPECT_TRUE(entry.hasLeftEyeView);
        EXPECT_TRUE(entry.hasRightEyeView);
        EXPECT_EQ(heroEye(copy), hero);
        EXPECT_TRUE(openPlaneReader(copy)->videoAttributes->stereo);
    }
    // With no hero value, the copy still declares the left eye but has no readable hero byte.
    const fs::path noHero = withStereoBoxes(test(), dir / "no-hero.mov", std::nullopt);
    EXPECT_TRUE(sampleEntry(noHero).hasLeftEyeView);
    EXPECT_EQ(heroEye(noHero), std::nullopt);
    // The committed reference has none, since it carries no stereo boxes.
    EXPECT_EQ(heroEye(reference()), std::nullopt);
}

TEST(MvhevcFixtures, DecodedViewsHaveTheStatedSizeAndLength) {
    struct Case {
        fs::path path;
        int width;
        int frames;
    };
    // The side-by-side file packs both views across, so its width is twice kWidth; every file has
    // kFrames frames.
    for (const Case& c : {Case{referenceLeft(), kWidth, kFrames}, Case{referenceRight(), kWidth, kFrames},
                          Case{testRight(), kWidth, kFrames}, Case{referenceSideBySide(), 2 * kWidth, kFrames},
                          Case{reference(), kWidth, kFrames}, Case{cutShort(), kWidth, kFrames},
                          Case{otherViewIds(), kWidth, kFrames}, Case{noViewIds(), kWidth, kFrames}}) {
        SCOPED_TRACE(c.path.filename().string());
        auto reader = openPlaneReader(c.path);
        EXPECT_EQ(reader->videoAttributes->width, c.width);
        EXPECT_EQ(reader->videoAttributes->height, kHeight);
        int frames = 0;
        while (reader->nextPixelBuffer()) ++frames;
        EXPECT_EQ(frames, c.frames);
    }
}

TEST(MvhevcFixtures, BaseLayersDecodeToTheLeftViewAndTheRightViewsDiffer) {
    const auto left = lumaPlanes(referenceLeft());
    ASSERT_EQ(left.size(), size_t(kFrames));
    for (const fs::path& path : {reference(), test(), cutShort(), otherViewIds(), noViewIds()}) {
        SCOPED_TRACE(path.filename().string());
        // Vector equality compares the frame count and every sample of every frame.
        EXPECT_TRUE(lumaPlanes(path) == left);
    }
    // A frame pair that decodes alike would hide a swapped or a dropped view.
    const auto referenceRightPlanes = lumaPlanes(referenceRight());
    const auto testRightPlanes = lumaPlanes(testRight());
    ASSERT_EQ(referenceRightPlanes.size(), size_t(kFrames));
    ASSERT_EQ(testRightPlanes.size(), size_t(kFrames));
    for (size_t i = 0; i < left.size(); ++i) {
        // Every right-view frame must differ from the left one, and the two right views must
        // differ from each other.
        EXPECT_NE(referenceRightPlanes[i], left[i]) << "frame " << i;
        EXPECT_NE(testRightPlanes[i], referenceRightPlanes[i]) << "frame " << i;
    }
}

TEST(MvhevcFixtures, LayersHaveTheStatedViewIds) {
    struct Case {
        fs::path path;
        std::pair<int, int> ids;  // of layers 0 and 1
    };
    for (const Case& c : {Case{reference(), {0, 1}}, Case{test(), {0, 1}},
                          Case{otherViewIds(), {int(kOtherViewIds[0]), int(kOtherViewIds[1])}},
                          Case{noViewIds(), {0, 0}}}) {
        SCOPED_TRACE(c.path.filename().string());
        // Every frame must carry the same pair; the file without view IDs reads as 0 and 0.
        EXPECT_EQ(layerViewIds(c.path), ViewIds(kFrames, c.ids));
    }
}

TEST(MvhevcFixtures, TheSideBySideFrameHoldsTheLeftViewInItsLeftHalf) {
    const auto left = lumaPlanes(referenceLeft());
    const auto right = lumaPlanes(referenceRight());
    const auto packed = lumaPlanes(referenceSideBySide());
    ASSERT_EQ(packed.size(), left.size());
    ASSERT_EQ(packed.size(), right.size());
    for (size_t i = 0; i < packed.size(); ++i) {
        for (size_t y = 0; y < size_t(kHeight); ++y) {
            // Packed rows are 2 * kWidth samples long: the left view's row, then the right view's.
            const uint16_t* row = packed[i].data() + y * 2 * kWidth;
            ASSERT_TRUE(std::equal(row, row + kWidth, left[i].data() + y * kWidth)) << "frame " << i << " row " << y;
            // The right half must match the right view row for row.
            ASSERT_TRUE(std::equal(row + kWidth, row + 2 * kWidth, right[i].data() + y * kWidth))
                << "frame " << i << " row " << y;
        }
    }
}

} // namespace

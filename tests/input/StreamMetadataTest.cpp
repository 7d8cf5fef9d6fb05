/*
 * Checks that readStreamMetadata describes a video track by its MP4 boxes when the track has them,
 * and otherwise by the stream side data the demuxer attached. Both an MP4 fixture and a Matroska
 * file made with libx264 are opened, and side data that disagrees with every MP4 box is added to
 * each stream. The MP4 must then report its box values: rotated matrix, Dolby Vision compatibility
 * 1, rectilinear projection, over-under packing. The Matroska file, having no such boxes, must
 * report the side data: a 180° matrix, compatibility 4, equirectangular, side by side. Dolby
 * Vision records are checked by parsing them with DolbyVisionConfiguration.
 */
#include "input/StreamMetadata.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/dovi_meta.h>
#include <libavutil/spherical.h>
#include <libavutil/stereo3d.h>
}

#include "input/DolbyVisionConfiguration.h"
#include "input/VideoStreamDecoder.h"
#include "tests/input/ContainerFixtures.h"
#include "tests/support/Mp4BoxEditor.h"

using namespace containerfixtures;
namespace fs = std::filesystem;

namespace {

// Side data that disagrees with every box of the MP4 below, set on the opened stream as a
// demuxer would set it.
void addDisagreeingSideData(AVStream& stream) {
    AVCodecParameters& parameters = *stream.codecpar;
    // Appends one zeroed entry of the given type and size to the stream's coded side data and
    // returns its payload.
    auto add = [&](AVPacketSideDataType type, size_t size) {
        AVPacketSideData* entry =
            av_packet_side_data_new(&parameters.coded_side_data, &parameters.nb_coded_side_data, type, size, 0);
        // av_packet_side_data_new returns null when it cannot allocate, which is turned into
        // bad_alloc here.
        if (!entry) throw std::bad_alloc();
        std::memset(entry->data, 0, size);
        return entry->data;
    };
    // A 180° rotation, which the side-data case expects to read back as the matrix {-1, 0, 0, -1,
    // 0, 0}.
    av_display_rotation_set(reinterpret_cast<int32_t*>(add(AV_PKT_DATA_DISPLAYMATRIX, 9 * sizeof(int32_t))), 180);
    auto* dovi = reinterpret_cast<AVDOVIDecoderConfigurationRecord*>(
        add(AV_PKT_DATA_DOVI_CONF, sizeof(AVDOVIDecoderConfigurationRecord)));
    dovi->dv_version_major = 1;
    // Profile 8 matches the box in the MP4, but compatibility ID 4 differs from its 1, so the
    // source of the record shows.
    dovi->dv_profile = 8;
    dovi->dv_level = 6;
    dovi->bl_present_flag = 1;
    dovi->dv_bl_signal_compatibility_id = 4;
    reinterpret_cast<AVStereo3D*>(add(AV_PKT_DATA_STEREO3D, sizeof(AVStereo3D)))->type = AV_STEREO3D_SIDEBYSIDE;
    reinterpret_cast<AVSphericalMapping*>(add(AV_PKT_DATA_SPHERICAL, sizeof(AVSphericalMapping)))->projection =
        AV_SPHERICAL_EQUIRECTANGULAR;
}

// The side data is added to the opened stream before the metadata is read, as a demuxer would have
// added it.
StreamMetadata metadataWithSideData(const fs::path& path) {
    VideoStreamDecoder decoder(path.string());
    addDisagreeingSideData(*decoder.stream());
    return readStreamMetadata(path.string(), *decoder.format(), *decoder.stream());
}

} // namespace

TEST(StreamMetadata, ATrackWithBoxesIsDescribedByThemAndOtherContainersBySideData) {
    // 1.0 in the 16.16 fixed point of MP4 matrix entries; the last entry is 1.0 in the 2.30 format
    // used for that column.
    constexpr int32_t kOne = 0x10000;
    const fs::path boxed = folder() / "metadata-boxes.mp4";
    // The matrix is a 90° rotation with a shift by the frame height, read back as {0, 1, -1, 0,
    // kHeight, 0}.
    mp4edit::Mp4BoxEditor(h264FrameIndex())
        .setTrackMatrix({0, kOne, 0, -kOne, 0, 0, kHeight * kOne, 0, 0x40000000})
        .addToVideoSampleEntry(mp4edit::dolbyVisionConfiguration("dvcC", 8, 6, 1))
        .addToVideoSampleEntry(mp4edit::videoExtendedUsage(std::nullopt, "rect", "over"))
        .write(boxed);
    const fs::path matroska = make("metadata-no-boxes.mkv", {"-f", "lavfi", "-i", "color=c=gray:s=64x48:r=25:d=0.08",
                                                             "-c:v", "libx264", "-qp", "10"});
    struct Case {
        fs::path path;
        AffineTransform displayMatrix;
        uint8_t dolbyVisionCompatibility;
        Projection projection;
        FramePacking packing;
    };
    const std::vector<Case> cases{
        {boxed, {0, 1, -1, 0, kHeight, 0}, 1, Projection::rectilinear, FramePacking::overUnder},
        {matroska, {-1, 0, 0, -1, 0, 0}, 4, Projection::equirectangular, FramePacking::sideBySide},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.filename().string());
        const StreamMetadata metadata = metadataWithSideData(c.path);
        EXPECT_EQ(metadata.displayMatrix, c.displayMatrix);
        DolbyVisionConfiguration dolbyVision;
        // Every record is parsed, so the expectations below hold for whichever record the metadata
        // supplies.
        for (const auto& record : metadata.dolbyVisionRecords) dolbyVision.parseConfigurationRecord(record);
        EXPECT_TRUE(dolbyVision.isDolbyVision);
        EXPECT_EQ(dolbyVision.profile, 8);
        EXPECT_EQ(dolbyVision.compatibilityId, c.dolbyVisionCompatibility);
        EXPECT_EQ(metadata.projection, c.projection);
        EXPECT_EQ(metadata.framePacking, c.packing);
        // Neither file carries multi-view stereo, from boxes or from side data.
        EXPECT_FALSE(metadata.multiViewStereo);
        EXPECT_GT(metadata.duration.timescale, 0);
    }
}

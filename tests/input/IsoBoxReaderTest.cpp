/*
 * Builds ISO base media boxes byte by byte with the mp4edit helpers and checks the box reader on
 * them. It covers walking sibling and nested boxes, 64-bit sizes, refusing sizes that overrun
 * their parent, and bounds-checked reads. It then checks what parseMovieBox pulls from a movie
 * box: the movie duration, video tracks only, and each track's matrix with per-sample-entry
 * layered HEVC, stereo, projection, packing and Dolby Vision data. readContainerMetadata is then
 * tried on whole files.
 */
#include "input/IsoBoxReader.h"

#include <gtest/gtest.h>

#include "input/ContainerMetadata.h"
#include "tests/support/Mp4BoxEditor.h"
#include "tests/support/TestSupport.h"

using mp4edit::box;
using mp4edit::Bytes;
using mp4edit::concat;
using mp4edit::fullBox;
using mp4edit::u32;

namespace {

Bytes zeros(size_t count) { return Bytes(count, 0); }

// hdlr payload: a zero pre-defined word, the handler type, 12 reserved bytes and an empty,
// zero-terminated name.
Bytes handler(const char* type) {
    return fullBox("hdlr", 0, 0, concat({u32(0), mp4edit::fourCCBytes(type), zeros(12), Bytes{0}}));
}

Bytes trackHeader(uint32_t trackId, const std::array<int32_t, 9>& matrix) {
    Bytes m;
    for (const int32_t v : matrix) {
        const Bytes word = u32(static_cast<uint32_t>(v));
        m.insert(m.end(), word.begin(), word.end());
    }
    // Version 0 tkhd with flags 3. It holds 8 bytes of creation and modification times, the track
    // ID, 4 reserved bytes and duration 100. Then come 16 bytes of reserved, layer, group and
    // volume fields, the 36-byte matrix, and zero width and height.
    return fullBox("tkhd", 0, 3, concat({zeros(8), u32(trackId), zeros(4), u32(100), zeros(16), m, zeros(8)}));
}

Bytes visualEntry(const char* format, const std::vector<Bytes>& children) {
    // 78 zero bytes fill the fixed fields of a visual sample entry, so child boxes start where a
    // reader looks for them.
    Bytes payload = zeros(78);
    for (const Bytes& child : children) payload.insert(payload.end(), child.begin(), child.end());
    return box(format, payload);
}

Bytes track(uint32_t trackId, const char* handlerType, const std::array<int32_t, 9>& matrix, const std::vector<Bytes>& entries) {
    // The stsd payload starts with the entry count; fullBox adds the version and flags in front of
    // it.
    Bytes stsdPayload = u32(static_cast<uint32_t>(entries.size()));
    for (const Bytes& entry : entries) stsdPayload.insert(stsdPayload.end(), entry.begin(), entry.end());
    const Bytes stbl = box("stbl", fullBox("stsd", 0, 0, stsdPayload));
    // There is no mdhd and no other sample table: trak holds just tkhd and mdia, which holds hdlr
    // and minf > stbl > stsd.
    const Bytes mdia = box("mdia", concat({handler(handlerType), box("minf", stbl)}));
    return box("trak", concat({trackHeader(trackId, matrix), mdia}));
}

// 0x10000 is 1.0 in 16.16 fixed point, and 0x40000000 is 1.0 in the 2.30 format of the matrix's
// last column.
constexpr std::array<int32_t, 9> kIdentity{0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x40000000};

} // namespace

TEST(IsoBoxReader, WalksNestedBoxesAndLargeSizes) {
    // A box with a 64-bit size, a nested box, then a zero word that some writers end lists with.
    const Bytes large = concat({u32(1), mp4edit::fourCCBytes("free"), u32(0), u32(16 + 3), Bytes{7, 8, 9}});
    const Bytes bytes = concat({box("abcd", box("inne", Bytes{1, 2})), large, u32(0), u32(0)});
    const auto boxes = childBoxes(bytes);
    // Only two boxes: the trailing zero words yield none.
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].type, fourCC("abcd"));
    EXPECT_EQ(boxes[1].type, fourCC("free"));
    EXPECT_EQ(Bytes(boxes[1].payload.begin(), boxes[1].payload.end()), (Bytes{7, 8, 9}));
    const auto inner = findPath(bytes, {fourCC("abcd"), fourCC("inne")});
    ASSERT_TRUE(inner);
    EXPECT_EQ(Bytes(inner->payload.begin(), inner->payload.end()), (Bytes{1, 2}));
    // A missing last step gives an empty result rather than an error.
    EXPECT_FALSE(findPath(bytes, {fourCC("abcd"), fourCC("none")}));
}

TEST(IsoBoxReader, RefusesBoxesThatClaimMoreThanTheirParentHolds) {
    const std::vector<Bytes> broken{
        concat({u32(64), mp4edit::fourCCBytes("free"), zeros(8)}),               // past the end
        concat({u32(4), mp4edit::fourCCBytes("free"), zeros(8)}),                // smaller than its header
        concat({u32(1), mp4edit::fourCCBytes("free"), u32(0xffffffff), u32(0)}),  // huge 64-bit size
        concat({u32(1), mp4edit::fourCCBytes("free"), u32(0)}),                  // 64-bit size cut off
    };
    // Each case fails: 64 bytes claimed in 16, size 4 below the 8-byte header, a 64-bit size of
    // 0xffffffff00000000, and only 4 of the 8 size bytes present.
    for (const Bytes& bytes : broken) EXPECT_THROW(childBoxes(bytes), IsoBoxError);

    const Bytes three{1, 2, 3};
    IsoByteReader reader(three);
    // Big-endian: bytes 1, 2 read as 0x0102.
    EXPECT_EQ(reader.u16(), 0x0102);
    EXPECT_THROW(reader.u16(), IsoBoxError);
    // The refused u16 did not move the position, so the last byte is still there to read.
    EXPECT_EQ(reader.u8(), 3);
}

TEST(IsoBoxReader, ParsesTheMovieTheVideoTracksAndTheirSampleDescriptions) {
    // Version 1 mvhd: 16 bytes of 64-bit times, timescale 600, then a 64-bit duration given as
    // words 1 and 7, hence (1 << 32) + 7.
    const Bytes mvhdV1 = fullBox("mvhd", 1, 0, concat({zeros(16), u32(600), u32(1), u32(7), zeros(80)}));
    // The stri payload 0x03 sets both eye bits, read below as left and right eye views.
    const Bytes eyes = box("eyes", fullBox("stri", 0, 0, Bytes{0x03}));
    const Bytes vexu = box("vexu", concat({eyes, box("proj", fullBox("prji", 0, 0, mp4edit::fourCCBytes("hequ"))),
                                           box("pack", fullBox("pkin", 0, 0, mp4edit::fourCCBytes("side")))}));
    // a = 0, b = 1.0, c = -1.0, d = 0 and tx = 1080 in 16.16: a quarter turn with a shift of 1080
    // pixels.
    const std::array<int32_t, 9> turned{0, 0x10000, 0, -0x10000, 0, 0, 1080 * 0x10000, 0, 0x40000000};
    // The movie box payload, without its own header, as parseMovieBox takes it.
    const Bytes moov = concat({
        mvhdV1,
        track(1, "soun", kIdentity, {box("mp4a", zeros(28))}),
        track(2, "vide", turned,
              {visualEntry("hvc1", {box("hvcC", zeros(23)), box("lhvC", zeros(6)), vexu,
                                    box("dvcC", Bytes{1, 0, 0x10, 0x35, 0x40})}),
               visualEntry("dvh1", {box("dvvC", Bytes{1, 0, 0x0a, 0x21, 0x00})})}),
    });
    const ContainerMetadata metadata = parseMovieBox(moov);
    ASSERT_TRUE(metadata.movieDuration);
    EXPECT_EQ(metadata.movieDuration->timescale, 600);
    EXPECT_EQ(metadata.movieDuration->value, (int64_t(1) << 32) + 7);
    // The sound track is dropped, so only track 2 remains and track(1) is null.
    ASSERT_EQ(metadata.tracks.size(), 1u);
    EXPECT_EQ(metadata.track(1), nullptr);
    const VideoTrackBoxes* video = metadata.track(2);
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(video->matrix.b(), 1.0);
    EXPECT_EQ(video->matrix.c(), -1.0);
    EXPECT_EQ(video->matrix.tx(), 1080.0);
    ASSERT_EQ(video->sampleEntries.size(), 2u);
    const VisualSampleEntryInfo& first = video->sampleEntries[0];
    EXPECT_EQ(first.format, fourCC("hvc1"));
    EXPECT_TRUE(first.hasLayeredHevcConfiguration);
    EXPECT_TRUE(first.hasLeftEyeView);
    EXPECT_TRUE(first.hasRightEyeView);
    EXPECT_EQ(first.projectionKind, fourCC("hequ"));
    EXPECT_EQ(first.viewPackingKind, fourCC("side"));
    // The dvcC payload is kept byte for byte.
    EXPECT_EQ(first.dvcC, (Bytes{1, 0, 0x10, 0x35, 0x40}));
    EXPECT_FALSE(first.dvvC);
    const VisualSampleEntryInfo& second = video->sampleEntries[1];
    EXPECT_EQ(second.dvvC, (Bytes{1, 0, 0x0a, 0x21, 0x00}));
    EXPECT_FALSE(second.hasLayeredHevcConfiguration);
    EXPECT_FALSE(second.projectionKind);

    // Version 0: 8 bytes of 32-bit times, timescale 90000, then a 32-bit duration of 108000.
    const Bytes mvhdV0 = fullBox("mvhd", 0, 0, concat({zeros(8), u32(90000), u32(108000), zeros(80)}));
    EXPECT_EQ(parseMovieBox(mvhdV0).movieDuration->value, 108000);

    // A sample description whose child box overruns it is refused, not read past.
    const Bytes brokenEntry = visualEntry("avc1", {concat({u32(200), mp4edit::fourCCBytes("dvcC"), zeros(4)})});
    EXPECT_THROW(parseMovieBox(track(3, "vide", kIdentity, {brokenEntry})), IsoBoxError);
}

TEST(IsoBoxReader, ReadsOnlyFilesThatLookLikeIsoMediaFiles) {
    testsupport::TempDir temp;
    const auto text = temp / "text.mp4";
    testsupport::writeFile(text, "plain text that is long enough to hold a header");
    // Text without a box structure gives an empty result rather than an error; a missing file does
    // the same.
    EXPECT_FALSE(readContainerMetadata(text.string()));
    EXPECT_FALSE(readContainerMetadata((temp / "missing.mp4").string()));

    const Bytes moov = box("moov", fullBox("mvhd", 0, 0, concat({zeros(8), u32(1000), u32(5000), zeros(80)})));
    // The moov sits after mdat, so the reader must skip mdat's payload to find it.
    const Bytes file = concat({box("ftyp", mp4edit::fourCCBytes("isom")), box("mdat", zeros(10)), moov});
    const auto good = temp / "good.mp4";
    testsupport::writeFile(good, std::string(file.begin(), file.end()));
    const auto metadata = readContainerMetadata(good.string());
    ASSERT_TRUE(metadata);
    EXPECT_EQ(metadata->movieDuration->value, 5000);

    // A movie box cut off by the end of the file.
    const auto cut = temp / "cut.mp4";
    testsupport::writeFile(cut, std::string(file.begin(), file.end() - 20));
    // A cut-off moov throws, where a file without box structure gave an empty result.
    EXPECT_THROW(readContainerMetadata(cut.string()), IsoBoxError);
}

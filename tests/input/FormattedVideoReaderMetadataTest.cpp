/*
 * Checks what the container reader takes from a file's metadata. It reads the track display
 * matrix, which turns frames upright and swaps width and height for quarter turns, or makes
 * opening fail. It reads the transfer tag and the Dolby Vision boxes that set the reported
 * transfer, and the projection and frame-packing layout. It also checks the order of the opening
 * log lines. Fixtures come from ffmpeg through make, or are copies of a fixture with boxes edited
 * by Mp4BoxEditor; each is opened and its attributes, log lines, planes or exact VQError text are
 * compared.
 */
#include <algorithm>
#include <array>
#include <optional>

#include <gtest/gtest.h>

#include "base/VQError.h"
#include "input/FormattedVideoReader.h"
#include "tests/input/ContainerFixtures.h"
#include "tests/support/Mp4BoxEditor.h"
#include "tests/support/MvhevcFixtures.h"
#include "tests/input/ReaderFixtures.h"
#include "tests/support/TestSupport.h"

using namespace containerfixtures;
using readerfixtures::device;
using readerfixtures::library;
using readerfixtures::LogCapture;
namespace fs = std::filesystem;

namespace {

std::unique_ptr<PlaneReader> open(const fs::path& path) { return openPlaneReader(path); }

// Returns the what() text of the VQError that opening throws, or "(opened)" when opening succeeds;
// the reader is dropped at once, so only opening is exercised, and any other exception type
// escapes and fails the test.
std::string openFailure(const fs::path& path) {
    try {
        open(path);
    } catch (const VQError& error) {
        return error.what();
    }
    return "(opened)";
}

// True only when some captured line has exactly this level and exactly this text; the same text at
// another level, or a longer line, does not count.
bool hasLine(const LogCapture& log, LogLevel level, const std::string& line) {
    const auto lines = log.lines();
    return std::find(lines.begin(), lines.end(), std::pair{level, line}) != lines.end();
}

// Matrix entries a, b, c, d, tx and ty are 16.16 fixed point, so kOne is 1.0; the last entry w is
// 2.30 fixed point, in which 0x40000000 is 1.0.
constexpr int32_t kOne = 0x10000;
constexpr int32_t kW = 0x40000000;

// Builds the nine entries in the track header's order (a, b, u, c, d, v, tx, ty, w) from whole
// numbers with u and v zero; matrix(0, 1, -1, 0, kHeight, 0) gives b = 0x10000, c = -0x10000 and
// tx = 48 * 0x10000.
std::array<int32_t, 9> matrix(int a, int b, int c, int d, int tx, int ty) {
    return {a * kOne, b * kOne, 0, c * kOne, d * kOne, 0, tx * kOne, ty * kOne, kW};
}

// Luma planes (one byte per sample) of the raw fixture, frame after frame.
std::vector<std::vector<uint8_t>> rawLumaFrames() {
    const std::string bytes = testsupport::readFile(texturedRaw8());
    // Frames are 8-bit 4:2:0: a luma plane of 64 × 48 = 3072 bytes and two quarter-size chroma
    // planes, so each frame takes 3072 * 3 / 2 = 4608 bytes.
    const size_t lumaBytes = size_t(kWidth) * kHeight;
    const size_t frameBytes = lumaBytes * 3 / 2;
    std::vector<std::vector<uint8_t>> frames;
    // Keeps only the first lumaBytes of each frame; a trailing piece shorter than a whole frame is
    // dropped.
    for (size_t offset = 0; offset + frameBytes <= bytes.size(); offset += frameBytes) {
        frames.emplace_back(bytes.begin() + offset, bytes.begin() + offset + lumaBytes);
    }
    return frames;
}

// The 8-bit samples that a plane of 10-bit high-bit words came from.
std::vector<uint8_t> samplesOf(const PlaneView& plane) {
    std::vector<uint8_t> samples;
    for (uint64_t y = 0; y < plane.height; ++y) {
        // Rows are rowPitch bytes apart, which may exceed width words, so each row is located by
        // byte offset and only then read as 16-bit words.
        const auto* row = reinterpret_cast<const uint16_t*>(static_cast<const char*>(plane.data) + y * plane.rowPitch);
        for (uint64_t x = 0; x < plane.width; ++x) {
            EXPECT_EQ(row[x] & 0xff, 0) << "an 8-bit sample scaled up exactly has no low bits";
            // The 8-bit sample is the top byte of the word: 200 arrives as 0xC800, and 0xC800 >> 8
            // gives 200 back.
            samples.push_back(static_cast<uint8_t>(row[x] >> 8));
        }
    }
    return samples;
}

// The upright frame: source (x, y) of a width × height frame turned clockwise.
std::vector<uint8_t> turned(const std::vector<uint8_t>& source, int degrees) {
    std::vector<uint8_t> out(source.size());
    const int w = kWidth, h = kHeight;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const uint8_t v = source[size_t(y) * w + x];
            switch (degrees) {
            case 0: out[size_t(y) * w + x] = v; break;
            // A clockwise quarter turn sends source column x to output row x and source row y to
            // output column h - 1 - y; with w = 64 and h = 48, source (0, 0) lands at index 47,
            // the top-right corner of the 48-wide upright frame.
            case 90: out[size_t(x) * h + (h - 1 - y)] = v; break;
            case 180: out[size_t(h - 1 - y) * w + (w - 1 - x)] = v; break;
            // A degrees value outside the four cases writes nothing and leaves the output zero.
            case 270: out[size_t(w - 1 - x) * h + y] = v; break;
            }
        }
    }
    return out;
}

// Copies the lossless 8-bit fixture with only its track matrix replaced, so every rotation case
// decodes the same frames as the raw fixture.
fs::path withMatrix(const std::string& name, const std::array<int32_t, 9>& m) {
    const fs::path path = folder() / name;
    mp4edit::Mp4BoxEditor(texturedLossless8()).setTrackMatrix(m).write(path);
    return path;
}

// Writes a copy of source with each box added to the video sample entry in the given order; the
// Dolby Vision case with two configurations expects the second one to decide.
fs::path withSampleEntryBoxes(const fs::path& source, const std::string& name, const std::vector<mp4edit::Bytes>& boxes) {
    const fs::path path = folder() / name;
    mp4edit::Mp4BoxEditor editor(source);
    for (const auto& b : boxes) editor.addToVideoSampleEntry(b);
    editor.write(path);
    return path;
}

} // namespace

// Pairs of cases share a, b, c and d but differ in tx and ty, so the translation must play no part
// in choosing the turn; quarter turns must report swapped dimensions, every frame must come out
// turned, and the reader must then end.
TEST(FormattedVideoReaderRotation, TurnsFramesUprightForTheFourRotationsWhateverTheTranslation) {
    struct Case {
        std::array<int32_t, 9> m;
        int degrees;
    };
    const std::vector<Case> cases{
        {matrix(1, 0, 0, 1, 0, 0), 0},        {matrix(1, 0, 0, 1, 5, 7), 0},
        {matrix(0, 1, -1, 0, kHeight, 0), 90}, {matrix(0, 1, -1, 0, 0, 0), 90},
        {matrix(-1, 0, 0, -1, kWidth, kHeight), 180}, {matrix(0, -1, 1, 0, 0, kWidth), 270},
        {matrix(0, -1, 1, 0, 0, 0), 270},
    };
    const auto rawFrames = rawLumaFrames();
    // Checking for all ten frames keeps a reader that stops early from passing on a shorter
    // comparison.
    ASSERT_EQ(rawFrames.size(), 10u);
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE("case " + std::to_string(index) + ", " + std::to_string(c.degrees) + " degrees");
        // index++ gives each case its own file, so no case can read another case's edited copy.
        auto reader = open(withMatrix("rotated" + std::to_string(index++) + ".mp4", c.m));
        const bool quarter = c.degrees == 90 || c.degrees == 270;
        EXPECT_EQ(reader->videoAttributes->width, quarter ? kHeight : kWidth);
        EXPECT_EQ(reader->videoAttributes->height, quarter ? kWidth : kHeight);
        for (const auto& raw : rawFrames) {
            const auto plane = reader->nextPixelBuffer();
            ASSERT_TRUE(plane);
            ASSERT_EQ(samplesOf(*plane), turned(raw, c.degrees));
        }
        EXPECT_FALSE(reader->nextPixelBuffer());
    }
}

// The rotation is set only through ffmpeg's rotate tag, and ffmpeg's own upright decode is the
// reference, so the turning direction is checked against ffmpeg rather than against turned().
TEST(FormattedVideoReaderRotation, AgreesWithFfmpegOnWhichWayARotationTurns) {
    const fs::path rotated = make("rotate-tag.mp4", {"-i", texturedLossless8().string(), "-c", "copy",
                                                     "-metadata:s:v:0", "rotate=90"});
    // ffmpeg turns the frames upright itself when it decodes a file with a display matrix.
    const fs::path upright = make("rotate-tag-upright.yuv", {"-i", rotated.string(), "-f", "rawvideo", "-pix_fmt",
                                                             "yuv420p"});
    const std::string yuv = testsupport::readFile(upright);
    std::string lumaOnly;
    const size_t lumaBytes = size_t(kWidth) * kHeight;
    // The upright frames are 48 × 64, the same area as 64 × 48, so the luma size and the 4:2:0
    // frame step still apply.
    for (size_t offset = 0; offset + lumaBytes * 3 / 2 <= yuv.size(); offset += lumaBytes * 3 / 2) {
        lumaOnly += yuv.substr(offset, lumaBytes);
    }
    auto reader = open(rotated);
    // The width changes only if the tag was taken up as a quarter turn.
    EXPECT_NE(reader->videoAttributes->width, kWidth);
    std::string delivered;
    while (const auto plane = reader->nextPixelBuffer()) {
        for (const uint8_t v : samplesOf(*plane)) delivered.push_back(static_cast<char>(v));
    }
    EXPECT_EQ(delivered.size(), 10 * lumaBytes);
    EXPECT_EQ(delivered, lumaOnly);
}

// The log gives tx in whole pixels (kHeight, 48) and the swapped resolution, and the later
// resolution line also gives the upright 48x64.
TEST(FormattedVideoReaderRotation, LogsTheRotationAndKeepsTheUprightTransform) {
    LogCapture log;
    auto reader = open(withMatrix("rotated-log.mp4", matrix(0, 1, -1, 0, kHeight, 0)));
    EXPECT_TRUE(hasLine(log, LogLevel::Info,
                        "Rotate by 90 clockwise. Transform: (a: 0, b: 1, c: -1, d: 0, tx: 48, ty: 0). "
                        "Adjusted resolution: 48x64"));
    EXPECT_TRUE(hasLine(log, LogLevel::Info, "Resolution: 48x64"));
    // The expected transform is not the file's matrix: b and c have opposite signs and the
    // translation is (0, 64) instead of (48, 0).
    EXPECT_EQ(reader->orientationTransform, (AffineTransform{0, -1, 1, 0, 0, 64}));
}

TEST(FormattedVideoReaderRotation, RejectsMirrorsScalesAndOtherAngles) {
    struct Case {
        std::array<int32_t, 9> m;
        std::string description;
    };
    // The cases are a mirror, a scale by two and a 45-degree turn whose entries are 46341 / 65536,
    // printed to ten places as 0.7071075439.
    const std::vector<Case> cases{
        {matrix(-1, 0, 0, 1, kWidth, 0), "(a: -1, b: 0, c: 0, d: 1, tx: 64, ty: 0)"},
        {matrix(2, 0, 0, 2, 0, 0), "(a: 2, b: 0, c: 0, d: 2, tx: 0, ty: 0)"},
        {{46341, 46341, 0, -46341, 46341, 0, 0, 0, kW},
         "(a: 0.7071075439, b: 0.7071075439, c: -0.7071075439, d: 0.7071075439, tx: 0, ty: 0)"},
    };
    int index = 0;
    for (const Case& c : cases) {
        LogCapture log;
        const fs::path path = withMatrix("unsupported" + std::to_string(index++) + ".mp4", c.m);
        EXPECT_EQ(openFailure(path), "Rotation " + c.description + " not supported");
        const auto lines = log.lines();
        const bool logged = std::any_of(lines.begin(), lines.end(), [](const auto& line) {
            // rfind(prefix, 0) == 0 holds only when the line starts with the prefix; the rest of
            // the error line is not checked.
            return line.first == LogLevel::Error && line.second.rfind("Unsupported rotation. Transform: (a: ", 0) == 0;
        });
        EXPECT_TRUE(logged);
    }
}

// The untagged stream falls back to BT709 with an error log line; smpte170m reports the same value
// as bt709, both BT.2020 depths report one value, and gamma22 and linear make opening fail with
// their names in the message.
TEST(FormattedVideoReaderColor, MapsTheStreamsTransferCharacteristics) {
    struct Case {
        std::string tag;  // ffmpeg's name; empty: no colour description
        std::optional<TransferCharacteristics> expected;
        std::string failure;
    };
    const std::vector<Case> cases{
        {"", TransferCharacteristics::BT709, ""},
        {"bt709", TransferCharacteristics::BT709, ""},
        {"smpte170m", TransferCharacteristics::BT709, ""},
        {"smpte2084", TransferCharacteristics::PQ, ""},
        {"arib-std-b67", TransferCharacteristics::HLG, ""},
        {"bt2020-10", TransferCharacteristics::ITU_R_2020, ""},
        {"bt2020-12", TransferCharacteristics::ITU_R_2020, ""},
        {"iec61966-2-1", TransferCharacteristics::sRGB, ""},
        {"smpte428", TransferCharacteristics::SMPTE_428, ""},
        {"smpte240m", TransferCharacteristics::SMPTE_240M, ""},
        {"gamma22", std::nullopt, "Transfer characteristics, UseGamma, not supported"},
        {"linear", std::nullopt, "Transfer characteristics, Linear, not supported"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        // Two frames (0.08 s at 25 fps) of flat grey; only the stream's transfer tag matters here.
        std::vector<std::string> arguments{"-f", "lavfi", "-i", "color=c=gray:s=64x48:r=25:d=0.08", "-c:v", "libx264",
                                           "-qp", "10"};
        if (!c.tag.empty()) {
            arguments.insert(arguments.end(), {"-color_trc", c.tag});
        }
        // The file name carries the tag, or none, so each case writes its own file.
        const fs::path path = make("trc-" + (c.tag.empty() ? std::string("none") : c.tag) + ".mp4", arguments);
        LogCapture log;
        if (c.expected) {
            auto reader = open(path);
            EXPECT_EQ(reader->videoAttributes->transferCharacteristics, c.expected);
            // The fallback line must appear for the untagged clip and must not appear for any
            // tagged one.
            EXPECT_EQ(hasLine(log, LogLevel::Error, "Transfer characteristics metadata not found. Setting it to ITU_R_709_2"),
                      c.tag.empty());
            EXPECT_TRUE(hasLine(log, LogLevel::Info,
                                "Transfer characteristics: " + std::string(rawValue(*c.expected))));
            EXPECT_FALSE(reader->videoAttributes->dolbyVisionConfig->isDolbyVision);
        } else {
            EXPECT_EQ(openFailure(path), c.failure);
        }
    }
}

TEST(FormattedVideoReaderColor, AcceptsDolbyVisionProfilesThatDecodeAsOrdinaryLuma) {
    struct Case {
        std::string name;
        std::vector<mp4edit::Bytes> boxes;
        std::optional<TransferCharacteristics> expected;
        std::string failure;
        std::string logLine;
    };
    // Common tail of the message for every refused profile other than 5.
    const std::string others = " not supported. Only profile 5, profile 8.1, profile 8.4, and profile 20 are supported";
    // dolbyVisionConfiguration takes a box type, the profile, the level and the number logged
    // after the profile's dot, so (8, 6, 1) logs Profile=8.1, Level=6; with two boxes the logged
    // 8.4 and HLG show the second box decides.
    const std::vector<Case> cases{
        {"dv81", {mp4edit::dolbyVisionConfiguration("dvcC", 8, 6, 1)}, TransferCharacteristics::PQ, "",
         "Dolby Vision: Version=1.0, Profile=8.1, Level=6"},
        {"dv84", {mp4edit::dolbyVisionConfiguration("dvcC", 8, 33, 4)}, TransferCharacteristics::HLG, "",
         "Dolby Vision: Version=1.0, Profile=8.4, Level=33"},
        {"dv20", {mp4edit::dolbyVisionConfiguration("dvvC", 20, 4, 0)}, TransferCharacteristics::PQ, "",
         "Dolby Vision: Version=1.0, Profile=20.0, Level=4"},
        {"dv81-then-84", {mp4edit::dolbyVisionConfiguration("dvcC", 8, 6, 1), mp4edit::dolbyVisionConfiguration("dvvC", 8, 6, 4)}, TransferCharacteristics::HLG, "",
         "Dolby Vision: Version=1.0, Profile=8.4, Level=6"},
        {"dv76", {mp4edit::dolbyVisionConfiguration("dvcC", 7, 6, 6)}, std::nullopt, "Dolby Vision profile 7.6" + others,
         "Dolby Vision: Version=1.0, Profile=7.6, Level=6"},
        {"dv82", {mp4edit::dolbyVisionConfiguration("dvcC", 8, 6, 2)}, std::nullopt, "Dolby Vision profile 8.2" + others, ""},
        {"dv5", {mp4edit::dolbyVisionConfiguration("dvcC", 5, 4, 0)}, std::nullopt, "", "Dolby Vision: Version=1.0, Profile=5.0, Level=4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts from the untagged H.264 fixture, so a transfer other than BT709 can
        // only come from the added box.
        const fs::path path = withSampleEntryBoxes(h264FrameIndex(), c.name + ".mp4", c.boxes);
        LogCapture log;
        if (c.expected) {
            auto reader = open(path);
            EXPECT_EQ(reader->videoAttributes->transferCharacteristics, c.expected);
            EXPECT_TRUE(reader->videoAttributes->dolbyVisionConfig->isDolbyVision);
            // The stream itself has no colour description; the profile decides.
            EXPECT_TRUE(hasLine(log, LogLevel::Error, "Transfer characteristics metadata not found. Setting it to ITU_R_709_2"));
        } else if (!c.failure.empty()) {
            EXPECT_EQ(openFailure(path), c.failure);
        } else {
            // Profile 5 is logged but refused with the file's path in the message, so its text is
            // built here instead of stored in the case.
            EXPECT_EQ(openFailure(path), "Dolby Vision profile 5 in " + path.string() +
                                             " is not supported by this build: its pictures cannot be reshaped");
        }
        // An empty logLine skips the log check, as for the 8.2 case.
        if (!c.logLine.empty()) {
            EXPECT_TRUE(hasLine(log, LogLevel::Error, c.logLine)) << c.logLine;
        }
    }
}

// Each case adds one vexu box built from an eye count, a projection and a packing, where null or
// nullopt leaves that part out; a fisheye projection is expected to be reported as none.
TEST(FormattedVideoReaderStereo, ReadsProjectionAndViewPackingAndRejectsLayoutsItCannotServe) {
    using mp4edit::videoExtendedUsage;
    struct Case {
        std::string name;
        mp4edit::Bytes vexu;
        std::optional<Projection> projection;
        std::optional<FramePacking> packing;
        std::string failure;
    };
    const std::vector<Case> cases{
        // Neither eyes, projection nor packing declared (FFmpeg refuses an empty vexu).
        {"plain", videoExtendedUsage(uint8_t{0}, nullptr, nullptr), std::nullopt, std::nullopt, ""},
        // Two eyes without a layered configuration: not a multi-view stream.
        {"eyes", videoExtendedUsage(uint8_t{3}, nullptr, nullptr), std::nullopt, std::nullopt, ""},
        {"rect", videoExtendedUsage(std::nullopt, "rect", nullptr), Projection::rectilinear, std::nullopt, ""},
        {"fisheye", videoExtendedUsage(std::nullopt, "fish", nullptr), std::nullopt, std::nullopt, ""},
        {"equi-over", videoExtendedUsage(std::nullopt, "equi", "over"), Projection::equirectangular,
         FramePacking::overUnder, ""},
        {"hequ-side", videoExtendedUsage(std::nullopt, "hequ", "side"), Projection::half_equirectangular,
         FramePacking::sideBySide, ""},
        {"side", videoExtendedUsage(std::nullopt, nullptr, "side"), std::nullopt, FramePacking::sideBySide, ""},
        {"equi-side", videoExtendedUsage(std::nullopt, "equi", "side"), std::nullopt, std::nullopt,
         "Side By Side frame-packing is not supported with Equirectangular projection."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = withSampleEntryBoxes(h264FrameIndex(), "layout-" + c.name + ".mp4", {c.vexu});
        if (!c.failure.empty()) {
            EXPECT_EQ(openFailure(path), c.failure);
            continue;
        }
        auto reader = open(path);
        // No fixture here has a second layer, so even two declared eyes must leave stereo false.
        EXPECT_FALSE(reader->videoAttributes->stereo);
        EXPECT_EQ(reader->videoAttributes->projection, c.projection);
        EXPECT_EQ(reader->videoAttributes->framepacking, c.packing);
        // Decoding one plane shows the added box left the stream readable, which opening alone
        // would not.
        EXPECT_TRUE(reader->nextPixelBuffer());
    }
}

// Adds a side-by-side packing to the two-view HEVC reference; multi-view and frame-packing
// together must make opening fail with this exact message.
TEST(FormattedVideoReaderStereo, AMultiViewStreamThatAlsoDeclaresAFramePackingIsRefused) {
    const fs::path packed = withSampleEntryBoxes(mvhevcfixtures::reference(), "mvhevc-packed.mov",
                                                 {mp4edit::videoExtendedUsage(uint8_t{3}, nullptr, "side")});
    EXPECT_EQ(openFailure(packed), "MV-HEVC stream detected with frame-packing stereo layout");
}

// Matroska carries no vexu box; its stereo_mode tag reaches the reader through the demuxer, and
// mono gives no packing.
TEST(FormattedVideoReaderStereo, OtherContainersDeclareTheirLayoutThroughTheDemuxer) {
    struct Case {
        std::string mode;
        std::optional<FramePacking> packing;
    };
    for (const Case& c : {Case{"left_right", FramePacking::sideBySide}, Case{"top_bottom", FramePacking::overUnder},
                          Case{"mono", std::nullopt}}) {
        SCOPED_TRACE(c.mode);
        const fs::path path = make("stereo-" + c.mode + ".mkv",
                                   {"-f", "lavfi", "-i", "color=c=gray:s=64x48:r=25:d=0.08", "-c:v", "libx264", "-qp",
                                    "10", "-metadata:s:v:0", "stereo_mode=" + c.mode});
        auto reader = open(path);
        EXPECT_EQ(reader->videoAttributes->framepacking, c.packing);
        EXPECT_FALSE(reader->videoAttributes->stereo);
        // 0.08 s at 25 fps is two frames, so the stereo tag must not change the frame count.
        EXPECT_EQ(reader->videoAttributes->numOfFrames, 2u);
    }
}

// Info lines must match in full and in this order, so any added, dropped or reordered line fails;
// 1.2 s is 30 frames at 25 fps, and the URL uses the absolute, normalised path.
TEST(FormattedVideoReaderOpening, LogsTheStreamDescriptionInOrder) {
    LogCapture log;
    const fs::path path = h264FrameIndex();
    open(path);
    std::vector<std::string> info;
    for (const auto& [level, line] : log.lines()) {
        if (level == LogLevel::Info) info.push_back(line);
    }
    const std::vector<std::string> expected{"File URL: file://" + fs::absolute(path).lexically_normal().string(),
                                            "Duration: 1.200000",
                                            "Framerate: 25.000000",
                                            "No rotation needed",
                                            "Resolution: 64x48",
                                            "Bit-depth: 8",
                                            "Transfer characteristics: ITU_R_709_2",
                                            "Pixel format: 2016686640"};
    EXPECT_EQ(info, expected);
}

/*
 * Tests the spatial video quality analyzer by feeding it in-memory PlaneReader inputs built from
 * fixture planes. Each test builds readers whose attributes it may edit, then constructs the
 * analyzer, whose constructor validates the inputs and derives settings. Where scoring is tested,
 * it calls analyze with the same four readers in the same lt, lr, rt, rr roles and reads the ZELM
 * columns of the score tables. The fixture routes every log line into the errors or infos vector
 * so tests can assert exactly what was logged, and TearDown detaches that sink. Intact views are
 * expected to score exactly 5.0 and blocky ones below 4.5 or 4.9.
 */
#include "analysis/SpatialVideoQualityAnalyzer.h"

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "SpatialFixtures.h"
#include "base/Logger.h"
#include "base/VQError.h"
#include "input/ViewportRender.h"

using namespace spatialfixtures;

namespace {

// Uses at(), so a table without a ZELM column throws std::out_of_range and fails the test instead
// of yielding an empty vector.
const std::vector<double>& zelmScores(const SpatialScores& table) { return table.at(iZELMMetric::zelm); }

// Gives each test a fresh GPU device, kernel library and pair of log vectors, and helpers that
// build readers, settings and analyzers with the fixture's device and library.
class SpatialAnalyzerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The sink captures this. TearDown clears it so no later log line reaches a destroyed
        // fixture's vectors.
        logger().setSink([this](LogLevel level, const std::string& line) {
            (level == LogLevel::Error ? errors : infos).push_back(line);
        });
    }
    void TearDown() override { logger().setSink(nullptr); }

    // The right frames serve readers that carry both eyes, as the mvhevc inputs do. With failAtEnd
    // set, running out of frames is reported as a read failure rather than the end of input;
    // AFailedReaderFailsTheAnalysis relies on this.
    std::unique_ptr<PlaneReader> reader(std::string name, std::vector<Plane> frames, std::vector<Plane> right = {},
                                        bool failAtEnd = false) {
        return std::make_unique<PlaneReader>(device, library, std::move(name), std::move(frames), std::move(right),
                                             failAtEnd);
    }

    // Defaults to a fixed 360 x 360 analysis size and one-second segments. Tests that want the
    // constructor to derive the size reset both optionals.
    static SpatialAnalysisSettings settings(AnalysisMode mode, int64_t width = 360, int64_t height = 360) {
        SpatialAnalysisSettings s;
        s.segmentDuration = 1.0;
        s.analysisWidth = width;
        s.analysisHeight = height;
        s.analysisMode = mode;
        return s;
    }

    // The reader order is lt, lr, rt, rr. An empty locations list means no viewport configuration
    // is built, as ConstructionDerivesViewAndAnalysisSizes checks.
    std::unique_ptr<SpatialVideoQualityAnalyzer> analyzer(VideoReader& lt, VideoReader& lr, VideoReader& rt,
                                                          VideoReader& rr, const SpatialAnalysisSettings& s,
                                                          bool force = false,
                                                          const std::vector<std::string>& locations = {}) {
        return std::make_unique<SpatialVideoQualityAnalyzer>(device, library, lt, lr, rt, rr, s, locations, force,
                                                             "CLI", "2.0.0");
    }

    // The constructor's refusal, or "" when it accepts.
    std::string refusal(VideoReader& lt, VideoReader& lr, VideoReader& rt, VideoReader& rr,
                        const SpatialAnalysisSettings& s, bool force) {
        try {
            analyzer(lt, lr, rt, rr, s, force);
        } catch (const VQError& e) {
            return e.what();
        }
        return "";
    }

    gpu::DevicePtr device = gpu::Device::createSystemDefault();
    gpu::LibraryPtr library = device->newLibrary(ZELM_KERNEL_LIBRARY);
    // Lines logged at LogLevel::Error go to errors and every other level goes to infos.
    std::vector<std::string> errors, infos;
};

// Passes each frame's index to texturedPlane, so the frames of a sequence are generated separately
// rather than copied from one plane.
std::vector<Plane> textured(int count, int64_t width = 360, int64_t height = 360) {
    std::vector<Plane> frames;
    for (int i = 0; i < count; ++i) frames.push_back(texturedPlane(width, height, i));
    return frames;
}

// Keeps the count and order of frames, so the result can be paired frame by frame with its source
// as a test input.
std::vector<Plane> degraded(const std::vector<Plane>& frames) {
    std::vector<Plane> result;
    for (const Plane& frame : frames) result.push_back(blocky(frame));
    return result;
}

} // namespace

// A table of worked cases: a 16:9 aspect at 2.5 gives a 1566 x 880 display and a 2304 x 1296
// analysis size, at 1.5 it gives 2452 x 1380 and 3840 x 2160, and a square aspect at 2.5 gives 904
// x 904 and 1296 x 1296. Each call must log exactly two lines, display first and analysis second.
TEST(RectilinearResolutions, DisplayAndAnalysisSizesFromAspectAndDistance) {
    struct Case {
        double aspect, distance;
        int64_t displayWidth, displayHeight, analysisWidth, analysisHeight;
    };
    std::vector<std::string> lines;
    // This test has no fixture, so it installs its own sink capturing lines by reference. The sink
    // is cleared at the end before lines goes out of scope.
    logger().setSink([&](LogLevel, const std::string& line) { lines.push_back(line); });
    for (const Case& c : std::vector<Case>{{16.0 / 9.0, 2.5, 1566, 880, 2304, 1296},
                                           {16.0 / 9.0, 1.5, 2452, 1380, 3840, 2160},
                                           {1.0, 2.5, 904, 904, 1296, 1296}}) {
        // Cleared per case so the two-line count applies to each call alone.
        lines.clear();
        const RectilinearResolutions r = rectilinearResolutions(c.aspect, 40.0, c.distance);
        EXPECT_EQ(r.displayWidth, c.displayWidth) << c.aspect << " at " << c.distance;
        EXPECT_EQ(r.displayHeight, c.displayHeight) << c.aspect << " at " << c.distance;
        EXPECT_EQ(r.analysisWidth, c.analysisWidth) << c.aspect << " at " << c.distance;
        EXPECT_EQ(r.analysisHeight, c.analysisHeight) << c.aspect << " at " << c.distance;
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_NE(lines[0].find("Rectilinear Display Resolution " + std::to_string(c.displayWidth) + "x" +
                                std::to_string(c.displayHeight)),
                  std::string::npos);
        EXPECT_NE(lines[1].find("Rectilinear Analysis Resolution " + std::to_string(c.analysisWidth) + "x" +
                                std::to_string(c.analysisHeight)),
                  std::string::npos);
    }
    logger().setSink(nullptr);
}

TEST_F(SpatialAnalyzerTest, ConstructionDerivesViewAndAnalysisSizes) {
    // 1920 x 1080 at 2.5 display heights: analysed at 2304 x 1296, both resamplers scale by 1.2.
    auto lt = reader("lt", {texturedPlane(1920, 1080)});
    auto lr = reader("lr", {texturedPlane(1920, 1080)});
    SpatialAnalysisSettings s = settings(AnalysisMode::mov_mov);
    // With both optionals empty, the constructor derives the analysis size from the reference and
    // the viewing distance.
    s.analysisWidth.reset();
    s.analysisHeight.reset();
    s.viewingDistance = 2.5;
    // In mov_mov the left readers also fill the right roles.
    auto a = analyzer(*lt, *lr, *lt, *lr, s);
    EXPECT_EQ(a->analysisSettings().analysisWidth, 2304);
    EXPECT_EQ(a->analysisSettings().analysisHeight, 1296);
    for (const VideoScaler* scaler : {a->refToAnalysis(), a->tstToAnalysis()}) {
        ASSERT_NE(scaler, nullptr);
        EXPECT_DOUBLE_EQ(scaler->scaleTransform().scaleX, 1.2);
        EXPECT_DOUBLE_EQ(scaler->scaleTransform().scaleY, 1.2);
    }
    // With no locations, there is no viewport configuration, no per-location metrics and no
    // viewport renderers.
    EXPECT_FALSE(a->analysisSettings().viewportConfig);
    EXPECT_EQ(a->vqMetriciZELM().leftZELM().width(), 2304);
    EXPECT_TRUE(a->vqMetriciZELM().leftZELMs().empty());
    EXPECT_EQ(a->leftTstViewportRender(), nullptr);
    // Before analyze runs, all six tables already hold a ZELM column, and each column is empty.
    for (const SpatialScores* table : {&a->frameScores(), &a->leftFrameScores(), &a->rightFrameScores(),
                                       &a->segmentScores(), &a->leftSegmentScores(), &a->rightSegmentScores()})
        EXPECT_TRUE(zelmScores(*table).empty());
}

TEST_F(SpatialAnalyzerTest, FramePackedSidesAreScaledFromTheSizeOfTheirView) {
    // A side-by-side reference of 3840 x 1080 and an over-under test of 1920 x 2160 both have
    // 1920 x 1080 views; the reference view decides the analysis size.
    auto test = reader("t", {texturedPlane(1920, 2160)});
    auto reference = reader("r", {texturedPlane(3840, 1080)});
    // Packing is set on the attributes before construction because the constructor reads it: side
    // by side halves 3840 to 1920, and over-under halves 2160 to 1080.
    test->videoAttributes->framepacking = FramePacking::overUnder;
    reference->videoAttributes->framepacking = FramePacking::sideBySide;
    SpatialAnalysisSettings s = settings(AnalysisMode::sbs_sbs);
    s.analysisWidth.reset();
    s.analysisHeight.reset();
    s.viewingDistance = 1.5;
    // Force is passed so that no input check on the two differently packed inputs can stop
    // construction.
    auto a = analyzer(*test, *reference, *test, *reference, s, true);
    for (const VideoScaler* scaler : {a->refToAnalysis(), a->tstToAnalysis()}) {
        EXPECT_EQ(scaler->inputWidth(), 1920);
        EXPECT_EQ(scaler->inputHeight(), 1080);
    }
    // A 1920 x 1080 view at 1.5 display heights gives the same 3840 x 2160 as the second
    // rectilinear case.
    EXPECT_EQ(a->analysisSettings().analysisWidth, 3840);
    EXPECT_EQ(a->analysisSettings().analysisHeight, 2160);
}

// The frame rate and transfer characteristics come from the left reference; the right reference's
// 25.0 is ignored. Segment length is the frame rate times the duration: 29.97 x 6 = 179.82,
// expected as 180.
TEST_F(SpatialAnalyzerTest, PoolingAndMetricFollowTheLeftReference) {
    auto lt = reader("lt", {texturedPlane(360, 360)});
    auto lr = reader("lr", {texturedPlane(360, 360)});
    auto rt = reader("rt", {texturedPlane(360, 360)});
    auto rr = reader("rr", {texturedPlane(360, 360)});
    lr->videoAttributes->framerate = 29.97;
    lr->videoAttributes->transferCharacteristics = TransferCharacteristics::PQ;
    rr->videoAttributes->framerate = 25.0;
    SpatialAnalysisSettings s = settings(AnalysisMode::mov_x4);
    s.segmentDuration = 6.0;
    auto a = analyzer(*lt, *lr, *rt, *rr, s, true);
    EXPECT_EQ(a->temporalPooling().framesPerSegment(), 180);
    EXPECT_DOUBLE_EQ(a->framerate(), 29.97);
    // The left reference's PQ reaches the right eye's metric as well as the left's, although rr
    // keeps its default transfer.
    EXPECT_EQ(a->vqMetriciZELM().leftZELM().transferCharacteristics(), TransferCharacteristics::PQ);
    EXPECT_EQ(a->vqMetriciZELM().rightZELM().transferCharacteristics(), TransferCharacteristics::PQ);

    // A zero duration is accepted and pools one frame per segment.
    s.segmentDuration = 0.0;
    EXPECT_EQ(analyzer(*lt, *lr, *rt, *rr, s, true)->temporalPooling().framesPerSegment(), 1);

    // A negative duration is refused even with force, and the refusal is logged once as an error.
    s.segmentDuration = -1.0;
    errors.clear();
    EXPECT_EQ(refusal(*lt, *lr, *rt, *rr, s, true), "Invalid segment duration: -1.0 seconds");
    EXPECT_EQ(errors.size(), 1u);
}

namespace {

// One input-check scenario, run once without force and once with it.
struct CheckCase {
    std::string name{};
    // Edits the four readers' attributes in place before the analyzer is built.
    std::function<void(VideoAttributes& lt, VideoAttributes& lr, VideoAttributes& rt, VideoAttributes& rr)> change{};
    std::string message{};  // "" when the inputs pass
    // True when force does not bypass the refusal. Those messages carry no hint.
    bool heldWithForce = false;
    // Text the refusal must print to standard output; compared only when the case is refused.
    std::string standardOutput{};
    // Gives the two test readers one filename and the two reference readers another. These cases
    // expect messages without the (left) or (right) labels.
    bool plainNames = false;
    AnalysisMode mode = AnalysisMode::mov_x4;
};

void size(VideoAttributes& a, int64_t width, int64_t height) {
    a.width = width;
    a.height = height;
}

void profile(VideoAttributes& a, uint8_t value) {
    // Replaces any existing Dolby Vision configuration with a new one holding only this profile.
    a.dolbyVisionConfig = std::make_shared<DolbyVisionConfiguration>();
    a.dolbyVisionConfig->profile = value;
}

// Ends every refusal that force can bypass.
const std::string hint = ". Use --force to bypass this check.";

// The order of checks is encoded here. Tests are checked before references, the right eye's frame
// rate before the left eye's aspect, and profile 5 before profile 20. Untouched readers are 640 x
// 360 at 30.0 with ITU_R_709_2 and no projection.
std::vector<CheckCase> checkCases() {
    using A = VideoAttributes;
    return {
        {"all equal", [](A&, A&, A&, A&) {}, ""},
        {"largest sizes", [](A& lt, A& lr, A& rt, A& rr) { for (A* a : {&lt, &lr, &rt, &rr}) size(*a, 8640, 8640); }, ""},
        {"smallest sizes", [](A& lt, A& lr, A& rt, A& rr) { for (A* a : {&lt, &lr, &rt, &rr}) size(*a, 360, 360); }, ""},
        {"test too wide", [](A& lt, A&, A&, A&) { size(lt, 8641, 1080); },
         "Invalid test resolution, 8641x1080. Valid range is 360x360 to 8640x8640.", true},
        {"tests before references", [](A&, A& lr, A& rt, A&) { size(rt, 300, 300); size(lr, 300, 300); },
         "Invalid test resolution, 300x300. Valid range is 360x360 to 8640x8640.", true},
        {"reference too low", [](A&, A&, A&, A& rr) { size(rr, 640, 359); },
         "Invalid reference resolution, 640x359. Valid range is 360x360 to 8640x8640.", true},
        {"projection left", [](A& lt, A& lr, A&, A&) { lt.projection = Projection::equirectangular; lr.projection = Projection::rectilinear; },
         "Projection Mismatch. Test (left) is Equirectangular, Reference (left) is Rectilinear.", true},
        {"projection right, one absent", [](A&, A&, A& rt, A&) { rt.projection = Projection::half_equirectangular; },
         "Projection Mismatch. Test (right) is HalfEquirectangular, Reference (right) is none.", true},
        {"projection plain", [](A& lt, A& lr, A& rt, A& rr) {
             lt.projection = rt.projection = Projection::equirectangular;
             lr.projection = rr.projection = Projection::rectilinear; },
         "Projection Mismatch. Test is Equirectangular, Reference is Rectilinear.", true, "", true},
        {"frame rate left", [](A& lt, A&, A&, A&) { lt.framerate = 25.0; },
         "Frame rate mismatch. Test (left) is 25.0, Reference (left) is 30.0" + hint, false, "25000.0 30000.0\n"},
        {"frame rate left, fractional", [](A& lt, A& lr, A&, A&) { lt.framerate = 23.976; lr.framerate = 24.0; },
         "Frame rate mismatch. Test (left) is 23.976, Reference (left) is 24.0" + hint, false, "23976.0 24000.0\n"},
        {"frame rate right prints nothing", [](A&, A&, A& rt, A& rr) { rt.framerate = 29.97; rr.framerate = 30.0; },
         "Frame rate mismatch. Test (right) is 29.97, Reference (right) is 30.0" + hint},
        {"frame rate plain", [](A& lt, A&, A& rt, A&) { lt.framerate = rt.framerate = 25.0; },
         "Frame rate mismatch. Test is 25.0, Reference is 30.0" + hint, false, "25000.0 30000.0\n", true},
        {"frame rates equal at four decimals", [](A& lt, A& lr, A& rt, A& rr) {
             lt.framerate = rt.framerate = 29.97;
             lr.framerate = rr.framerate = 29.97002997; }, ""},
        {"frame rates differ at the fifth decimal", [](A& lt, A& lr, A&, A&) { lt.framerate = 25.0; lr.framerate = 25.00005; },
         "Frame rate mismatch. Test (left) is 25.0, Reference (left) is 25.00005" + hint, false, "25000.0 25000.0\n"},
        {"aspect left", [](A& lt, A& lr, A&, A&) { size(lt, 1920, 1080); size(lr, 1440, 1080); },
         "Aspect ratio mismatch. Test (left) is 1.7777777777777777, Reference (left) is 1.3333333333333333" + hint},
        {"aspect right", [](A&, A&, A& rt, A& rr) { size(rt, 1920, 1080); size(rr, 1440, 1080); },
         "Aspect ratio mismatch. Test (right) is 1.7777777777777777, Reference (right) is 1.3333333333333333" + hint},
        {"aspect equal at other sizes", [](A& lt, A& lr, A&, A&) { size(lt, 1920, 1080); size(lr, 3840, 2160); }, ""},
        {"aspect ignored with a packed side against views", [](A& lt, A& lr, A&, A&) {
             size(lt, 1920, 1080); size(lr, 1440, 1080); }, "", false, "", false, AnalysisMode::sbs_mov},
        {"aspect ignored, mvhevc against packed", [](A& lt, A& lr, A&, A&) {
             size(lt, 1920, 1080); size(lr, 1440, 1080); }, "", false, "", false, AnalysisMode::mvhevc_sbs},
        {"frame rate right before aspect left", [](A& lt, A& lr, A& rt, A&) {
             size(lt, 1920, 1080); size(lr, 1440, 1080); rt.framerate = 60.0; },
         "Frame rate mismatch. Test (right) is 60.0, Reference (right) is 30.0" + hint},
        {"duration, same timescale", [](A& lt, A& lr, A&, A&) { lt.duration = {300300, 30000}; lr.duration = {300600, 30000}; },
         "Duration mismatch. Test (left) is 10.01 seconds, Reference (left) is 10.02 seconds" + hint},
        {"duration within a frame", [](A& lt, A& lr, A& rt, A& rr) {
             lt.duration = rt.duration = {6000, 600}; lr.duration = rr.duration = {901800, 90000}; }, ""},
        {"duration beyond a frame, right", [](A& lt, A& lr, A& rt, A& rr) {
             lt.duration = rt.duration = lr.duration = {6000, 600}; rr.duration = {903600, 90000}; },
         "Duration mismatch. Test (right) is 10.0 seconds, Reference (right) is 10.04 seconds" + hint},
        {"duration not compared with a test start frame", [](A& lt, A& lr, A& rt, A&) {
             lt.startFrameIndex = 5; lt.duration = {2, 30}; rt.duration = {3, 30}; (void)lr; }, ""},
        {"duration not compared with a reference end frame", [](A&, A& lr, A&, A& rr) {
             lr.endFrameIndex = 20; rr.duration = {2, 30}; }, ""},
        {"duration plain", [](A& lt, A&, A& rt, A&) { lt.duration = rt.duration = {2, 30}; },
         "Duration mismatch. Test is 0.06666666666666667 seconds, Reference is 0.03333333333333333 seconds" + hint, false, "", true},
        {"transfer left", [](A& lt, A&, A&, A&) { lt.transferCharacteristics = TransferCharacteristics::PQ; },
         "Transfer characteristics mismatch. Test (left) is SMPTE_ST_2084_PQ, Reference (left) is ITU_R_709_2" + hint},
        {"transfer right, one absent", [](A&, A&, A&, A& rr) { rr.transferCharacteristics.reset(); },
         "Transfer characteristics mismatch. Test (right) is ITU_R_709_2, Reference (right) is none" + hint},
        {"transfer both absent", [](A&, A&, A& rt, A& rr) { rt.transferCharacteristics.reset(); rr.transferCharacteristics.reset(); }, ""},
        {"profile 5 left", [](A& lt, A& lr, A&, A&) { profile(lt, 5); profile(lr, 8); },
         "Dolby Vision Profile mismatch for left view. Dolby Vision Profile 5 can only be compared to Dolby Vision Profile 5" + hint},
        {"profile 20 right", [](A&, A&, A& rt, A& rr) { profile(rt, 8); profile(rr, 20); },
         "Dolby Vision Profile mismatch for right view. Dolby Vision Profile 20 can only be compared to Dolby Vision Profile 20" + hint},
        {"profile 5 checks come first", [](A&, A&, A& rt, A& rr) { profile(rt, 20); profile(rr, 5); },
         "Dolby Vision Profile mismatch for right view. Dolby Vision Profile 5 can only be compared to Dolby Vision Profile 5" + hint},
        {"profile 20 plain", [](A& lt, A&, A& rt, A&) { profile(lt, 20); profile(rt, 20); },
         "Dolby Vision Profile 20 can only be compared to Dolby Vision Profile 20" + hint, false, "", true},
        {"profiles equal", [](A& lt, A& lr, A&, A&) { profile(lt, 5); profile(lr, 5); }, ""},
    };
}

} // namespace

// A case is expected to be refused when it has a message and either force is off or the refusal
// holds with force. A refused case logs exactly one error, equal to the message, and a passing
// case logs none.
TEST_F(SpatialAnalyzerTest, InputChecksWithAndWithoutForce) {
    for (const CheckCase& c : checkCases()) {
        for (bool force : {false, true}) {
            // Readers are rebuilt on every pass because change edits their attributes in place.
            auto lt = reader(c.plainNames ? "test" : "lt", {texturedPlane(640, 360)});
            auto lr = reader(c.plainNames ? "reference" : "lr", {texturedPlane(640, 360)});
            auto rt = reader(c.plainNames ? "test" : "rt", {texturedPlane(640, 360)});
            auto rr = reader(c.plainNames ? "reference" : "rr", {texturedPlane(640, 360)});
            c.change(*lt->videoAttributes, *lr->videoAttributes, *rt->videoAttributes, *rr->videoAttributes);
            errors.clear();
            // Only the constructor runs between capture and collection. refusal catches VQError,
            // so the capture is always collected.
            testing::internal::CaptureStdout();
            const std::string message = refusal(*lt, *lr, *rt, *rr, settings(c.mode), force);
            const std::string out = testing::internal::GetCapturedStdout();
            const bool refused = !c.message.empty() && (!force || c.heldWithForce);
            EXPECT_EQ(message, refused ? c.message : "") << c.name << (force ? " with force" : "");
            EXPECT_EQ(out, refused ? c.standardOutput : "") << c.name << (force ? " with force" : "");
            // Logged once, by the check that found it.
            EXPECT_EQ(errors, refused ? std::vector<std::string>{c.message} : std::vector<std::string>{})
                << c.name << (force ? " with force" : "");
        }
    }
}

namespace {

// Views of three frame steps: the reference's two eyes differ, the test's left eye equals the
// reference and its right eye is blocky.
struct StereoViews {
    std::vector<Plane> refLeft = textured(3);
    // Rotating each frame's samples by 4000 gives the right eye content that differs from the
    // left. The frames need at least 4000 samples.
    std::vector<Plane> refRight = shifted(textured(3));
    // A copy of the reference, so the left eye is expected to score exactly 5.0.
    std::vector<Plane> tstLeft = refLeft;
    std::vector<Plane> tstRight = degraded(refRight);

    static std::vector<Plane> shifted(std::vector<Plane> frames) {
        for (Plane& frame : frames) std::rotate(frame.samples.begin(), frame.samples.begin() + 4000, frame.samples.end());
        return frames;
    }
};

// Pairs left[i] with right[i], so right needs at least as many frames as left. The spare and fill
// arguments build the odd frames whose extra column or row belongs to neither view.
std::vector<Plane> packedFrames(const std::vector<Plane>& left, const std::vector<Plane>& right, bool sideBySide,
                                int64_t spare = 0, uint8_t fill = 0) {
    std::vector<Plane> frames;
    for (size_t i = 0; i < left.size(); ++i) frames.push_back(packed(left[i], right[i], sideBySide, spare, fill));
    return frames;
}

} // namespace

// Covers six stereo modes. Each reader is expected to be read four times for three frame steps,
// even when it fills two roles, so a shared reader is read once per step and not once per role.
// Combined scores must equal the exact mean of the two eyes.
TEST_F(SpatialAnalyzerTest, EachModeReadsItsInputsOnceAndScoresEachEye) {
    const StereoViews v;
    struct Setup {
        AnalysisMode mode;
        // Owns the readers; roles holds raw pointers into them in lt, lr, rt, rr order.
        std::vector<std::unique_ptr<PlaneReader>> owned;
        std::array<PlaneReader*, 4> roles{};
    };
    auto packedReader = [&](std::string name, const std::vector<Plane>& l, const std::vector<Plane>& r) {
        auto result = reader(std::move(name), packedFrames(l, r, true));
        result->videoAttributes->framepacking = FramePacking::sideBySide;
        return result;
    };
    std::vector<Setup> setups;
    // roles holds indices into owned. The pointers address heap readers held by unique_ptr, so
    // they stay valid when the Setup is moved into setups.
    auto add = [&](AnalysisMode mode, std::vector<std::unique_ptr<PlaneReader>> owned, std::array<int, 4> roles) {
        Setup setup{mode, std::move(owned), {}};
        for (size_t i = 0; i < 4; ++i) setup.roles[i] = setup.owned[static_cast<size_t>(roles[i])].get();
        setups.push_back(std::move(setup));
    };
    // The fold pushes the readers in argument order, which fixes the indices used in roles.
    auto list = [](auto... readers) {
        std::vector<std::unique_ptr<PlaneReader>> result;
        (result.push_back(std::move(readers)), ...);
        return result;
    };
    // A two-view test reader carries both eyes, so it fills both test roles, at index 0.
    add(AnalysisMode::mvhevc_mov, list(reader("t", v.tstLeft, v.tstRight), reader("lr", v.refLeft), reader("rr", v.refRight)), {0, 1, 0, 2});
    add(AnalysisMode::mvhevc_sbs, list(reader("t", v.tstLeft, v.tstRight), packedReader("r", v.refLeft, v.refRight)), {0, 1, 0, 1});
    add(AnalysisMode::mvhevc_mvhevc, list(reader("t", v.tstLeft, v.tstRight), reader("r", v.refLeft, v.refRight)), {0, 1, 0, 1});
    add(AnalysisMode::sbs_sbs, list(packedReader("t", v.tstLeft, v.tstRight), packedReader("r", v.refLeft, v.refRight)), {0, 1, 0, 1});
    add(AnalysisMode::sbs_mov, list(packedReader("t", v.tstLeft, v.tstRight), reader("lr", v.refLeft), reader("rr", v.refRight)), {0, 1, 0, 2});
    add(AnalysisMode::mov_x4, list(reader("lt", v.tstLeft), reader("lr", v.refLeft), reader("rt", v.tstRight), reader("rr", v.refRight)), {0, 1, 2, 3});

    for (Setup& setup : setups) {
        const int mode = static_cast<int>(setup.mode);
        auto [lt, lr, rt, rr] = setup.roles;
        auto a = analyzer(*lt, *lr, *rt, *rr, settings(setup.mode));
        // Analyze gets the same readers in the same roles that the constructor got.
        const AnalysisOutcome outcome = a->analyze(*lt, *lr, *rt, *rr, false);
        ASSERT_TRUE(outcome.ok) << "mode " << mode << ": " << outcome.message;
        for (const auto& owned : setup.owned) EXPECT_EQ(owned->reads, 4) << "mode " << mode << ", " << owned->filename;

        const std::vector<double>& left = zelmScores(a->leftFrameScores());
        const std::vector<double>& right = zelmScores(a->rightFrameScores());
        const std::vector<double>& combined = zelmScores(a->frameScores());
        ASSERT_EQ(left.size(), 3u) << "mode " << mode;
        ASSERT_EQ(right.size(), 3u) << "mode " << mode;
        ASSERT_EQ(combined.size(), 3u) << "mode " << mode;
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(left[i], 5.0) << "mode " << mode << ", frame " << i;
            EXPECT_LT(right[i], 4.5) << "mode " << mode << ", frame " << i;
            EXPECT_EQ(combined[i], (left[i] + right[i]) * 0.5) << "mode " << mode << ", frame " << i;
        }
        // Three frames at the default frame rate fit in one one-second segment. Only combined
        // scores are pooled, so the per-eye segment tables stay empty.
        EXPECT_EQ(a->numFrames(), 3);
        EXPECT_EQ(a->numSegments(), 1);
        EXPECT_TRUE(zelmScores(a->leftSegmentScores()).empty());
        EXPECT_TRUE(zelmScores(a->rightSegmentScores()).empty());
    }
}

// With one reader per side filling both eye roles, each reader is still read four times, not
// eight. The left table equals the combined table and the right table stays empty.
TEST_F(SpatialAnalyzerTest, MonoScoresTheSingleViewOnly) {
    const std::vector<Plane> reference = textured(3);
    auto tst = reader("t", degraded(reference));
    auto ref = reader("r", reference);
    auto a = analyzer(*tst, *ref, *tst, *ref, settings(AnalysisMode::mov_mov));
    ASSERT_TRUE(a->analyze(*tst, *ref, *tst, *ref, false).ok);
    EXPECT_EQ(tst->reads, 4);
    EXPECT_EQ(ref->reads, 4);
    EXPECT_EQ(zelmScores(a->leftFrameScores()), zelmScores(a->frameScores()));
    EXPECT_TRUE(zelmScores(a->rightFrameScores()).empty());
    ASSERT_EQ(zelmScores(a->frameScores()).size(), 3u);
    for (double score : zelmScores(a->frameScores())) EXPECT_LT(score, 4.5);
}

TEST_F(SpatialAnalyzerTest, SplitsPackedFramesIntoTheirViews) {
    // One eye of the test is intact and the other blocky; a wrong split, a swapped eye or a
    // shifted half shows in the intact eye's score. An odd frame's last column or row belongs
    // to neither view, so it may hold anything.
    struct Case {
        bool sideBySide;
        bool leftDegraded;
        int64_t spare;
        int64_t analysisSide;
    };
    const StereoViews v;
    for (const Case& c : std::vector<Case>{{true, false, 0, 360},
                                           {true, true, 0, 360},
                                           {false, false, 0, 360},
                                           {false, true, 0, 360},
                                           {true, true, 1, 360},
                                           {false, true, 1, 360},
                                           {true, true, 0, 300}}) {
        const std::string name = std::string(c.sideBySide ? "side by side" : "over-under") +
                                 (c.leftDegraded ? ", left degraded" : ", right degraded") +
                                 (c.spare ? ", odd" : "") + ", analysed at " + std::to_string(c.analysisSide);
        // The degraded eye is a blocky copy of the matching reference eye, so only that eye should
        // lose score.
        const std::vector<Plane> blockyEye = degraded(c.leftDegraded ? v.refLeft : v.refRight);
        // The test's spare column or row is filled with 235 while the reference has none.
        auto tst = reader("t", c.leftDegraded ? packedFrames(blockyEye, v.refRight, c.sideBySide, c.spare, 235)
                                              : packedFrames(v.refLeft, blockyEye, c.sideBySide, c.spare, 235));
        auto ref = reader("r", packedFrames(v.refLeft, v.refRight, c.sideBySide));
        for (PlaneReader* r : {tst.get(), ref.get()})
            r->videoAttributes->framepacking = c.sideBySide ? FramePacking::sideBySide : FramePacking::overUnder;
        // The odd test frame no longer matches the reference's size, so those cases are built with
        // force. The 300 case analyses below the 360 view size.
        auto a = analyzer(*tst, *ref, *tst, *ref, settings(AnalysisMode::sbs_sbs, c.analysisSide, c.analysisSide),
                          c.spare != 0);
        ASSERT_TRUE(a->analyze(*tst, *ref, *tst, *ref, false).ok) << name;
        const std::vector<double>& intactScores = zelmScores(c.leftDegraded ? a->rightFrameScores() : a->leftFrameScores());
        const std::vector<double>& blockyScores = zelmScores(c.leftDegraded ? a->leftFrameScores() : a->rightFrameScores());
        ASSERT_EQ(intactScores.size(), 3u) << name;
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(intactScores[i], 5.0) << name << ", frame " << i;
            EXPECT_LT(blockyScores[i], 4.5) << name << ", frame " << i;
        }
    }
}

TEST_F(SpatialAnalyzerTest, StartFrameRuleDropsTheFirstOfElevenPairs) {
    // skip is passed to analyze as its last argument. The scores and processed count are copied
    // out before the analyzer goes out of scope.
    auto run = [&](bool skip, std::vector<double>& left, std::vector<double>& right, double& processed) {
        const std::vector<Plane> refLeft = textured(11);
        const std::vector<Plane> refRight = StereoViews::shifted(textured(11));
        auto lt = reader("lt", degraded(refLeft));
        auto lr = reader("lr", refLeft);
        auto rt = reader("rt", degraded(refRight));
        auto rr = reader("rr", refRight);
        auto a = analyzer(*lt, *lr, *rt, *rr, settings(AnalysisMode::mov_x4));
        ASSERT_TRUE(a->analyze(*lt, *lr, *rt, *rr, skip).ok);
        left = zelmScores(a->leftFrameScores());
        right = zelmScores(a->rightFrameScores());
        EXPECT_EQ(zelmScores(a->frameScores()).size(), left.size());
        // Even with the first pair dropped, all 11 pairs count as processed and progress reaches
        // 100.
        processed = a->analysisProgress().numOfProcessedFrames();
        EXPECT_DOUBLE_EQ(a->analysisProgress().progress(), 100.0);
    };
    std::vector<double> allLeft, allRight, keptLeft, keptRight;
    double processedAll = 0.0, processedKept = 0.0;
    run(false, allLeft, allRight, processedAll);
    run(true, keptLeft, keptRight, processedKept);
    ASSERT_EQ(allLeft.size(), 11u);
    EXPECT_EQ(processedKept, 11.0);
    // The first kept pair is the metric's second frame: its temporal feature is a real one.
    EXPECT_EQ(keptLeft, std::vector<double>(allLeft.begin() + 1, allLeft.end()));
    EXPECT_EQ(keptRight, std::vector<double>(allRight.begin() + 1, allRight.end()));
}

TEST_F(SpatialAnalyzerTest, AShorterRightViewEndsTheLoop) {
    const std::vector<Plane> frames = textured(8);
    auto lt = reader("lt", frames);
    auto lr = reader("lr", frames);
    // The right test view has 5 frames against 8 elsewhere; force is needed because the inputs
    // differ.
    auto rt = reader("rt", std::vector<Plane>(frames.begin(), frames.begin() + 5));
    auto rr = reader("rr", frames);
    auto a = analyzer(*lt, *lr, *rt, *rr, settings(AnalysisMode::mov_x4), true);
    ASSERT_TRUE(a->analyze(*lt, *lr, *rt, *rr, false).ok);
    // The loop stops at the shortest input, while progress counts 8 frames: 5 / 8 = 62.5 percent.
    EXPECT_EQ(zelmScores(a->frameScores()).size(), 5u);
    EXPECT_EQ(a->analysisProgress().numOfFrames(), 8.0);
    EXPECT_EQ(a->analysisProgress().numOfProcessedFrames(), 5.0);
    EXPECT_DOUBLE_EQ(a->analysisProgress().progress(), 62.5);
}

TEST_F(SpatialAnalyzerTest, AFailedReaderFailsTheAnalysis) {
    // A cut-short or undecodable right view is not the end of the input.
    const std::vector<Plane> frames = textured(4);
    auto lt = reader("lt", frames);
    auto lr = reader("lr", frames);
    // Two frames then a read failure, so the error comes mid-run, before the other readers end.
    auto rt = reader("rt", std::vector<Plane>(frames.begin(), frames.begin() + 2), {}, true);
    auto rr = reader("rr", frames);
    auto a = analyzer(*lt, *lr, *rt, *rr, settings(AnalysisMode::mov_x4), true);
    errors.clear();
    const AnalysisOutcome outcome = a->analyze(*lt, *lr, *rt, *rr, false);
    EXPECT_FALSE(outcome.ok);
    // The outcome and the single logged error both name the failing reader's filename.
    EXPECT_EQ(outcome.message, "Read failed in rt");
    EXPECT_EQ(errors, std::vector<std::string>{"Read failed in rt"});
}

// Both ways of leaving nothing to pool fail in the same way and produce no segments.
TEST_F(SpatialAnalyzerTest, NothingLeftToPoolFails) {
    for (bool skip : {false, true}) {
        const std::vector<Plane> frames = textured(1);
        auto tst = reader("t", frames);
        auto ref = reader("r", frames);
        // Consuming the only test frame before analyze leaves no pair to score. In the skip run,
        // the single pair is the dropped first one.
        if (!skip) tst->nextFrameTexture();  // nothing left to read
        auto a = analyzer(*tst, *ref, *tst, *ref, settings(AnalysisMode::mov_mov));
        errors.clear();
        const AnalysisOutcome outcome = a->analyze(*tst, *ref, *tst, *ref, skip);
        EXPECT_FALSE(outcome.ok);
        EXPECT_EQ(outcome.message, "Temporal pooling failed");
        EXPECT_EQ(errors, std::vector<std::string>{"Temporal pooling failed"});
        EXPECT_EQ(a->numSegments(), 0);
    }
}

// Identical inputs score 5.0 per frame, so the mean of the single segment is 5.0. The logged line
// prints the segment duration with six decimals.
TEST_F(SpatialAnalyzerTest, PoolsTheCombinedScoresAndLogsIt) {
    const std::vector<Plane> frames = textured(3);
    auto tst = reader("t", frames);
    auto ref = reader("r", frames);
    auto a = analyzer(*tst, *ref, *tst, *ref, settings(AnalysisMode::mov_mov));
    infos.clear();
    ASSERT_TRUE(a->analyze(*tst, *ref, *tst, *ref, false).ok);
    EXPECT_NE(std::find(infos.begin(), infos.end(),
                        "Temporal Pooling: metric = ZELM, algorithm = ArithmeticMean, # frames = 3, segment duration = "
                        "1.000000 seconds"),
              infos.end());
    EXPECT_EQ(zelmScores(a->segmentScores()), std::vector<double>{5.0});
}

// The viewport side follows the analysis width: 3840 gives 960 for equirectangular and 1920 for
// half equirectangular, and 721 gives 180, in line with integer division by 4 and 2. All four
// renderers exist even in mov_mov, and no analysis resampler is made.
TEST_F(SpatialAnalyzerTest, ViewportSideFromTheAnalysisWidth) {
    struct Case {
        Projection projection;
        std::optional<int64_t> analysisWidth, analysisHeight;
        int64_t side, recordedWidth, recordedHeight;
    };
    const std::vector<std::string> locations = {"Front", "Back"};
    for (const Case& c : std::vector<Case>{{Projection::equirectangular, 3840, 1920, 960, 3840, 1920},
                                           {Projection::half_equirectangular, 3840, 1920, 1920, 3840, 1920},
                                           {Projection::equirectangular, 721, 360, 180, 721, 360},
                                           // Without an analysis size: 2160, and the reference view's size is recorded.
                                           {Projection::equirectangular, std::nullopt, std::nullopt, 2160, 720, 360}}) {
        auto tst = reader("t", {texturedPlane(720, 360)});
        auto ref = reader("r", {texturedPlane(720, 360)});
        for (PlaneReader* r : {tst.get(), ref.get()}) r->videoAttributes->projection = c.projection;
        SpatialAnalysisSettings s = settings(AnalysisMode::mov_mov);
        s.projection = c.projection;
        s.analysisWidth = c.analysisWidth;
        s.analysisHeight = c.analysisHeight;
        auto a = analyzer(*tst, *ref, *tst, *ref, s, false, locations);
        // Names the case by projection and expected side for failure messages.
        const std::string name = std::string(rawValue(c.projection)) + " " + std::to_string(c.side);
        ASSERT_TRUE(a->analysisSettings().viewportConfig) << name;
        const ViewportConfig& config = *a->analysisSettings().viewportConfig;
        EXPECT_EQ(config.viewportWidth, c.side) << name;
        EXPECT_EQ(config.viewportHeight, c.side) << name;
        EXPECT_EQ(config.fov, 90.0) << name;
        EXPECT_EQ(config.location, locations) << name;
        EXPECT_EQ(a->analysisSettings().analysisWidth, c.recordedWidth) << name;
        EXPECT_EQ(a->analysisSettings().analysisHeight, c.recordedHeight) << name;
        // Metrics are kept per location, keyed by location name, each as wide as the viewport
        // side.
        EXPECT_EQ(a->vqMetriciZELM().leftZELMs().at("Back")->width(), c.side) << name;
        EXPECT_EQ(a->refToAnalysis(), nullptr) << name;
        for (const ViewportRender* render : {a->leftTstViewportRender(), a->leftRefViewportRender(),
                                             a->rightTstViewportRender(), a->rightRefViewportRender()}) {
            ASSERT_NE(render, nullptr) << name;
            EXPECT_EQ(render->viewportConfig().viewportWidth, c.side) << name;
            EXPECT_EQ(render->projectionKind(), c.projection) << name;
        }
    }
}

TEST_F(SpatialAnalyzerTest, IdenticalEquirectangularViewsScoreFiveEverywhere) {
    const std::vector<Plane> left = textured(3, 720, 360);
    const std::vector<Plane> right = StereoViews::shifted(textured(3, 720, 360));
    auto lt = reader("lt", left), lr = reader("lr", left), rt = reader("rt", right), rr = reader("rr", right);
    for (PlaneReader* r : {lt.get(), lr.get(), rt.get(), rr.get()})
        r->videoAttributes->projection = Projection::equirectangular;
    // The analysis size equals the 720 x 360 input, so the equirectangular frames are not resized.
    SpatialAnalysisSettings s = settings(AnalysisMode::mov_x4, 720, 360);
    s.projection = Projection::equirectangular;
    auto a = analyzer(*lt, *lr, *rt, *rr, s, false, equirectangularViewportLocations());
    ASSERT_TRUE(a->analyze(*lt, *lr, *rt, *rr, false).ok);
    // No location scores above 5, so an average of 5 means 5 at every viewport.
    for (const SpatialScores* table : {&a->leftFrameScores(), &a->rightFrameScores(), &a->frameScores()})
        EXPECT_EQ(zelmScores(*table), std::vector<double>(3, 5.0));
}

namespace {

// Blocky only within 30 degrees of the equator and 40 of the back (the left and right edges of
// a 720 x 360 frame): no viewport but Back sees it.
std::vector<Plane> degradedBehind(const std::vector<Plane>& frames) {
    std::vector<Plane> result;
    for (const Plane& frame : frames)
        result.push_back(blocky(frame, [](int64_t x, int64_t y) {
            // The predicate gets a position and keeps an 8-pixel span from it inside the band. On
            // a 720-wide frame, 2 pixels per degree, columns below 80 and from 640 on are within
            // 40 degrees of the back, and rows 120 to 240 are within 30 degrees of the equator.
            return (x + 8 <= 80 || x >= 640) && y >= 120 && y + 8 <= 240;
        }));
    return result;
}

} // namespace

// With Front alone, or with the four sides and poles, scores stay 5.0. Adding Back pulls the
// averaged score below 4.9.
TEST_F(SpatialAnalyzerTest, ADegradationBehindCountsOnlyWithTheBackViewport) {
    const std::vector<Plane> reference = textured(3, 720, 360);
    const std::vector<Plane> test = degradedBehind(reference);
    // Builds fresh readers and an analyzer per location list, since each analyze run uses up its
    // readers.
    auto score = [&](const std::vector<std::string>& locations) {
        auto tst = reader("t", test), ref = reader("r", reference);
        for (PlaneReader* r : {tst.get(), ref.get()}) r->videoAttributes->projection = Projection::equirectangular;
        SpatialAnalysisSettings s = settings(AnalysisMode::mov_mov, 720, 360);
        s.projection = Projection::equirectangular;
        auto a = analyzer(*tst, *ref, *tst, *ref, s, false, locations);
        EXPECT_TRUE(a->analyze(*tst, *ref, *tst, *ref, false).ok);
        return zelmScores(a->frameScores());
    };
    EXPECT_EQ(score({"Front"}), std::vector<double>(3, 5.0));
    EXPECT_EQ(score({"Front", "Left", "Right", "Up", "Down"}), std::vector<double>(3, 5.0));
    for (double withBack : score({"Front", "Back"})) EXPECT_LT(withBack, 4.9);
}

TEST_F(SpatialAnalyzerTest, ADegradationBehindOneEyeOfAnOverUnderFrame) {
    // Viewports of each eye's own half: only the right (bottom) eye is degraded behind.
    const std::vector<Plane> left = textured(3, 720, 360);
    const std::vector<Plane> right = StereoViews::shifted(textured(3, 720, 360));
    // Over-under packing stacks the two 720 x 360 eyes into one 720 x 720 frame, with the degraded
    // right eye in the bottom half.
    auto tst = reader("t", packedFrames(left, degradedBehind(right), false));
    auto ref = reader("r", packedFrames(left, right, false));
    for (PlaneReader* r : {tst.get(), ref.get()}) {
        r->videoAttributes->projection = Projection::equirectangular;
        r->videoAttributes->framepacking = FramePacking::overUnder;
    }
    SpatialAnalysisSettings s = settings(AnalysisMode::sbs_sbs, 720, 360);
    s.projection = Projection::equirectangular;
    auto a = analyzer(*tst, *ref, *tst, *ref, s, false, {"Front", "Back"});
    ASSERT_TRUE(a->analyze(*tst, *ref, *tst, *ref, false).ok);
    // The left eye, whose test and reference halves are identical, scores exactly 5.0 at both
    // viewports.
    EXPECT_EQ(zelmScores(a->leftFrameScores()), std::vector<double>(3, 5.0));
    for (double score : zelmScores(a->rightFrameScores())) EXPECT_LT(score, 4.9);
}

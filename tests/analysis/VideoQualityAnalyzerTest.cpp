/*
 * Tests VideoQualityAnalyzer end to end on a GPU device. It checks the frame-range arithmetic of
 * framesToAnalyze, the constructor's refusal of incompatible inputs and bad settings with their
 * exact messages, metric deduplication, and analyze() over synthetic readers. FlatFrameReader
 * feeds frames of one luma value each, so scores such as MSE are known in advance; it can record a
 * read failure after its last frame and can act as a still image. The fixture routes logger lines
 * into error and info lists in SetUp and clears the sink in TearDown. refusal() turns a throwing
 * construction into its message, or an empty string when the analyzer is built.
 */
#include "analysis/VideoQualityAnalyzer.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/Logger.h"
#include "base/VQError.h"

namespace {

// Frames of flat 8-bit luma, one value per frame; optionally fails after its frames.
class FlatFrameReader : public VideoReader {
public:
    // The device and library move into the VideoReader base. luma_ holds one value per frame, and
    // plane_ is sized once for a width × height plane of bytes.
    FlatFrameReader(gpu::DevicePtr gpuDevice, gpu::LibraryPtr kernelLibrary, int64_t width, int64_t height,
                    std::vector<uint8_t> lumaPerFrame, bool failAtEnd = false, bool image = false)
        : VideoReader(std::move(gpuDevice), std::move(kernelLibrary), "flat", 0, kNoEndFrame),
          luma_(std::move(lumaPerFrame)), failAtEnd_(failAtEnd), image_(image),
          plane_(static_cast<size_t>(width * height)) {
        // The reader is fixed at 30 fps, one frame per luma value, 8-bit samples and BT.709. All
        // of this is set before setupPipeline, which runs last.
        videoAttributes->width = width;
        videoAttributes->height = height;
        videoAttributes->framerate = 30.0;
        videoAttributes->numOfFrames = luma_.size();
        videoAttributes->transferCharacteristics = TransferCharacteristics::BT709;
        inputFormat = gpu::PixelFormat::R8Unorm;
        pixelRangeCoeffs = LinearEquationCoefficients::forLowBitSamples(8);
        setupPipeline();
    }
    bool isImageReader() const override { return image_; }

protected:
    // Each call fills the whole plane with the next frame's value and returns a view whose row
    // stride equals the width. After the last frame it returns nothing, first recording a failure
    // if failAtEnd_ is set.
    std::optional<PlaneView> nextPixelBuffer() override {
        // For an image reader the index is put back to zero, so frame 0 comes back on every call
        // and the reader never runs out.
        if (image_ && frameIndex > 0) frameIndex = 0;  // a still image keeps giving its frame
        if (frameIndex >= luma_.size()) {
            if (failAtEnd_) setFailure("Read failed in flat");
            return std::nullopt;
        }
        // frameIndex advances after the read, so call i uses luma_[i].
        std::fill(plane_.begin(), plane_.end(), luma_[frameIndex++]);
        return PlaneView{plane_.data(), static_cast<size_t>(videoAttributes->width),
                         static_cast<uint64_t>(videoAttributes->width), static_cast<uint64_t>(videoAttributes->height)};
    }

private:
    std::vector<uint8_t> luma_;
    bool failAtEnd_;
    bool image_;
    std::vector<uint8_t> plane_;
};

// Builds attributes for a 300-frame clip whose duration is 300/30 = 10 s. Changing only the frame
// rate leaves that duration in place.
VideoAttributes attributes(int64_t width, int64_t height, double framerate = 30.0) {
    VideoAttributes a;
    a.width = width;
    a.height = height;
    a.framerate = framerate;
    a.duration = MediaTime{300, 30};
    a.numOfFrames = 300;
    a.transferCharacteristics = TransferCharacteristics::BT709;
    return a;
}

// Uses 1 s segments and a 320 × 240 analysis size, which FlatFrameReader frames match at scale 1.
AnalysisSettings settings(std::vector<Metric> metrics) {
    AnalysisSettings s;
    s.metrics = std::move(metrics);
    s.segmentDuration = 1.0;
    s.analysisWidth = 320;
    s.analysisHeight = 240;
    return s;
}

class VideoQualityAnalyzerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Error lines and lines of every other level go to separate lists, so tests can check that
        // a refusal logs exactly one error.
        logger().setSink([this](LogLevel level, const std::string& line) {
            if (level == LogLevel::Error) errors.push_back(line);
            else infos.push_back(line);
        });
    }
    void TearDown() override { logger().setSink(nullptr); }

    // Returns what() of a VQError thrown while building the analyzer, or an empty string if
    // construction succeeds. The analyzer is dropped at once, and other exception types pass
    // through.
    std::string refusal(const VideoAttributes& test, const VideoAttributes& reference, bool force = false,
                        AnalysisSettings s = settings({Metric::zelm})) {
        try {
            VideoQualityAnalyzer analyzer(device, library, test, reference, s, force, "CLI", "2.0.0");
        } catch (const VQError& e) {
            return e.what();
        }
        return "";
    }

    gpu::DevicePtr device = gpu::Device::createSystemDefault();
    gpu::LibraryPtr library = device->newLibrary(ZELM_KERNEL_LIBRARY);
    std::vector<std::string> errors, infos;
};

// Worked cases: frames 5..14 of 100 give 10 and frames 0..0 give 1. A start past the end gives 0
// rather than a wrapped huge value. An end just below kNoEndFrame with zero frames saturates at
// the int64 maximum.
TEST(FramesToAnalyze, CountsEachRangeAndTakesTheSmaller) {
    struct Case {
        uint64_t start, end, frames;
        int64_t expected;
    };
    const uint64_t none = kNoEndFrame;
    for (const Case& c : std::vector<Case>{{0, none, 100, 100},
                                           {5, none, 100, 95},
                                           {5, 14, 100, 10},
                                           {0, 14, 100, 15},
                                           {0, 0, 100, 1},
                                           {120, none, 100, 0},  // past the end: saturates, no wrap
                                           {0, none - 1, 0, std::numeric_limits<int64_t>::max()}}) {
        VideoAttributes a;
        a.startFrameIndex = c.start;
        a.endFrameIndex = c.end;
        a.numOfFrames = c.frames;
        VideoAttributes whole;
        // Gives the other side so many frames that it never limits the result.
        whole.numOfFrames = std::numeric_limits<uint64_t>::max();
        EXPECT_EQ(framesToAnalyze(a, whole), c.expected) << c.start << ".." << c.end;
        // Both argument orders must agree, so neither position decides the count.
        EXPECT_EQ(framesToAnalyze(whole, a), c.expected) << c.start << ".." << c.end;
    }
    VideoAttributes test, reference;
    test.numOfFrames = 300;
    reference.numOfFrames = 250;
    EXPECT_EQ(framesToAnalyze(test, reference), 250);
}

TEST_F(VideoQualityAnalyzerTest, RefusesIncompatibleInputsWithTheirMessages) {
    // Refusals that --force can lift end with this hint. Resolution refusals lack it and hold even
    // with force set.
    const std::string hint = ". Use --force to bypass this check.";
    VideoAttributes hd = attributes(1920, 1080);
    VideoAttributes other;
    struct Case {
        VideoAttributes test, reference;
        bool force;
        std::string message;
    };
    VideoAttributes dv5 = hd;
    dv5.dolbyVisionConfig = std::make_shared<DolbyVisionConfiguration>();
    dv5.dolbyVisionConfig->profile = 5;
    VideoAttributes hlg = hd;
    hlg.transferCharacteristics = TransferCharacteristics::HLG;
    VideoAttributes longer = hd;
    // This is 301 frames' worth of time against 300, one whole frame longer, and it is refused.
    longer.duration = MediaTime{301, 30};
    VideoAttributes nearlySame = hd;
    nearlySame.duration = MediaTime{10000 + 100, 1000};  // 10.1 s against 10.0 s at 30 fps: 3 frames apart
    VideoAttributes withinAFrame = hd;
    withinAFrame.duration = MediaTime{10020, 1000};  // 0.6 of a frame apart
    VideoAttributes trimmed = longer;
    // It differs from longer only in starting at frame 1, and this pair is accepted while longer
    // is refused.
    trimmed.startFrameIndex = 1;
    // 29.97 is refused against 30, yet 30000/1001 passes against 29.97, so rates need not be
    // bit-equal but 0.03 fps apart is too far. 3840 × 2160 shares 1920 × 1080's aspect ratio and
    // passes, while 1088 rows change it. Numbers print with at least one decimal, as in 25.0 and
    // 10.0.
    const std::vector<Case> cases{
        {attributes(7680, 4320), hd, true, "Invalid test resolution, 7680x4320. Valid range is 234x234 to 6016x6016"},
        {hd, attributes(233, 234), true, "Invalid reference resolution, 233x234. Valid range is 234x234 to 6016x6016"},
        {attributes(6017, 3384), hd, false, "Invalid test resolution, 6017x3384. Valid range is 234x234 to 6016x6016"},
        {attributes(1920, 1080, 25.0), hd, false,
         "Frame rate mismatch. Test is 25.0, Reference is 30.0" + hint},
        {attributes(1920, 1080, 29.97), attributes(1920, 1080, 30.0), false,
         "Frame rate mismatch. Test is 29.97, Reference is 30.0" + hint},
        {hd, attributes(1920, 1088), false,
         "Aspect ratio mismatch. Test is 1.7777777777777777, Reference is 1.7647058823529411" + hint},
        {longer, hd, false, "Duration mismatch. Test is 10.033333333333333 seconds, Reference is 10.0 seconds" + hint},
        {nearlySame, hd, false, "Duration mismatch. Test is 10.1 seconds, Reference is 10.0 seconds" + hint},
        {hlg, hd, false, "Transfer characteristics mismatch. Test is ITU_R_2100_HLG, Reference is ITU_R_709_2" + hint},
        {dv5, hd, false, "Dolby Vision Profile 5 can only be compared to Dolby Vision Profile 5" + hint},
        // Accepted pairs.
        {attributes(1920, 1080, 30000.0 / 1001.0), attributes(1920, 1080, 29.97), false, ""},
        {attributes(6016, 3384), hd, false, ""},
        {attributes(234, 234), attributes(234, 234), false, ""},
        {hd, attributes(3840, 2160), false, ""},
        {withinAFrame, hd, false, ""},
        {trimmed, hd, false, ""},
        {dv5, dv5, false, ""},
        {attributes(1920, 1080, 25.0), hlg, true, ""},
    };
    for (const Case& c : cases) {
        // Cleared for every case so the count covers one construction.
        errors.clear();
        EXPECT_EQ(refusal(c.test, c.reference, c.force), c.message);
        if (!c.message.empty()) {
            // Logged once, by the check that found it.
            ASSERT_EQ(errors.size(), 1u) << c.message;
            EXPECT_EQ(errors[0], c.message);
        }
    }
}

TEST_F(VideoQualityAnalyzerTest, RefusesBadSettings) {
    VideoAttributes hd = attributes(1920, 1080);
    AnalysisSettings negative = settings({Metric::zelm});
    negative.segmentDuration = -1.0;
    // A negative segment duration and an empty metric list are refused with messages of their own,
    // without the --force hint.
    EXPECT_EQ(refusal(hd, hd, false, negative), "Invalid segment duration: -1.0 seconds");
    EXPECT_EQ(refusal(hd, hd, false, settings({})), "No metrics specified");
}

TEST_F(VideoQualityAnalyzerTest, KeepsEachMetricOnceInFirstOrder) {
    VideoAttributes hd = attributes(1920, 1080);
    // psnr appears twice but is kept once, at its first position, and each score map holds one
    // entry per distinct metric.
    VideoQualityAnalyzer analyzer(device, library, hd, hd, settings({Metric::psnr, Metric::zelm, Metric::psnr}),
                                  false, "CLI", "2.0.0");
    EXPECT_EQ(analyzer.metrics(), (std::vector<Metric>{Metric::psnr, Metric::zelm}));
    EXPECT_EQ(analyzer.frameScores().size(), 2u);
    EXPECT_EQ(analyzer.segmentScores().size(), 2u);
    // The analysis width from the settings reaches the reference viewing conditions.
    EXPECT_EQ(analyzer.refViewingConditions().analysisWidth(), 320);
}

TEST_F(VideoQualityAnalyzerTest, ScoresEveryPairLogsAndPools) {
    const std::vector<uint8_t> luma{16, 60, 100, 140, 180, 235};
    FlatFrameReader reference(device, library, 320, 240, luma);
    std::vector<uint8_t> shifted;
    // Subtracting 8 never wraps, since the lowest value is 16.
    for (uint8_t v : luma) shifted.push_back(static_cast<uint8_t>(v - 8));
    FlatFrameReader test(device, library, 320, 240, shifted);
    AnalysisSettings s = settings({Metric::zelm, Metric::mse, Metric::psnr});
    s.segmentDuration = 0.1;  // 3 frames a segment
    VideoQualityAnalyzer analyzer(device, library, *test.videoAttributes, *reference.videoAttributes, s, false, "CLI",
                                  "2.0.0");
    AnalysisOutcome outcome = analyzer.analyze(test, reference, false);
    ASSERT_TRUE(outcome.ok) << outcome.message;
    EXPECT_EQ(analyzer.numFrames(), 6);
    EXPECT_EQ(analyzer.numSegments(), 2);
    // Eight code values out of the 219 between 16 and 235 make each frame's MSE (8/219)² ≈
    // 0.00133, which the log prints as 0.0013. PSNR is 20·log10(219/8) ≈ 28.75, printed as 28.7.
    const double expectedMSE = (8.0 / 219.0) * (8.0 / 219.0);
    for (double mse : analyzer.frameScores().at(Metric::mse)) EXPECT_NEAR(mse, expectedMSE, 1e-8);
    for (double zelm : analyzer.frameScores().at(Metric::zelm)) {
        EXPECT_GE(zelm, 1.0);
        EXPECT_LE(zelm, 5.0);
    }
    EXPECT_DOUBLE_EQ(analyzer.analysisProgress().progress(), 100.0);
    ASSERT_FALSE(infos.empty());
    bool sawFrameLine = false;
    for (const auto& line : infos) {
        // rfind at position 0 checks that the line starts with the frame-2 prefix, so the padded
        // field widths are part of the expected format.
        if (line.rfind("Frame:    2, ZELM, ", 0) == 0) {
            sawFrameLine = true;
            EXPECT_NE(line.find(", MSE,   0.0013, PSNR,  28.7"), std::string::npos) << line;
        }
    }
    EXPECT_TRUE(sawFrameLine);
}

// Frames of the analysis size are made and scored by PSNR in one sweep; frames that are
// resampled first are scored after it. Both give every metric of every pair.
TEST_F(VideoQualityAnalyzerTest, ScoresFramesMadeInOneSweepAndResampledFramesAlike) {
    // The test values differ from the reference by +10, −10, −10 and +12 code values, so
    // differences of both signs are covered at both sizes.
    for (int64_t scale : {1, 2}) {
        const std::vector<uint8_t> luma{16, 100, 235, 40};
        const std::vector<uint8_t> shifted{26, 90, 225, 52};
        FlatFrameReader reference(device, library, 320 * scale, 240 * scale, luma);
        FlatFrameReader test(device, library, 320 * scale, 240 * scale, shifted);
        VideoQualityAnalyzer analyzer(device, library, *test.videoAttributes, *reference.videoAttributes,
                                      settings({Metric::psnr, Metric::zelm, Metric::mse}), false, "CLI", "2.0.0");
        ASSERT_TRUE(analyzer.analyze(test, reference, false).ok) << "scale " << scale;
        const auto& mse = analyzer.frameScores().at(Metric::mse);
        const auto& psnr = analyzer.frameScores().at(Metric::psnr);
        ASSERT_EQ(mse.size(), luma.size());
        ASSERT_EQ(psnr.size(), luma.size());
        EXPECT_EQ(analyzer.frameScores().at(Metric::zelm).size(), luma.size());
        for (size_t i = 0; i < luma.size(); ++i) {
            // The signed difference is divided by 219 and squared. For frame 0 that is (26 − 16) /
            // 219.
            const double difference = (static_cast<double>(shifted[i]) - luma[i]) / 219.0;
            EXPECT_NEAR(mse[i], difference * difference, 1e-7) << "scale " << scale << ", frame " << i;
            // PSNR must equal psnrFromMSE of the stored MSE exactly, not just nearly.
            EXPECT_EQ(psnr[i], psnrFromMSE(mse[i])) << "scale " << scale << ", frame " << i;
        }
    }
}

TEST_F(VideoQualityAnalyzerTest, SkipFirstFrameDropsTheFirstPairOnly) {
    const std::vector<uint8_t> reference{16, 16, 16, 16};
    const std::vector<uint8_t> test{235, 20, 20, 20};  // the first pair is far worse than the rest
    FlatFrameReader ref(device, library, 320, 240, reference);
    FlatFrameReader tst(device, library, 320, 240, test);
    VideoQualityAnalyzer analyzer(device, library, *tst.videoAttributes, *ref.videoAttributes,
                                  settings({Metric::mse}), false, "CLI", "2.0.0");
    // With the skip flag set, the 235-against-16 pair is dropped. That leaves three MSEs of
    // (4/219)² each.
    ASSERT_TRUE(analyzer.analyze(tst, ref, true).ok);
    const auto& mse = analyzer.frameScores().at(Metric::mse);
    ASSERT_EQ(mse.size(), 3u);
    for (double v : mse) EXPECT_NEAR(v, (4.0 / 219.0) * (4.0 / 219.0), 1e-9);
}

TEST_F(VideoQualityAnalyzerTest, FailsWhenNothingIsLeftToPool) {
    FlatFrameReader ref(device, library, 320, 240, {16});
    FlatFrameReader tst(device, library, 320, 240, {16});
    VideoQualityAnalyzer analyzer(device, library, *tst.videoAttributes, *ref.videoAttributes,
                                  settings({Metric::psnr}), false, "CLI", "2.0.0");
    // One frame each, and skipping it leaves no scores, so the failure arrives in the outcome
    // rather than as an exception.
    AnalysisOutcome outcome = analyzer.analyze(tst, ref, true);
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.message, "Temporal pooling failed");
}

TEST_F(VideoQualityAnalyzerTest, ReaderFailureFailsTheAnalysis) {
    FlatFrameReader ref(device, library, 320, 240, {16, 16, 16, 16});
    FlatFrameReader tst(device, library, 320, 240, {16, 16}, /*failAtEnd=*/true);
    // The test reader has 2 frames and fails after them. Its attributes are copied from the
    // reference so that construction passes its checks, and the recorded read failure becomes the
    // outcome's message.
    VideoAttributes testAttributes = *ref.videoAttributes;
    VideoQualityAnalyzer analyzer(device, library, testAttributes, *ref.videoAttributes, settings({Metric::psnr}),
                                  false, "CLI", "2.0.0");
    AnalysisOutcome outcome = analyzer.analyze(tst, ref, false);
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.message, "Read failed in flat");
}

// Every step asks both readers before it looks at either answer, so a test input that breaks
// right where the reference ends fails the analysis, whichever of the two is longer.
TEST_F(VideoQualityAnalyzerTest, AsksBothReadersEveryStep) {
    struct Case {
        size_t referenceFrames, testFrames;
        bool testFailsAtEnd;
        const char* failure;  // nullptr: scored
    };
    // With equal lengths both readers are asked a third time, so the test's failure is recorded
    // even though the reference has also ended. With the longer test, the reference ends while the
    // test still has frames, so its failure is never reached.
    const std::vector<Case> cases{
        {2, 2, true, "Read failed in flat"},
        {4, 2, true, "Read failed in flat"},
        {2, 4, true, nullptr},  // the reference ends first, before the test breaks
        {2, 2, false, nullptr},
        {4, 2, false, nullptr},
    };
    for (const Case& c : cases) {
        FlatFrameReader ref(device, library, 320, 240, std::vector<uint8_t>(c.referenceFrames, 16));
        FlatFrameReader tst(device, library, 320, 240, std::vector<uint8_t>(c.testFrames, 20), c.testFailsAtEnd);
        // Both sides take the reference attributes and force is set, so length differences never
        // stop construction.
        VideoQualityAnalyzer analyzer(device, library, *ref.videoAttributes, *ref.videoAttributes,
                                      settings({Metric::psnr}), true, "CLI", "2.0.0");
        const AnalysisOutcome outcome = analyzer.analyze(tst, ref, false);
        const std::string what = std::to_string(c.referenceFrames) + " against " + std::to_string(c.testFrames);
        EXPECT_EQ(outcome.ok, c.failure == nullptr) << what;
        if (c.failure) EXPECT_EQ(outcome.message, c.failure) << what;
        else EXPECT_EQ(analyzer.numFrames(), static_cast<int64_t>(std::min(c.referenceFrames, c.testFrames))) << what;
    }
}

TEST_F(VideoQualityAnalyzerTest, ImagesAgainstImagesOneFrameImagesAgainstVideoRefused) {
    // Image readers repeat their one frame forever, so a pair of images is scored as a single
    // frame in a single segment.
    FlatFrameReader imageA(device, library, 320, 240, {100}, false, true);
    FlatFrameReader imageB(device, library, 320, 240, {110}, false, true);
    FlatFrameReader video(device, library, 320, 240, {100, 100});
    {
        VideoQualityAnalyzer analyzer(device, library, *imageA.videoAttributes, *imageB.videoAttributes,
                                      settings({Metric::psnr}), false, "CLI", "2.0.0");
        ASSERT_TRUE(analyzer.analyze(imageA, imageB, false).ok);
        EXPECT_EQ(analyzer.numFrames(), 1);
        EXPECT_EQ(analyzer.numSegments(), 1);
        EXPECT_DOUBLE_EQ(analyzer.analysisProgress().progress(), 100.0);
    }
    // An image against a video is refused in either order, even with force set. The refusal comes
    // from analyze, not the constructor.
    for (auto [test, reference] : {std::pair{&imageA, &video}, std::pair{&video, &imageA}}) {
        VideoQualityAnalyzer analyzer(device, library, *test->videoAttributes, *reference->videoAttributes,
                                      settings({Metric::psnr}), true, "CLI", "2.0.0");
        AnalysisOutcome outcome = analyzer.analyze(*test, *reference, false);
        EXPECT_FALSE(outcome.ok);
        EXPECT_EQ(outcome.message, "Images can not be compared to videos");
    }
}

} // namespace

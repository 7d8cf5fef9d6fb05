// The ZELM score on real content: the pictures of two sources of the calibration training set
// (a photo with camera noise, a flower), at the set's scale in a 480x272 window, 12 frames,
// each with distortions from the set. Checks order and rough level, not the
// figures of the calibration table. Needs the Debian packages forensics-samples-files and
// libjxl-testdata for the pictures.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/ZELMBlockiness.h"
#include "gpu/Library.h"
#include "tests/support/TestSupport.h"

namespace {

constexpr int64_t kWidth = 480, kHeight = 272;
constexpr int kFrames = 12;
const std::string kPhoto = "/usr/share/forensics-samples/original-files/pic2/IMG_20200124_231153.jpg";
const std::string kFlower = "/usr/share/libjxl-testdata/jxl/flower/flower.png";
const std::string kVideoRange = "scale=out_color_matrix=bt709:out_range=tv,format=yuv420p";

using Luma = std::vector<std::vector<float>>;  // frames of normalised luma

// A source at the scale of the training set's 1080p frames: the picture cut and scaled once,
// then a window of it moving by a few pixels per frame.
struct Source {
    std::string name;
    std::string picture;
    std::string filter;
};

const Source kSources[] = {
    // The set's pan over the dog photo (scaled by 0.8, mild temporal noise), only the window.
    {"dogtile_pan", kPhoto,
     "crop=680:380:860:1860,scale=544:304:flags=lanczos,loop=loop=11:size=1,setpts=N/30/TB,"
     "crop=480:272:x='12+3*n':y='20-n'," + kVideoRange + ",noise=alls=3:allf=t"},
    // The flower photo at the scale of the set's zoom, panning instead of zooming.
    {"flower_pan", kFlower,
     "crop=2268:1276:0:100,scale=1920:1080:flags=bicubic,loop=loop=11:size=1,setpts=N/30/TB,"
     "crop=480:272:x='720+2*n':y='400+n'," + kVideoRange},
};

// Distortions of the set: x264 CRF by name, otherwise a filter (pixelation by 8 on this window).
const std::map<std::string, std::string> kFilters = {
    {"gblur3", "gblur=sigma=3"},
    {"noise12", "noise=alls=12"},
    {"pixelate8", "scale=60:34:flags=neighbor,scale=480:272:flags=neighbor"},
};
const char* const kDistortions[] = {"x264_crf18", "x264_crf38", "x264_crf46", "gblur3", "noise12", "pixelate8"};

struct Clips {
    Luma reference;
    std::map<std::string, Luma> distorted;
};

struct Features {
    double score = 0, fin = 0, hor = 0, ver = 0;
};

class ZELMCalibrationTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        for (const std::string& picture : {kPhoto, kFlower})
            if (!std::filesystem::exists(picture)) {
                missing_ = picture;
                return;
            }
        dir_ = new testsupport::TempDir();
        clips_ = new std::map<std::string, Clips>();
        for (const Source& source : kSources) {
            const auto path = [&](const std::string& suffix) { return (*dir_ / (source.name + suffix)).string(); };
            const std::string ref = path(".yuv");
            testsupport::runFfmpeg({"-i", source.picture, "-vf", source.filter, "-frames:v", std::to_string(kFrames),
                                    "-pix_fmt", "yuv420p", "-f", "rawvideo", ref});
            // All distortions in one run (one output each), then the encodes decoded in another.
            std::vector<std::string> distort = {"-f", "rawvideo", "-pix_fmt", "yuv420p", "-s", "480x272",
                                                "-r", "30", "-i", ref};
            std::vector<std::string> decode;
            for (const std::string distortion : kDistortions) {
                if (distortion.rfind("x264_crf", 0) == 0) {
                    const std::string mp4 = path("." + distortion + ".mp4");
                    distort.insert(distort.end(), {"-c:v", "libx264", "-preset", "medium", "-crf", distortion.substr(8),
                                                   "-threads", "1", mp4});
                    decode.insert(decode.end(), {"-i", mp4});
                } else {
                    distort.insert(distort.end(), {"-vf", kFilters.at(distortion), "-f", "rawvideo", path("." + distortion + ".yuv")});
                }
            }
            testsupport::runFfmpeg(distort);
            int input = 0;
            for (const std::string distortion : kDistortions)
                if (distortion.rfind("x264_crf", 0) == 0)
                    decode.insert(decode.end(), {"-map", std::to_string(input++), "-f", "rawvideo", "-pix_fmt", "yuv420p",
                                                 path("." + distortion + ".yuv")});
            testsupport::runFfmpeg(decode);

            Clips& clips = (*clips_)[source.name];
            clips.reference = load(ref);
            for (const std::string distortion : kDistortions) clips.distorted[distortion] = load(path("." + distortion + ".yuv"));
        }
    }
    static void TearDownTestSuite() {
        delete clips_;
        delete dir_;
    }

    void SetUp() override {
        ASSERT_TRUE(missing_.empty()) << "no " << missing_ << ": apt-get install forensics-samples-files libjxl-testdata";
    }

    // Luma of 8-bit video-range 4:2:0 frames, normalised to 0..1.
    static Luma load(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        const size_t frameBytes = kWidth * kHeight * 3 / 2;
        std::vector<unsigned char> bytes(frameBytes);
        Luma frames;
        while (in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(frameBytes))) {
            std::vector<float> luma(kWidth * kHeight);
            for (size_t i = 0; i < luma.size(); ++i) luma[i] = (static_cast<float>(bytes[i]) - 16.0f) / 219.0f;
            frames.push_back(std::move(luma));
        }
        return frames;
    }

    gpu::TexturePtr texture(const std::vector<float>& luma) {
        auto t = device_->newTexture(gpu::PixelFormat::R32Float, kWidth, kHeight);
        for (int64_t y = 0; y < kHeight; ++y)
            std::copy_n(luma.data() + y * kWidth, kWidth, t->row<float>(static_cast<uint64_t>(y)));
        return t;
    }

    // Segment mean of the score and the means of the blockiness features.
    Features score(const Luma& test, const Luma& reference) {
        ZELMBlockiness zelm(device_, library_, kWidth, kHeight, TransferCharacteristics::BT709, 30.0);
        Features sum;
        const size_t n = std::min(test.size(), reference.size());
        for (size_t i = 0; i < n; ++i) {
            auto tst = texture(test[i]), ref = texture(reference[i]);
            const ZELMFrameResult r = zelm.computeFrameScore(*tst, *ref);
            sum.score += r.score;
            sum.fin += r.finBlockiness;
            sum.hor += r.horBlockinessStrength;
            sum.ver += r.verBlockinessStrength;
        }
        const double d = static_cast<double>(n);
        return {sum.score / d, sum.fin / d, sum.hor / d, sum.ver / d};
    }

    // Every distortion of a source, scored.
    std::map<std::string, Features> scoreAll(const std::string& source) {
        const Clips& clips = clips_->at(source);
        std::map<std::string, Features> results;
        for (const auto& [distortion, luma] : clips.distorted) {
            results[distortion] = score(luma, clips.reference);
            const Features& f = results[distortion];
            std::printf("%s %s: score %.3f  fin %.4f  hor %.5f  ver %.5f\n", source.c_str(), distortion.c_str(), f.score,
                        f.fin, f.hor, f.ver);
        }
        return results;
    }

    ZELMFrameResult scoreOne(const std::vector<float>& test, const std::vector<float>& reference) {
        ZELMBlockiness zelm(device_, library_, kWidth, kHeight, TransferCharacteristics::BT709, 30.0);
        auto tst = texture(test), ref = texture(reference);
        return zelm.computeFrameScore(*tst, *ref);
    }

    gpu::DevicePtr device_ = gpu::Device::createSystemDefault();
    gpu::LibraryPtr library_ = gpu::Library::load(ZELM_KERNEL_LIBRARY);
    static std::string missing_;
    static testsupport::TempDir* dir_;
    static std::map<std::string, Clips>* clips_;
};

std::string ZELMCalibrationTest::missing_;
testsupport::TempDir* ZELMCalibrationTest::dir_ = nullptr;
std::map<std::string, Clips>* ZELMCalibrationTest::clips_ = nullptr;

} // namespace

TEST_F(ZELMCalibrationTest, IdenticalVideosScoreFiveOnEveryFrame) {
    for (const Source& source : kSources) {
        const Luma& reference = clips_->at(source.name).reference;
        ASSERT_EQ(reference.size(), static_cast<size_t>(kFrames));
        ZELMBlockiness zelm(device_, library_, kWidth, kHeight, TransferCharacteristics::BT709, 30.0);
        for (const auto& luma : reference) {
            auto tst = texture(luma), ref = texture(luma);
            EXPECT_EQ(zelm.computeFrameScore(*tst, *ref).score, 5.0) << source.name;
        }
    }
}

TEST_F(ZELMCalibrationTest, ScoresFollowViewersAcrossDistortions) {
    double bestPixelated = 1.0;
    for (const Source& source : kSources) {
        SCOPED_TRACE(source.name);
        std::map<std::string, Features> r = scoreAll(source.name);
        auto s = [&](const char* distortion) { return r.at(distortion).score; };
        // The compression ladder falls; a near-transparent encode stays near the top.
        EXPECT_GE(s("x264_crf18"), 4.7);
        EXPECT_GT(s("x264_crf18"), s("x264_crf38") + 0.3);
        EXPECT_GT(s("x264_crf38"), s("x264_crf46") + 0.3);
        EXPECT_LE(s("x264_crf46"), 3.2);
        // Strong blur is plainly worse than a transparent encode, and worse than medium compression:
        // it flattens every edge, where the encode keeps them sharp.
        EXPECT_LT(s("gblur3"), s("x264_crf18") - 1.0);
        EXPECT_LT(s("gblur3"), s("x264_crf38"));
        // Additive noise of this size is mild to viewers: above medium compression.
        EXPECT_GE(s("noise12"), 4.0);
        EXPECT_GT(s("noise12"), s("x264_crf38"));
        // Heavy pixelation is below medium compression, with blockiness on the strengths' scale.
        const Features& pixelated = r.at("pixelate8");
        EXPECT_LT(pixelated.score, s("x264_crf38"));
        EXPECT_GT(pixelated.fin, 0.0);
        EXPECT_GT(pixelated.hor, 0.0);
        EXPECT_GT(pixelated.ver, 0.0);
        EXPECT_LE(pixelated.hor, 0.002);
        EXPECT_LE(pixelated.ver, 0.002);
        bestPixelated = std::max(bestPixelated, pixelated.score);
    }
    // Pixelation spreads over the scale with the content instead of pinning at the bottom.
    EXPECT_GT(bestPixelated, 1.3);
}

TEST_F(ZELMCalibrationTest, BlockAveragesScoreBelowNoiseOfEqualError) {
    const std::vector<float>& reference = clips_->at("dogtile_pan").reference[kFrames / 2];
    std::vector<float> blocky(reference.size());
    for (int64_t by = 0; by < kHeight; by += 8)
        for (int64_t bx = 0; bx < kWidth; bx += 8) {
            double sum = 0.0;
            for (int64_t y = by; y < by + 8; ++y)
                for (int64_t x = bx; x < bx + 8; ++x) sum += reference[y * kWidth + x];
            for (int64_t y = by; y < by + 8; ++y)
                for (int64_t x = bx; x < bx + 8; ++x) blocky[y * kWidth + x] = static_cast<float>(sum / 64.0);
        }
    double mse = 0.0;
    for (size_t i = 0; i < reference.size(); ++i) mse += std::pow(blocky[i] - reference[i], 2);
    mse /= static_cast<double>(reference.size());

    std::mt19937 random(7);
    std::normal_distribution<double> gaussian;
    std::vector<double> noise(reference.size());
    double power = 0.0;
    for (double& n : noise) {
        n = gaussian(random);
        power += n * n;
    }
    const double gain = std::sqrt(mse / (power / static_cast<double>(noise.size())));
    std::vector<float> noisy(reference.size());
    for (size_t i = 0; i < noisy.size(); ++i) noisy[i] = static_cast<float>(reference[i] + gain * noise[i]);

    const ZELMFrameResult blockyResult = scoreOne(blocky, reference);
    const ZELMFrameResult noisyResult = scoreOne(noisy, reference);
    std::printf("MSE %.6f: blocks %.3f (fin %.4f, hor %.5f, ver %.5f), noise %.3f (fin %.4f)\n", mse, blockyResult.score,
                blockyResult.finBlockiness, blockyResult.horBlockinessStrength, blockyResult.verBlockinessStrength,
                noisyResult.score, noisyResult.finBlockiness);
    EXPECT_LT(blockyResult.score, noisyResult.score);
    EXPECT_GT(blockyResult.finBlockiness, 0.0);
    EXPECT_GT(blockyResult.horBlockinessStrength, 0.0);
    EXPECT_GT(blockyResult.verBlockinessStrength, 0.0);
}

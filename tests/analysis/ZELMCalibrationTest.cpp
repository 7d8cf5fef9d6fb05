// The ZELM score on textured, moving content against an x264 compression ladder.
#include <cmath>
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

constexpr int64_t kWidth = 640, kHeight = 360;
constexpr int kFrames = 16;
const int kCrfs[] = {18, 30, 38, 45};

using Luma = std::vector<std::vector<float>>;  // frames of normalised luma

struct Features {
    double score = 0, f1 = 0, f2 = 0, fin = 0, hor = 0, ver = 0;
};

class ZELMCalibrationTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new testsupport::TempDir();
        const std::string ref = (*dir_ / "ref.yuv").string();
        // A zooming fractal: smooth gradients that block under compression beside fine detail,
        // with soft temporal grain like a camera's.
        testsupport::runFfmpeg({"-f", "lavfi", "-i",
                                "mandelbrot=s=640x360:r=30:start_scale=0.3:end_scale=0.05:end_pts=200,format=yuv420p,"
                                "noise=alls=6:allf=t,gblur=sigma=0.6",
                                "-frames:v", std::to_string(kFrames), "-f", "rawvideo", ref});
        reference_ = new Luma(load(ref));
        ladder_ = new std::map<int, Luma>();
        for (int crf : kCrfs) {
            const std::string mp4 = (*dir_ / ("crf" + std::to_string(crf) + ".mp4")).string();
            const std::string yuv = (*dir_ / ("crf" + std::to_string(crf) + ".yuv")).string();
            testsupport::runFfmpeg({"-f", "rawvideo", "-pix_fmt", "yuv420p", "-s", "640x360", "-r", "30", "-i", ref,
                                    "-c:v", "libx264", "-preset", "medium", "-crf", std::to_string(crf), mp4});
            testsupport::runFfmpeg({"-i", mp4, "-f", "rawvideo", "-pix_fmt", "yuv420p", yuv});
            (*ladder_)[crf] = load(yuv);
        }
    }
    static void TearDownTestSuite() {
        delete ladder_;
        delete reference_;
        delete dir_;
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

    // Segment mean of the score and the means of the features (the temporal feature
    // without the first frame, where it is 0 by definition).
    Features score(const Luma& test) {
        ZELMBlockiness zelm(device_, library_, kWidth, kHeight, TransferCharacteristics::BT709, 30.0);
        Features sum;
        const size_t n = std::min(test.size(), reference_->size());
        for (size_t i = 0; i < n; ++i) {
            auto tst = texture(test[i]), ref = texture((*reference_)[i]);
            const ZELMFrameResult r = zelm.computeFrameScore(*tst, *ref);
            sum.score += r.score;
            sum.f1 += r.f1;
            sum.f2 += r.f2;
            sum.fin += r.finBlockiness;
            sum.hor += r.horBlockinessStrength;
            sum.ver += r.verBlockinessStrength;
        }
        const double d = static_cast<double>(n);
        return {sum.score / d, sum.f1 / d, sum.f2 / (d - 1.0), sum.fin / d, sum.hor / d, sum.ver / d};
    }

    ZELMFrameResult scoreOne(const std::vector<float>& test, const std::vector<float>& reference) {
        ZELMBlockiness zelm(device_, library_, kWidth, kHeight, TransferCharacteristics::BT709, 30.0);
        auto tst = texture(test), ref = texture(reference);
        return zelm.computeFrameScore(*tst, *ref);
    }

    gpu::DevicePtr device_ = gpu::Device::createSystemDefault();
    gpu::LibraryPtr library_ = gpu::Library::load(ZELM_KERNEL_LIBRARY);
    static testsupport::TempDir* dir_;
    static Luma* reference_;
    static std::map<int, Luma>* ladder_;
};

testsupport::TempDir* ZELMCalibrationTest::dir_ = nullptr;
Luma* ZELMCalibrationTest::reference_ = nullptr;
std::map<int, Luma>* ZELMCalibrationTest::ladder_ = nullptr;

} // namespace

TEST_F(ZELMCalibrationTest, IdenticalVideosScoreFiveOnEveryFrame) {
    ASSERT_EQ(reference_->size(), static_cast<size_t>(kFrames));
    ZELMBlockiness zelm(device_, library_, kWidth, kHeight, TransferCharacteristics::BT709, 30.0);
    for (const auto& luma : *reference_) {
        auto tst = texture(luma), ref = texture(luma);
        EXPECT_EQ(zelm.computeFrameScore(*tst, *ref).score, 5.0);
    }
}

TEST_F(ZELMCalibrationTest, ScoreFallsAlongTheCompressionLadder) {
    std::map<int, Features> results;
    for (int crf : kCrfs) {
        results[crf] = score((*ladder_)[crf]);
        const Features& f = results[crf];
        std::printf("CRF %d: score %.3f  f1 %.4f  f2 %.2f  finBlockiness %.4f  hor %.5f  ver %.5f\n", crf, f.score, f.f1,
                    f.f2, f.fin, f.hor, f.ver);
    }
    EXPECT_GT(results[18].score, results[30].score);
    EXPECT_GT(results[30].score, results[38].score);
    EXPECT_GT(results[38].score, results[45].score);
    EXPECT_GE(results[18].score, 4.3);
    EXPECT_LE(results[45].score, 2.5);

    // Strong compression lands the features on the scale the model was fitted to.
    using namespace zelm_model;
    const Features& worst = results[45];
    const std::pair<double, double> features[] = {
        {worst.f1, mu1}, {worst.f2, mu2}, {worst.fin, mu3}, {worst.hor, mu4}, {worst.ver, mu5}};
    for (auto [value, mu] : features) {
        EXPECT_GT(value, mu / 3.0) << "mean " << mu;
        EXPECT_LT(value, mu * 3.0) << "mean " << mu;
    }
}

TEST_F(ZELMCalibrationTest, BlockAveragesScoreBelowNoiseOfEqualError) {
    const std::vector<float>& reference = (*reference_)[kFrames / 2];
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

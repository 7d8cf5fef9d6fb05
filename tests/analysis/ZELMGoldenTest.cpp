// Pins the exact bits of the ZELM frame results and of PSNR/MSE on fixed inputs, at several
// thread counts, run one by one and fused, so that a change in how the passes are scheduled is
// checked against the results the passes gave before, not only against itself.
//
// When the per-pixel math changes on purpose, print the current values and paste them here:
//   ZELM_PRINT_GOLDEN=1 build/bin/zelm_tests_analysis --gtest_filter='ZELMGolden*'
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/PSNR.h"
#include "analysis/ZELMBlockiness.h"
#include "gpu/ExecutionMode.h"
#include "gpu/Library.h"
#include "gpu/WorkerThreads.h"
#include "input/FormattedVideoReader.h"
#include "tests/support/TestSupport.h"

namespace {

using Bits = std::vector<uint64_t>;

// Each golden run is repeated at these worker thread counts, first with fused execution off and
// then on. Only the first entry's unfused run is printed when printing is asked for.
const int kThreadCounts[] = {1, 3, 8};

// Only whether the variable exists is checked, so any value turns printing on, even an empty one.
bool printing() { return std::getenv("ZELM_PRINT_GOLDEN") != nullptr; }

// The ZELM rows of the tables follow this order. bit_cast compares the raw patterns of the
// doubles, so a change in the last bit, or between 0.0 and -0.0, fails the test.
Bits bitsOf(const ZELMFrameResult& r) {
    Bits bits;
    for (double v : {r.score, r.rawScore, r.f1, r.f1MaskedMean, r.f2, r.horBlockinessStrength,
                     r.verBlockinessStrength, r.finBlockiness})
        bits.push_back(std::bit_cast<uint64_t>(v));
    return bits;
}

// The PSNR rows hold three words, in the order mse, psnr, mad.
Bits bitsOf(const PSNRResult& r) {
    return {std::bit_cast<uint64_t>(r.mse), std::bit_cast<uint64_t>(r.psnr), std::bit_cast<uint64_t>(r.mad)};
}

// Writes the same brace list of 0x-prefixed 16-digit words that the tables use, so printed rows
// can be pasted in directly. The 32-byte buffer fits the longest word: ", " plus "0x" plus 16
// digits plus the terminator is 21 bytes.
std::string hex(const Bits& bits) {
    std::string text = "{";
    char word[32];
    for (size_t i = 0; i < bits.size(); ++i) {
        std::snprintf(word, sizeof word, "%s0x%016llx", i ? ", " : "", static_cast<unsigned long long>(bits[i]));
        text += word;
    }
    return text + "}";
}

void print(const char* name, const std::vector<Bits>& rows) {
    std::printf("%s:\n", name);
    for (const Bits& row : rows) std::printf("    %s,\n", hex(row).c_str());
}

// Deterministic content without library math: smooth ramps, a moving bright square, grain
// from an integer hash, and black bars at the top and bottom for the border detection.
float referencePixel(uint64_t x, uint64_t y, uint64_t height, int t) {
    // With height 182, rows 0..11 and 170..181 are black, since y + 12 >= 182 starts at y = 170.
    if (y < 12 || y + 12 >= height) return 0.0f;
    const uint32_t hash = static_cast<uint32_t>((x * 73856093u) ^ (y * 19349663u) ^ (static_cast<uint32_t>(t) * 83492791u));
    // The ramp shifts two columns per frame and wraps every 97 columns, which makes a sharp edge.
    // For example, x=10, y=20, t=0 gives about 0.2 + 0.052 + 0.033 plus up to 0.03 of grain. The
    // largest value, 0.823 plus the square's 0.15, stays below 1.
    float v = 0.2f + 0.5f * static_cast<float>((x + 2 * static_cast<uint64_t>(t)) % 97) / 97.0f +
              0.1f * static_cast<float>(y % 61) / 61.0f + 0.03f * static_cast<float>(hash % 1024) / 1024.0f;
    // The 60x40 square starts at (40,50) and moves 3 right and 1 down per frame; at t=2 it covers
    // x 46..105 and y 52..91.
    const uint64_t sx = 40 + 3 * static_cast<uint64_t>(t), sy = 50 + static_cast<uint64_t>(t);
    if (x >= sx && x < sx + 60 && y >= sy && y < sy + 40) v += 0.15f;
    return v;
}

// The test: 8x8 blocks flattened to their top-left value on the left half, coarse grain on the right.
float testPixel(uint64_t x, uint64_t y, uint64_t width, uint64_t height, int t) {
    // Clearing the low three bits picks the block's top-left corner: (13,21) reads the reference
    // at (8,16). A block's rows can therefore differ from the bars. Rows 170..175 copy row 168 and
    // are not black, while rows 176..181 copy row 176 and are black.
    if (x < width / 2) return referencePixel(x & ~uint64_t{7}, y & ~uint64_t{7}, height, t);
    // The grain depends only on position, so it is the same in every frame. It lies in [-0.01,
    // 0.01) and also lifts the right half of the black bars off zero.
    const uint32_t hash = static_cast<uint32_t>((x * 2654435761u) ^ (y * 40503u));
    return referencePixel(x, y, height, t) + 0.02f * (static_cast<float>(hash % 256) / 256.0f - 0.5f);
}

// Pins results on synthetic frames under BT709 and PQ, and on a decoded x264 clip. Every run goes
// through expectAtEveryThreadCount, which changes the global execution mode and thread count;
// TearDown puts them back.
class ZELMGoldenTest : public ::testing::Test {
protected:
    // Odd half sizes on purpose.
    static constexpr uint64_t kWidth = 322, kHeight = 182;
    // Three frames give six rows per synthetic table, alternating PSNR and ZELM.
    static constexpr int kFrames = 3;

    // Without this restore, later tests in the binary would run with the last mode and thread
    // count set here.
    void TearDown() override {
        gpu::setWorkerThreadCount(savedThreads_);
        gpu::setFusedExecution(savedFused_);
    }

    // Each frame gets new textures, because the ZELM pass has already converted the previous pair.
    gpu::TexturePtr frame(int t, bool isTest) {
        auto texture = device_->newTexture(gpu::PixelFormat::R32Float, kWidth, kHeight);
        for (uint64_t y = 0; y < kHeight; ++y)
            for (uint64_t x = 0; x < kWidth; ++x)
                texture->row<float>(y)[x] = isTest ? testPixel(x, y, kWidth, kHeight, t) : referencePixel(x, y, kHeight, t);
        return texture;
    }

    // PSNR of the pair first, then the ZELM frame (which converts both in place), per frame.
    std::vector<Bits> syntheticRun(TransferCharacteristics transfer) {
        PSNR psnr(device_, library_, kWidth, kHeight);
        ZELMBlockiness zelm(device_, library_, kWidth, kHeight, transfer, 25.0);
        std::vector<Bits> rows;
        // PSNR must come before ZELM on each pair; swapped, PSNR would see converted pixels and
        // the table rows would not line up.
        for (int t = 0; t < kFrames; ++t) {
            auto reference = frame(t, false), test = frame(t, true);
            rows.push_back(bitsOf(psnr.computePSNR(*test, *reference)));
            rows.push_back(bitsOf(zelm.computeFrameScore(*test, *reference)));
        }
        return rows;
    }

    // Tries all six combinations of mode and thread count against one table. Rows are compared as
    // hex text, so a failure shows both sides in pasteable form. Printing happens before the
    // checks, so new values can be printed even when they fail. A size mismatch returns from this
    // helper and skips the remaining combinations.
    void expectAtEveryThreadCount(const char* name, const std::vector<Bits>& golden,
                                  const std::function<std::vector<Bits>()>& run) {
        for (bool fused : {false, true})
            for (int threads : kThreadCounts) {
                gpu::setFusedExecution(fused);
                gpu::setWorkerThreadCount(threads);
                const std::vector<Bits> rows = run();
                if (printing() && !fused && threads == kThreadCounts[0]) print(name, rows);
                ASSERT_EQ(rows.size(), golden.size()) << name;
                for (size_t i = 0; i < rows.size(); ++i)
                    EXPECT_EQ(hex(rows[i]), hex(golden[i]))
                        << name << ", row " << i << ", " << threads << " threads, " << (fused ? "fused" : "one by one");
            }
    }

    // These members are set when the fixture is built, so they save the global settings before any
    // test changes them.
    int savedThreads_ = gpu::workerThreadCount();
    bool savedFused_ = gpu::fusedExecution();
    gpu::DevicePtr device_ = gpu::Device::createSystemDefault();
    gpu::LibraryPtr library_ = device_->newLibrary(ZELM_KERNEL_LIBRARY);
};

// Rows alternate PSNR (mse, psnr, mad) and ZELM (score, raw score, f1, masked mean, f2, horizontal
// and vertical strength, final blockiness), one pair per frame.
const std::vector<Bits> kSyntheticBT709 = {
    {0x3f8977c040000000, 0x40330daae8630b1b, 0x3fa3461ea0000000},
    {0x3ff0000000000000, 0xbfea45e545232ae8, 0x3fca6e8e1e9be9e5, 0x3fba8d7de172b4a7, 0x0000000000000000, 0x3f442405c500a1d1, 0x3f412e36ad6bd866, 0x3fb6cc02406b3127},
    {0x3f80ae4720000000, 0x4034e4219c4f5714, 0x3f9eb84b40000000},
    {0x3ff0000000000000, 0x3fe009a5fb8ebfec, 0x3fc48586276e8bdd, 0x3fb572d2f46ed226, 0x400f8504ebc00000, 0x3f4690c5daa00000, 0x3f374421d5d3205e, 0x3fb5efab919d820f},
    {0x3f836491c0000000, 0x40343ca4637c3156, 0x3fa0937520000000},
    {0x3ff0000000000000, 0xbfb8932284b24e00, 0x3fc81358b32fb1a8, 0x3fb85ffdefc4d232, 0x40081877dcd00000, 0x3f45936005333333, 0x3f2ab17c5724e871, 0x3fb61f4fa4f2349e},
};

// PSNR takes no transfer argument, so its rows match those of kSyntheticBT709; only the ZELM rows
// differ.
const std::vector<Bits> kSyntheticPQ = {
    {0x3f8977c040000000, 0x40330daae8630b1b, 0x3fa3461ea0000000},
    {0x3ff0000000000000, 0xbff1810b1969c0d0, 0x3fcfdc4d2bbfdfd2, 0x3fc3119847dd3327, 0x0000000000000000, 0x3f3d51bc95d8469f, 0x3f337528dccc415d, 0x3fac790e63686c7f},
    {0x3f80ae4720000000, 0x4034e4219c4f5714, 0x3f9eb84b40000000},
    {0x3ff0000000000000, 0x3fccf2a24501afc0, 0x3fcb4897fd95e92e, 0x3fc07700a88b03bf, 0x401e071e1ca00000, 0x3f3dfacd7aae5640, 0x3f2914a1f4666666, 0x3fab4363e5c1e3da},
    {0x3f836491c0000000, 0x40343ca4637c3156, 0x3fa0937520000000},
    {0x3ff0000000000000, 0xbfd59b45a0f1c238, 0x3fce10256a654f68, 0x3fc2015d03d6389f, 0x40170ad860500000, 0x3f3dfe11f2bf5115, 0x3f2767ce81882722, 0x3fab4f4cea97107e},
};

// testsrc2 at 25 fps for 0.2 s gives five frames, so there are ten rows.
const std::vector<Bits> kClip = {
    {0x3f5aed0d80000000, 0x403bd7acf7de9570, 0x3f9048d540000000},
    {0x3ff0000000000000, 0x3fde913b6d2df6b0, 0x3fcac61e23b0d339, 0x3fb8034155910f93, 0x0000000000000000, 0x3f3427489d8f2fbb, 0x3f3847be6b3bea36, 0x3f78bb1d69dd5a77},
    {0x3f5fe85620000000, 0x403b1af282159fa4, 0x3f91b53be0000000},
    {0x3ff0000000000000, 0x3fe171da270f5a1c, 0x3fcb575ef248bc19, 0x3fb9c926bca1af28, 0x3ffc0ff905800000, 0x3f36cdab86db6db7, 0x3f3467459f3831f4, 0x3f7321a7ba01bff5},
    {0x3f5e617f80000000, 0x403b51758d1b2008, 0x3f9172a280000000},
    {0x3ff0000000000000, 0x3fe3f85835e73888, 0x3fcac1a955305738, 0x3fb98aa676a36f1d, 0x40007d283f600000, 0x3f22eeed737a6f4e, 0x3f34c7a1e4924925, 0x3f7e54933cb814ff},
    {0x3f614b6e60000000, 0x403ac1395298ec49, 0x3f927ea2c0000000},
    {0x3ff0000000000000, 0x3fda1928c7ac0360, 0x3fcc193a0a472913, 0x3fbadb9a572438b2, 0x3ffd0c0b80a00000, 0x3f32f3c30f6db6db, 0x3f21e0e717a6f4df, 0x3f83b6f94a5e240c},
    {0x3f619c7960000000, 0x403aad0e8d030d40, 0x3f93319820000000},
    {0x3ff0000000000000, 0x3fc6d36cb6fc40e0, 0x3fccdcf7f1b141a0, 0x3fbc1f84f7136c50, 0x40013aed16b00000, 0x3f341ce2e0000000, 0x3f43d5938a1af287, 0x3f8161b2e5ed73aa},
};

} // namespace

TEST_F(ZELMGoldenTest, SyntheticPairKeepsItsBits) {
    expectAtEveryThreadCount("kSyntheticBT709", kSyntheticBT709,
                             [&] { return syntheticRun(TransferCharacteristics::BT709); });
    // The same frames under PQ show whether the transfer-dependent path keeps its bits as well.
    expectAtEveryThreadCount("kSyntheticPQ", kSyntheticPQ, [&] { return syntheticRun(TransferCharacteristics::PQ); });
}

// An x264 clip read through the container reader: real block edges and the reader's own kernel.
TEST_F(ZELMGoldenTest, EncodedClipKeepsItsBits) {
    testsupport::TempDir dir;
    const std::string reference = (dir / "reference.mp4").string(), test = (dir / "test.mp4").string();
    // With one encoder thread, the encoded bitstream does not depend on the machine's core count.
    const std::vector<std::string> source = {"-f", "lavfi", "-i", "testsrc2=s=320x240:r=25:d=0.2", "-pix_fmt",
                                             "yuv420p", "-c:v", "libx264", "-threads", "1"};
    std::vector<std::string> lossless = source, lossy = source;
    // qp 0 makes a lossless reference; crf 42 compresses the test hard enough to leave visible
    // block edges.
    lossless.insert(lossless.end(), {"-qp", "0", reference});
    lossy.insert(lossy.end(), {"-crf", "42", test});
    testsupport::runFfmpeg(lossless);
    testsupport::runFfmpeg(lossy);

    expectAtEveryThreadCount("kClip", kClip, [&] {
        // The readers are opened inside the closure, so each combination decodes from the first
        // frame instead of from the end of the stream.
        FormattedVideoReader referenceReader(device_, library_, reference, 0, kNoEndFrame);
        FormattedVideoReader testReader(device_, library_, test, 0, kNoEndFrame);
        PSNR psnr(device_, library_, 320, 240);
        ZELMBlockiness zelm(device_, library_, 320, 240, TransferCharacteristics::BT709, 25.0);
        std::vector<Bits> rows;
        while (true) {
            gpu::TexturePtr r = referenceReader.nextFrameTexture();
            gpu::TexturePtr t = testReader.nextFrameTexture();
            // The loop stops at the shorter clip, when either reader has no frame left.
            if (!r || !t) break;
            rows.push_back(bitsOf(psnr.computePSNR(*t, *r)));
            rows.push_back(bitsOf(zelm.computeFrameScore(*t, *r)));
        }
        return rows;
    });
}

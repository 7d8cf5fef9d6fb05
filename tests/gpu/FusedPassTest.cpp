// Fused execution against one by one, bit for bit: a chain of the library's kernels and the
// image primitives with row and column sums before an in-place conversion whose rows are read
// beyond their stripe (of frames given, or made from 16-bit planes in the same sweep, and the
// difference of the two frames reduced before both are converted), halving,
// halos above and below, memoryless and stored intermediates and reductions, over awkward
// sizes, thread counts and stripe heights.
#include "gpu/ExecutionMode.h"

#include <bit>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gpu/FusedPass.h"
#include "gpu/ImagePrimitives.h"
#include "gpu/Library.h"
#include "gpu/TextureTraffic.h"
#include "gpu/Utilities.h"
#include "gpu/WorkerThreads.h"
#include "tests/support/TestSupport.h"

using namespace gpu;

namespace {

using Bits = std::vector<uint32_t>;

Bits bitsOf(const Texture& t) {
    Bits bits;
    for (uint64_t y = 0; y < t.height(); ++y)
        for (uint64_t x = 0; x < t.width(); ++x) bits.push_back(std::bit_cast<uint32_t>(t.row<float>(y)[x]));
    return bits;
}

class FusedPassTest : public ::testing::Test {
protected:
    void TearDown() override {
        setFusedExecution(false);
        setStripeRows(0);
        setWorkerThreadCount(savedThreads_);
    }

    TexturePtr frame(uint64_t width, uint64_t height, unsigned seed) {
        return testsupport::randomFrame(*device_, width, height, seed, -0.1f, 1.1f);
    }

    void dispatch(ComputeCommandEncoder& encoder, const char* name, std::vector<const Texture*> textures,
                  const void* bytes = nullptr, size_t length = 0) {
        const ComputePipelineStatePtr& pipeline = pipelines_.emplace_back(library_->newComputePipelineState(name));
        encoder.setComputePipelineState(*pipeline);
        for (int i = 0; i < 16; ++i)
            encoder.setTexture(static_cast<size_t>(i) < textures.size() ? textures[static_cast<size_t>(i)] : nullptr, i);
        if (bytes) encoder.setBytes(bytes, length, 0);
        const Texture* out = textures.back();
        encoder.dispatchThreadgroups(threadgroups(static_cast<int64_t>(out->width()), static_cast<int64_t>(out->height()),
                                                  *pipeline).threadgroupsPerGrid,
                                     {1024, 1, 1});
    }

    // A 16-bit plane of random samples.
    TexturePtr plane(uint64_t width, uint64_t height, unsigned seed) {
        TexturePtr t = device_->newTexture(PixelFormat::R16Unorm, width, height);
        uint32_t state = seed * 2654435761u + 1u;
        for (uint64_t y = 0; y < height; ++y)
            for (uint64_t x = 0; x < width; ++x) {
                state = state * 1664525u + 1013904223u;
                t->row<uint16_t>(y)[x] = static_cast<uint16_t>(state >> 16);
            }
        return t;
    }

    // The chain on fresh textures in the current execution mode; the bits of every stored result.
    // makeFrames: the two frames are made from planes at the start of the same command buffer.
    // difference: the means of the frames' squared and absolute differences, taken before the
    // frames are converted, from memoryless maps (reduced within the conversions' blocks) or
    // stored ones (which the blocks cannot hold).
    enum class Difference { none, memorylessMaps, storedMaps };
    std::vector<Bits> runChain(uint64_t width, uint64_t height, bool makeFrames = false,
                               Difference difference = Difference::none) {
        const uint64_t w = width / 2, h = height / 2;
        const auto memoryless = [&](uint64_t tw, uint64_t th) {
            return device_->newTexture(PixelFormat::R32Float, tw, th, StorageMode::memoryless);
        };
        const auto stored = [&](uint64_t tw, uint64_t th) { return device_->newTexture(PixelFormat::R32Float, tw, th); };
        auto reference = frame(width, height, 1), test = frame(width, height, 2), previous = frame(width, height, 3);
        auto dsR = stored(w, h), dsT = stored(w, h), medianR = memoryless(w, h), medianT = memoryless(w, h);
        auto left = memoryless(w, h), right = memoryless(w, h), strengthLeft = stored(w, h),
             strengthRight = memoryless(w, h), edges = stored(w, h), change = memoryless(width, height);
        auto mean1 = stored(1, 1), mean2 = stored(1, 1), mean3 = stored(1, 1), meanVariance = stored(2, 1);
        auto rowSums = stored(1, height), columnSums = stored(width, 1);
        const bool storedMaps = difference == Difference::storedMaps;
        auto squared = storedMaps ? stored(width, height) : memoryless(width, height);
        auto absolute = storedMaps ? stored(width, height) : memoryless(width, height);
        auto squaredMean = stored(1, 1), absoluteMean = stored(1, 1);
        const float display[3] = {0.0f, 203.0f, 2.4f};

        auto commandBuffer = queue_->commandBuffer();
        const TexturePtr referencePlane = plane(width, height, 4), testPlane = plane(width, height, 5);
        if (makeFrames) {
            const float range[2] = {1.1f, -0.05f};
            auto encoder = commandBuffer->computeCommandEncoder();
            dispatch(*encoder, "applyLinearEquation", {referencePlane.get(), reference.get()}, range, sizeof range);
            dispatch(*encoder, "applyLinearEquation", {testPlane.get(), test.get()}, range, sizeof range);
            encoder->endEncoding();
        }
        StatisticsMean mean(*device_);
        if (difference != Difference::none) {
            auto encoder = commandBuffer->computeCommandEncoder();
            dispatch(*encoder, "diff", {test.get(), reference.get(), squared.get(), absolute.get()});
            encoder->endEncoding();
            mean.encode(*commandBuffer, *squared, *squaredMean);
            mean.encode(*commandBuffer, *absolute, *absoluteMean);
        }
        // Sums of the reference as passed in, taken before it is converted in place.
        ReduceRowSum rowSum(*device_);
        ReduceColumnSum columnSum(*device_);
        rowSum.encode(*commandBuffer, *reference, *rowSums);
        columnSum.encode(*commandBuffer, *reference, *columnSums);
        {
            auto encoder = commandBuffer->computeCommandEncoder(DispatchType::concurrent);
            dispatch(*encoder, "bt1886ToHLG", {reference.get()}, display, sizeof display);
            dispatch(*encoder, "bt1886ToHLG", {test.get()}, display, sizeof display);
            encoder->endEncoding();
        }
        auto encoder = commandBuffer->computeCommandEncoder();
        dispatch(*encoder, "conv2x2AndDS2x", {reference.get(), test.get(), dsR.get(), dsT.get()});
        Median3x3 median(*device_);
        median.encode(*commandBuffer, *dsR, *medianR);
        median.encode(*commandBuffer, *dsT, *medianT);
        dispatch(*encoder, "convLeftRightFilter",
                 {medianT.get(), medianR.get(), left.get(), right.get(), strengthLeft.get(), strengthRight.get()});
        dispatch(*encoder, "BlockinessEdgeMap", {left.get(), edges.get()});
        dispatch(*encoder, "f2Map", {reference.get(), previous.get(), change.get()});
        encoder->endEncoding();
        StatisticsMeanAndVariance meanAndVariance(*device_);
        mean.encode(*commandBuffer, *edges, *mean1);
        mean.encode(*commandBuffer, *strengthRight, *mean2);
        meanAndVariance.encode(*commandBuffer, *strengthLeft, *meanVariance);
        mean.encode(*commandBuffer, *change, *mean3);
        commandBuffer->commit();
        commandBuffer->waitUntilCompleted();
        std::vector<Bits> results;
        for (const TexturePtr& t : {reference, test, previous, dsR, dsT, strengthLeft, edges, mean1, mean2, mean3,
                                    meanVariance, rowSums, columnSums, squaredMean, absoluteMean})
            results.push_back(bitsOf(*t));
        return results;
    }

    int savedThreads_ = workerThreadCount();
    DevicePtr device_ = Device::createSystemDefault();
    CommandQueuePtr queue_ = device_->newCommandQueue();
    LibraryPtr library_ = device_->newLibrary(ZELM_KERNEL_LIBRARY);
    std::vector<ComputePipelineStatePtr> pipelines_;
};

} // namespace

TEST_F(FusedPassTest, ChainGivesTheBitsOfOneByOneAtAnyThreadCountAndStripeHeight) {
    // Full sizes: halves of 1xN and Nx1, 1x1, odd sizes, heights no stripe or band divides.
    const std::pair<uint64_t, uint64_t> sizes[] = {{2, 2}, {2, 46}, {46, 2}, {3, 3}, {7, 5}, {33, 19}, {101, 67},
                                                   {322, 182}};
    using enum Difference;
    for (auto [makeFrames, difference] : {std::pair{false, none}, {true, none}, {false, memorylessMaps},
                                          {true, memorylessMaps}, {true, storedMaps}})
        for (auto [width, height] : sizes) {
            setFusedExecution(false);
            setWorkerThreadCount(1);
            const std::vector<Bits> reference = runChain(width, height, makeFrames, difference);
            for (int threads : {1, 2, 3, 8})
                for (uint64_t stripe : {0, 1, 2, 3, 7, 20}) {
                    setFusedExecution(true);
                    setWorkerThreadCount(threads);
                    setStripeRows(stripe);
                    const std::vector<Bits> fused = runChain(width, height, makeFrames, difference);
                    ASSERT_EQ(fused.size(), reference.size());
                    for (size_t i = 0; i < fused.size(); ++i)
                        EXPECT_EQ(fused[i], reference[i]) << "result " << i << " of " << width << "x" << height
                                                          << ", " << threads << " threads, stripe " << stripe
                                                          << (makeFrames ? ", frames made in the sweep" : "")
                                                          << ", difference " << static_cast<int>(difference);
                }
        }
}

// Kept plans are keyed by the textures' addresses: textures freed and made again, most often at
// the same addresses, are served by the plan kept for the old ones, which must be as right for
// them as a new one.
TEST_F(FusedPassTest, PlanKeptForFreedTexturesServesTheTexturesMadeInTheirPlace) {
    setWorkerThreadCount(3);
    setStripeRows(7);
    setFusedExecution(false);
    const std::vector<Bits> reference = runChain(101, 67);
    setFusedExecution(true);
    for (int run = 0; run < 3; ++run) EXPECT_EQ(runChain(101, 67), reference) << "run " << run;
}

// Frames made in the sweep that converts them in place are converted while in cache: the sweep
// reads their planes instead of reading them back, and writes them once; their difference,
// reduced in the same sweep, adds nothing to what is stored.
TEST_F(FusedPassTest, FramesMadeInTheSweepAreNotReadBack) {
    const uint64_t width = 322, height = 182;
    setFusedExecution(true);
    auto trafficOf = [&](bool makeFrames, Difference difference) {
        const TextureTraffic before = textureTraffic();
        runChain(width, height, makeFrames, difference);
        const TextureTraffic after = textureTraffic();
        return TextureTraffic{after.bytesRead - before.bytesRead, after.bytesWritten - before.bytesWritten};
    };
    const TextureTraffic given = trafficOf(false, Difference::none), made = trafficOf(true, Difference::none);
    const uint64_t frameBytes = width * height * 4, planeBytes = width * height * 2;
    EXPECT_EQ(made.bytesRead, given.bytesRead - 2 * frameBytes + 2 * planeBytes);
    EXPECT_EQ(made.bytesWritten, given.bytesWritten);
    const TextureTraffic differenced = trafficOf(true, Difference::memorylessMaps);
    EXPECT_EQ(differenced.bytesRead, made.bytesRead);
    EXPECT_EQ(differenced.bytesWritten, made.bytesWritten);
}

TEST_F(FusedPassTest, MemorylessTexturesCannotBeReadBackOrHeldAcrossWhatCannotTakePart) {
    setFusedExecution(true);
    auto map = device_->newTexture(PixelFormat::R32Float, 8, 8, StorageMode::memoryless);
    auto stored = device_->newTexture(PixelFormat::R32Float, 8, 8);
    auto result = device_->newTexture(PixelFormat::R32Float, 1, 1);
    using testsupport::errorOf;
    float buffer[64];
    EXPECT_EQ(errorOf([&] { readTexture(buffer, std::nullopt, 0, 1, *map); }),
              "Cannot read back the memoryless 8x8 R32Float texture: it holds only the rows of a fused pass.");
    EXPECT_EQ(errorOf([&] { copyTexture(*queue_, *map, *stored, Region::whole(8, 8)); }),
              "Cannot blit the memoryless 8x8 R32Float texture: it holds only the rows of a fused pass.");
    EXPECT_EQ(errorOf([&] {
                  auto commandBuffer = queue_->commandBuffer();
                  StatisticsMean(*device_).encode(*commandBuffer, *map, *result);
                  commandBuffer->commit();
              }),
              "Statistics mean: texture 0 is memoryless and no earlier dispatch of the fused pass writes it.");
    // Written in one command buffer, read in the next: the rows are gone.
    EXPECT_EQ(errorOf([&] {
                  auto first = queue_->commandBuffer();
                  Median3x3(*device_).encode(*first, *stored, *map);
                  first->commit();
                  auto second = queue_->commandBuffer();
                  StatisticsMean(*device_).encode(*second, *map, *result);
                  second->commit();
              }),
              "Statistics mean: texture 0 is memoryless and no earlier dispatch of the fused pass writes it.");
    EXPECT_EQ(errorOf([&] {
                  auto commandBuffer = queue_->commandBuffer();
                  ReduceRowSum(*device_).encode(*commandBuffer, *map, *stored);
              }),
              "Row sum: the source texture is memoryless, and this primitive cannot take part in a fused pass.");
}

// The printed plan of a halving, a stage with a halo over its memoryless output, and a stored
// result: one group, the stripes in rows of the half-size stages, and the held rows.
TEST(FusedPassPlan, DescribesGroupsStripesAndHeldRows) {
    setStripeRows(8);
    const unsigned char frame = 0, half = 0, result = 0;  // stand-ins: the plan only compares addresses
    auto binding = [](const unsigned char& texture, uint64_t height) {
        TextureBinding b;
        b.data = const_cast<unsigned char*>(&texture);
        b.width = 16;
        b.height = height;
        b.rowPitch = 64;
        return b;
    };
    auto stage = [](const char* name, uint64_t rows) {
        detail::FusedStage s;
        s.name = name;
        s.rows = [](const KernelArguments&, uint64_t, uint64_t) {};
        s.rowCount = rows;
        return s;
    };
    detail::FusedPass pass;
    detail::FusedStage halving = stage("Kernel 'halve'", 32);
    halving.args.textures[0] = binding(frame, 64);
    halving.args.textures[1] = binding(half, 32);
    halving.footprint = footprintOf({readsHalved(), writes()});
    halving.memoryless[1] = true;
    pass.add(halving);
    detail::FusedStage blur = stage("Kernel 'blur'", 32);
    blur.args.textures[0] = binding(half, 32);
    blur.args.textures[1] = binding(result, 32);
    blur.footprint = footprintOf({reads(1, 1), writes()});
    blur.memoryless[0] = true;
    pass.add(blur);
    const std::string plan = pass.describe();
    setStripeRows(0);
    EXPECT_NE(plan.find("group: stages 0..1, 4 stripes"), std::string::npos) << plan;
    EXPECT_NE(plan.find("stripes: 0..8 8..16 16..24 24..32 (rows of the smallest stage)"), std::string::npos) << plan;
    EXPECT_NE(plan.find("stage 0 Kernel 'halve': 32 rows, texture 1 held in "), std::string::npos) << plan;
    EXPECT_NE(plan.find("stage 1 Kernel 'blur': 32 rows, sink\n"), std::string::npos) << plan;
    EXPECT_EQ(plan.find("group:", 1), std::string::npos) << plan;
}

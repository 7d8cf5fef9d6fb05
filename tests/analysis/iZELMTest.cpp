/*
 * Tests iZELM, which keeps one ZELMBlockiness per eye and viewport location for equirectangular
 * projections and a single left metric for rectilinear ones. It averages the per-location frame
 * results into one result per eye. Each aggregate is compared with results from ZELMBlockiness
 * metrics built new for that one frame. Textures are made on the system default GPU device from
 * SpatialFixtures planes.
 */
#include "analysis/iZELM.h"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "SpatialFixtures.h"

using namespace spatialfixtures;

namespace {

class IZELMTest : public ::testing::Test {
protected:
    // A frame texture of the plane's luma normalised as the readers do (video range to 0..1).
    gpu::TexturePtr texture(const Plane& plane) {
        auto result = device->newTexture(gpu::PixelFormat::R32Float, static_cast<uint64_t>(plane.width),
                                         static_cast<uint64_t>(plane.height));
        for (int64_t y = 0; y < plane.height; ++y)
            for (int64_t x = 0; x < plane.width; ++x)
                result->row<float>(static_cast<uint64_t>(y))[x] = (plane.at(x, y) - 16.0f) / 219.0f;
        return result;
    }

    iZELM aggregate(Projection projection, const std::vector<std::string>& locations) {
        // Every metric shares the fixture's 256 × 256 size, BT709 transfer and 30 fps rate.
        return iZELM(device, library, kSide, kSide, TransferCharacteristics::BT709, projection, locations, 30.0);
    }

    ZELMFrameResult alone(const Plane& test, const Plane& reference) {
        // A new metric is built for each call, so its result is a first-frame result.
        ZELMBlockiness metric(device, library, kSide, kSide, TransferCharacteristics::BT709, 30.0);
        return metric.computeFrameScore(*texture(test), *texture(reference));
    }

    static constexpr int64_t kSide = 256;
    gpu::DevicePtr device = gpu::Device::createSystemDefault();
    gpu::LibraryPtr library = device->newLibrary(ZELM_KERNEL_LIBRARY);
};

// Uses EXPECT_EQ, so each averaged field must match the sum in part order divided by the count bit
// for bit. The three blockiness fields are not averaged and must be 0.
void expectAverageOf(const ZELMFrameResult& result, const std::vector<ZELMFrameResult>& parts) {
    double sums[5] = {};
    for (const ZELMFrameResult& p : parts) {
        sums[0] += p.score;
        sums[1] += p.rawScore;
        sums[2] += p.f1;
        sums[3] += p.f1MaskedMean;
        sums[4] += p.f2;
    }
    const double n = static_cast<double>(parts.size());
    EXPECT_EQ(result.score, sums[0] / n);
    EXPECT_EQ(result.rawScore, sums[1] / n);
    EXPECT_EQ(result.f1, sums[2] / n);
    EXPECT_EQ(result.f1MaskedMean, sums[3] / n);
    EXPECT_EQ(result.f2, sums[4] / n);
    EXPECT_EQ(result.horBlockinessStrength, 0.0);
    EXPECT_EQ(result.verBlockinessStrength, 0.0);
    EXPECT_EQ(result.finBlockiness, 0.0);
}

} // namespace

TEST_F(IZELMTest, OneMetricPerEyeAndLocation) {
    iZELM rectilinear = aggregate(Projection::rectilinear, {"Front", "Back"});
    EXPECT_TRUE(rectilinear.leftZELMs().empty());
    EXPECT_TRUE(rectilinear.rightZELMs().empty());
    EXPECT_EQ(rectilinear.leftZELM().width(), kSide);

    // The repeated "Front" gives one metric, so each eye holds two.
    iZELM equirectangular = aggregate(Projection::equirectangular, {"Front", "Back", "Front"});
    ASSERT_EQ(equirectangular.leftZELMs().size(), 2u);
    ASSERT_EQ(equirectangular.rightZELMs().size(), 2u);
    // Each eye owns its own metric for a location, so their temporal state stays apart.
    EXPECT_NE(equirectangular.leftZELMs().at("Front").get(), equirectangular.rightZELMs().at("Front").get());
    EXPECT_EQ(equirectangular.leftZELMs().at("Back")->height(), kSide);
    EXPECT_EQ(aggregate(Projection::half_equirectangular, {"Up"}).leftZELMs().count("Up"), 1u);
}

TEST_F(IZELMTest, MonoAggregateAveragesTheLeftEyeMetrics) {
    const Plane front = texturedPlane(kSide, kSide, 1);
    const Plane back = texturedPlane(kSide, kSide, 2);
    iZELM metrics = aggregate(Projection::equirectangular, {"Front", "Back"});

    // The mono form returns the same result in both halves of the pair.
    const auto [one, same] = metrics.aggregateMonoScores({"Front"}, {{"Front", texture(blocky(front))}},
                                                         {{"Front", texture(front)}});
    expectAverageOf(one, {alone(blocky(front), front)});
    EXPECT_EQ(one.score, same.score);
    EXPECT_EQ(one.f2, same.f2);

    // "Back" has seen no frame yet, "Front" one: each location keeps its own temporal state.
    iZELM fresh = aggregate(Projection::equirectangular, {"Front", "Back"});
    const auto [both, twice] =
        fresh.aggregateMonoScores({"Front", "Back"}, {{"Front", texture(blocky(front))}, {"Back", texture(back)}},
                                  {{"Front", texture(front)}, {"Back", texture(back)}});
    expectAverageOf(both, {alone(blocky(front), front), alone(back, back)});
    EXPECT_EQ(both.rawScore, twice.rawScore);

    // With no locations the averages are 0 / 0, so every field is NaN.
    const auto [none, noneAgain] = metrics.aggregateMonoScores({}, {}, {});
    EXPECT_TRUE(std::isnan(none.score));
    EXPECT_TRUE(std::isnan(none.f2));
    EXPECT_TRUE(std::isnan(noneAgain.rawScore));
}

TEST_F(IZELMTest, StereoAggregateKeepsTheEyesApart) {
    const Plane left = texturedPlane(kSide, kSide, 3);
    const Plane right = texturedPlane(kSide, kSide, 4);
    iZELM metrics = aggregate(Projection::half_equirectangular, {"Front", "Up"});
    const auto [l, r] = metrics.aggregateStereoScores(
        {"Front", "Up"}, {{"Front", texture(blocky(left))}, {"Up", texture(left)}},
        {{"Front", texture(left)}, {"Up", texture(left)}}, {{"Front", texture(right)}, {"Up", texture(right)}},
        {{"Front", texture(right)}, {"Up", texture(right)}});
    expectAverageOf(l, {alone(blocky(left), left), alone(left, left)});
    expectAverageOf(r, {alone(right, right), alone(right, right)});
    // The right eye compares each reference with itself, so each location scores 5, and so does
    // their average.
    EXPECT_EQ(r.score, 5.0);
    EXPECT_LT(l.score, r.score);
}

TEST_F(IZELMTest, AMissingLocationStopsTheRun) {
    iZELM metrics = aggregate(Projection::equirectangular, {"Front"});
    const Plane plane = texturedPlane(kSide, kSide);
    // Both an unknown location and a location with no textures stop with std::out_of_range rather
    // than being skipped.
    EXPECT_THROW(metrics.aggregateMonoScores({"Back"}, {{"Back", texture(plane)}}, {{"Back", texture(plane)}}),
                 std::out_of_range);
    EXPECT_THROW(metrics.aggregateMonoScores({"Front"}, {}, {}), std::out_of_range);
}

/*
 * Drives VideoScaler on single-channel float textures filled on the CPU. A constant field must
 * stay constant, a ramp must stay monotonic without being clamped to 0..1, and outputs the caller
 * still holds must never be overwritten while released ones are reused. The scale transform must
 * follow the sizes, bad sizes must throw, and the result must be bit-identical for one and for
 * many worker threads. Helpers fill a texture from a function of (x, y) and read back its extremes
 * row by row.
 */
#include "input/VideoScaler.h"

#include "gpu/WorkerThreads.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Writes only the first width() floats of each row through row<float>(y), so any row padding is
// left alone.
gpu::TexturePtr filled(const gpu::DevicePtr& device, uint64_t width, uint64_t height,
                       const std::function<float(uint64_t, uint64_t)>& value) {
    auto t = device->newTexture(gpu::PixelFormat::R32Float, width, height);
    for (uint64_t y = 0; y < height; ++y) {
        for (uint64_t x = 0; x < width; ++x) t->row<float>(y)[x] = value(x, y);
    }
    return t;
}

// Scans only width() floats per row, so padding never counts; a texture with no rows gives
// +infinity.
float minimum(const gpu::Texture& t) {
    float m = INFINITY;
    for (uint64_t y = 0; y < t.height(); ++y) m = std::min(m, *std::min_element(t.row<float>(y), t.row<float>(y) + t.width()));
    return m;
}

float maximum(const gpu::Texture& t) {
    float m = -INFINITY;
    for (uint64_t y = 0; y < t.height(); ++y) m = std::max(m, *std::max_element(t.row<float>(y), t.row<float>(y) + t.width()));
    return m;
}

struct Resize {
    uint64_t inWidth, inHeight, outWidth, outHeight;
};

// Upscaling, downscaling by whole and uneven factors, and mixed directions.
const Resize kResizes[] = {{64, 48, 160, 90}, {160, 90, 64, 48}, {100, 60, 33, 61}, {96, 54, 48, 27}, {48, 27, 96, 54}};

class VideoScalerTest : public ::testing::Test {
protected:
    gpu::DevicePtr device = gpu::Device::createSystemDefault();
};

TEST_F(VideoScalerTest, FlatFieldStaysFlatAtAnyLevel) {
    for (const Resize& r : kResizes) {
        // Levels below zero and above one show that no clamp is applied; the 1e-6 bound also fails
        // if an output's weights do not add to one, since 1.25 would drift by 1.25 times the
        // error.
        for (float level : {0.0f, 0.5f, 1.0f, -0.07f, 1.25f}) {
            VideoScaler scaler(device, nullptr, r.inWidth, r.inHeight, r.outWidth, r.outHeight);
            auto out = scaler.scale(*filled(device, r.inWidth, r.inHeight, [&](uint64_t, uint64_t) { return level; }));
            ASSERT_EQ(out->width(), r.outWidth);
            ASSERT_EQ(out->height(), r.outHeight);
            EXPECT_NEAR(minimum(*out), level, 1e-6f) << r.inWidth << "x" << r.inHeight << " -> " << r.outWidth;
            EXPECT_NEAR(maximum(*out), level, 1e-6f) << r.inWidth << "x" << r.inHeight << " -> " << r.outWidth;
        }
    }
}

TEST_F(VideoScalerTest, RampStaysMonotonicAndKeepsValuesOutsideZeroToOne) {
    for (const Resize& r : kResizes) {
        // From -0.5 to 1.5 across the width, the same on every row.
        auto in = filled(device, r.inWidth, r.inHeight, [&](uint64_t x, uint64_t) {
            // x = 0 gives -0.5 and x = inWidth - 1 gives 1.5; with 64 columns each step is 2/63.
            return -0.5f + 2.0f * static_cast<float>(x) / static_cast<float>(r.inWidth - 1);
        });
        VideoScaler scaler(device, nullptr, r.inWidth, r.inHeight, r.outWidth, r.outHeight);
        auto out = scaler.scale(*in);
        for (uint64_t y = 0; y < out->height(); ++y) {
            const float* row = out->row<float>(y);
            for (uint64_t x = 1; x < out->width(); ++x) {
                // Each row may not fall by more than 1e-6 from one column to the next.
                ASSERT_GE(row[x], row[x - 1] - 1e-6f) << "row " << y << " column " << x << " of " << r.outWidth;
            }
        }
        // The bounds sit inside -0.5 and 1.5, leaving room for edge outputs that land between
        // texels, while a clamp to 0..1 would fail them.
        EXPECT_LT(minimum(*out), -0.3f);
        EXPECT_GT(maximum(*out), 1.3f);
    }
}

TEST_F(VideoScalerTest, HeldResultsStayValidAndReleasedOnesAreReused) {
    VideoScaler scaler(device, nullptr, 32, 24, 16, 12);
    // No output exists before the first call.
    EXPECT_EQ(scaler.textureOut(), nullptr);
    std::vector<gpu::TexturePtr> held;
    for (int i = 0; i < 6; ++i) {
        held.push_back(scaler.scale(*filled(device, 32, 24, [&](uint64_t, uint64_t) { return float(i); })));
        EXPECT_EQ(scaler.textureOut(), held.back());
    }
    for (int i = 0; i < 6; ++i) {
        EXPECT_FLOAT_EQ(minimum(*held[i]), float(i));
        EXPECT_FLOAT_EQ(maximum(*held[i]), float(i));
        // Six distinct textures, each keeping its own value, show that a held result is never
        // written again.
        for (int j = 0; j < i; ++j) EXPECT_NE(held[i], held[j]);
    }

    // Once nobody else holds an output, the next call writes into it instead of a new one.
    const gpu::Texture* first = held.front().get();
    held.clear();
    auto again = scaler.scale(*filled(device, 32, 24, [](uint64_t, uint64_t) { return 7.0f; }));
    // The first result released is the one handed back, now holding the new values.
    EXPECT_EQ(again.get(), first);
    const gpu::Texture* reused = again.get();
    again.reset();
    // Releasing it again lets the very same texture serve the next call.
    EXPECT_EQ(scaler.scale(*filled(device, 32, 24, [](uint64_t, uint64_t) { return 8.0f; })).get(), reused);
}

TEST_F(VideoScalerTest, TransformFollowsTheSizes) {
    VideoScaler scaler(device, nullptr, 1920, 1080, 1280, 720);
    EXPECT_DOUBLE_EQ(scaler.scaleTransform().scaleX, 1280.0 / 1920.0);
    EXPECT_DOUBLE_EQ(scaler.scaleTransform().scaleY, 720.0 / 1080.0);
    EXPECT_EQ(scaler.scaleTransform().translateX, 0.0);
    EXPECT_EQ(scaler.scaleTransform().translateY, 0.0);
    // A zero output width and a negative input width both throw gpu::GpuError at construction.
    EXPECT_THROW(VideoScaler(device, nullptr, 1920, 1080, 0, 720), gpu::GpuError);
    EXPECT_THROW(VideoScaler(device, nullptr, -1, 1080, 1280, 720), gpu::GpuError);
}

TEST_F(VideoScalerTest, SameResultAtOneAndManyThreads) {
    auto in = filled(device, 640, 360, [](uint64_t x, uint64_t y) {
        // Values between 0 and 1 that change at every texel, so a different split of rows between
        // threads that altered any output would show.
        return static_cast<float>((x * 7919u + y * 104729u) % 1021u) / 1020.0f;
    });
    const int threads = gpu::workerThreadCount();
    auto run = [&](int n) {
        gpu::setWorkerThreadCount(n);
        VideoScaler scaler(device, nullptr, 640, 360, 1366, 768);
        auto out = scaler.scale(*in);
        std::vector<float> values(out->width() * out->height());
        out->getBytes(values.data(), out->width() * sizeof(float), gpu::Region::whole(out->width(), out->height()));
        return values;
    };
    const auto one = run(1);
    // At least four threads, even where the default count is lower.
    const auto many = run(std::max(threads, 4));
    // Restores the global worker count so later tests run as before.
    gpu::setWorkerThreadCount(threads);
    ASSERT_EQ(one.size(), many.size());
    // memcmp demands identical bits, which is stricter than comparing floats.
    EXPECT_EQ(std::memcmp(one.data(), many.data(), one.size() * sizeof(float)), 0);
}

}  // namespace

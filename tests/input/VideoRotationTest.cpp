/*
 * Checks the rotation helpers: rotationDegrees maps a transform's linear part to a quarter turn or
 * to none, uprightTransform gives the transform that undoes a turn for a given rotated size, and
 * rotatePlane copies a strided 16-bit plane turned by a multiple of 90 degrees.
 */
#include "input/VideoRotation.h"

#include <vector>

#include <gtest/gtest.h>

TEST(VideoRotation, RecognisesTheFourRotationsByTheirLinearPartAlone) {
    struct Case {
        AffineTransform transform;
        std::optional<int> degrees;
    };
    // Translations vary within one rotation to show they never change the answer; the last case is
    // a 45-degree turn with a scale, which is no quarter turn.
    const std::vector<Case> cases{
        {{1, 0, 0, 1, 0, 0}, 0},     {{1, 0, 0, 1, 3, 4}, 0},
        {{0, 1, -1, 0, 1080, 0}, 90}, {{0, 1, -1, 0, 1920, 0}, 90}, {{0, 1, -1, 0, 0, 0}, 90},
        {{-1, 0, 0, -1, 1920, 1080}, 180}, {{0, -1, 1, 0, 0, 1920}, 270},
        {{-1, 0, 0, 1, 1920, 0}, std::nullopt},  // mirror
        {{1, 0, 0, -1, 0, 1080}, std::nullopt},  // flip
        {{2, 0, 0, 2, 0, 0}, std::nullopt},      // scale
        {{0.5, 0.5, -0.5, 0.5, 0, 0}, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(rotationDegrees(c.transform), c.degrees) << c.transform.description();
}

TEST(VideoRotation, UprightTransformsMapTheCodedFrameOntoTheRotatedRectangle) {
    // A 1920 × 1080 track: the rotated sizes are 1080 × 1920 for the quarter turns.
    EXPECT_EQ(uprightTransform({0, 1, -1, 0, 1080, 0}, 1080, 1920), (AffineTransform{0, -1, 1, 0, 0, 1920}));
    EXPECT_EQ(uprightTransform({0, -1, 1, 0, 0, 1920}, 1080, 1920), (AffineTransform{0, 1, -1, 0, 1080, 0}));
    EXPECT_EQ(uprightTransform({-1, 0, 0, -1, 1920, 1080}, 1920, 1080), (AffineTransform{-1, 0, 0, -1, 1920, 1080}));
    EXPECT_EQ((AffineTransform{0, 1, -1, 0, 1080, 0}).description(), "(a: 0, b: 1, c: -1, d: 0, tx: 1080, ty: 0)");
}

TEST(VideoRotation, TurnsAPlaneByAnExactPermutation) {
    // 3 × 2 source:  1 2 3
    //                4 5 6
    const std::vector<uint16_t> source{1, 2, 3, 0, 4, 5, 6, 0};  // rows padded to 4 samples
    struct Case {
        int degrees;
        size_t width;
        std::vector<uint16_t> expected;
    };
    // A 90-degree turn is clockwise: the output's first row is the source's left column read
    // upward, 4 then 1.
    const std::vector<Case> cases{
        {0, 3, {1, 2, 3, 4, 5, 6}},
        {90, 2, {4, 1, 5, 2, 6, 3}},
        {180, 3, {6, 5, 4, 3, 2, 1}},
        {270, 2, {3, 6, 2, 5, 1, 4}},
    };
    for (const Case& c : cases) {
        std::vector<uint16_t> out(c.expected.size(), 0);
        rotatePlane(source.data(), 4, 3, 2, c.degrees, out.data(), c.width);
        EXPECT_EQ(out, c.expected) << c.degrees;
    }
    // Planes larger than one tile, with padded destination rows.
    const int64_t w = 131, h = 70;
    std::vector<uint16_t> big(size_t(w * h));
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint16_t>(i);
    std::vector<uint16_t> turned(size_t((h + 2) * w), 0);
    rotatePlane(big.data(), size_t(w), w, h, 90, turned.data(), size_t(h + 2));
    for (int64_t y = 0; y < h; ++y) {
        for (int64_t x = 0; x < w; ++x) {
            // Each sample holds its own index, so any misplaced one fails; sample (x, y) must land
            // in row x, column h - 1 - y, and the two padding columns are not checked.
            ASSERT_EQ(turned[size_t(x * (h + 2) + (h - 1 - y))], big[size_t(y * w + x)]);
        }
    }
}

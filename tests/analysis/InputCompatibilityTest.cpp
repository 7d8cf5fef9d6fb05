// The rounding and not-a-number policy that both analyzers now share; the messages of every
// rule are held by the analyzers' own tests.
#include "analysis/InputCompatibility.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

TEST(InputCompatibility, FrameRatesMatchAtFourDecimalsAndNaNMatchesNothing) {
    struct Case {
        double a, b;
        bool same;
    };
    for (const Case& c : std::vector<Case>{
             {29.97, 30000.0 / 1001.0, true},
             {25.0, 25.00004, true},
             {25.0, 25.00005, false},  // a half at the fifth decimal rounds away from zero
             {30.0, 30.0, true},
             {kNaN, kNaN, false},
             {kNaN, 30.0, false},
             // Beyond the range of a 64-bit integer after scaling: still compared, not wrapped.
             {1e15, 1e15 + 1.0, false},
             {2e15, 2e15, true},
         }) {
        EXPECT_EQ(sameFrameRate(c.a, c.b), c.same) << c.a << " against " << c.b;
        EXPECT_EQ(sameFrameRate(c.b, c.a), c.same) << c.b << " against " << c.a;
    }
}

TEST(InputCompatibility, DurationsApartByANumberOfFramesThatIsNotANumberDiffer) {
    VideoAttributes test, reference;
    test.duration = MediaTime{6000, 600};
    reference.duration = MediaTime{900000, 90000};
    reference.framerate = 30.0;
    EXPECT_FALSE(durationRefusal(test, reference, PairWording::plain()));
    // The same ten seconds at an infinite rate: zero times infinity frames apart.
    reference.framerate = kInfinity;
    for (PairWording wording : {PairWording::plain(), PairWording::of("left"), PairWording::of("right")})
        EXPECT_TRUE(durationRefusal(test, reference, wording)) << wording.view;
}

} // namespace

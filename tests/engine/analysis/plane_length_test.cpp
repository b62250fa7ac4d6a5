#include "analysis/plane_length.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace {

using gps_track_speed::detail::plane_length;

// The same double as the maths library's hypot, on every path: equal and unequal
// sides, signs, one side negligible, sides beyond the range without scaling,
// zeros, infinities and NaN, and a spread of the plane's metres.
TEST(PlaneLength, IsTheLibrarysHypot)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double cases[][2] = {
        {3, 4}, {-3, 4}, {4, -3}, {-5, -12}, {1, 1}, {10, 10}, {0, 0}, {0, -7.5}, {-7.5, 0},
        {1, 0x1p-54}, {1, 0x1p-53}, {1, 0x1.0000000000001p-54}, {0x1p-54, 1},
        {0x1p+511, 1}, {0x1p+512, 3}, {1e300, 1e300}, {0x1p-511, 0x1p-511}, {1e-310, 3e-310}, {1, 1e-300},
        {inf, 1}, {1, -inf}, {NAN, 1}, {inf, NAN},
        {20.000000000000004, 0.1}, {14.999999999999998, 0.3}, {123456.789, 98765.4321},
    };
    for (const auto& c : cases) {
        const double want = std::hypot(c[0], c[1]), got = plane_length(c[0], c[1]);
        if (std::isnan(want)) {
            EXPECT_TRUE(std::isnan(got)) << c[0] << ", " << c[1];
            continue;
        }
        EXPECT_EQ(got, want) << std::hexfloat << c[0] << ", " << c[1];
    }
    std::mt19937_64 random(5);
    std::uniform_real_distribution<double> side(-2e4, 2e4), scale(-30, 30);
    for (int i = 0; i < 200'000; ++i) {
        const double x = side(random) * std::exp2(scale(random)) * 1e-4, y = side(random);
        ASSERT_EQ(plane_length(x, y), std::hypot(x, y)) << std::hexfloat << x << ", " << y;
    }
}

}  // namespace

#include "gps_track_speed.hpp"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstdio>
#include <limits>

using gps_track_speed::speed_to_hex;

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();

struct ColourCase {
    double speed, vmax, threshold;
    const char* hex;
};

class SpeedColour : public testing::TestWithParam<ColourCase> {};

TEST_P(SpeedColour, MapsSpeedToColourText)
{
    const auto& c = GetParam();
    EXPECT_EQ(speed_to_hex(c.speed, c.vmax, c.threshold), c.hex)
        << "speed " << c.speed << " vmax " << c.vmax << " threshold " << c.threshold;
}

INSTANTIATE_TEST_SUITE_P(DefaultScale, SpeedColour, testing::Values(
    ColourCase{0, 300, 0.9, "#0000FF"},
    ColourCase{-5, 300, 0.9, "#0000FF"},
    ColourCase{NaN, 300, 0.9, "#0000FF"},
    ColourCase{9, 300, 0.9, "#0800F6"},      // 8.5 and 246.5 both round to the even neighbour
    ColourCase{45, 300, 0.9, "#2A00D4"},
    ColourCase{135, 300, 0.9, "#800080"},    // 127.5 rounds up to 128
    ColourCase{189, 300, 0.9, "#B2004D"},    // blue 76.50000000000001 rounds up
    ColourCase{270, 300, 0.9, "#FF0000"},
    ColourCase{285, 300, 0.9, "#800000"},
    ColourCase{299, 300, 0.9, "#080000"},
    ColourCase{300, 300, 0.9, "#000000"},
    ColourCase{1e9, 300, 0.9, "#000000"},
    ColourCase{Inf, 300, 0.9, "#000000"},
    ColourCase{-Inf, 300, 0.9, "#0000FF"}));

INSTANTIATE_TEST_SUITE_P(OtherSettings, SpeedColour, testing::Values(
    ColourCase{135, 0, 0.9, "#800080"},      // vmax 0 or below acts as 300
    ColourCase{135, -10, 0.9, "#800080"},
    ColourCase{300, 300, 0, "#FF0000"},      // threshold 0 behaves like 1: never black
    ColourCase{300, 300, -2, "#FF0000"},
    ColourCase{300, 300, 1, "#FF0000"},
    ColourCase{300, 300, 2, "#800080"},      // cut above vmax: the top is purple
    ColourCase{50, 100, 0.5, "#FF0000"},
    ColourCase{75, 100, 0.5, "#800000"}));

// Values a caller may pass that the scale doesn't define: never a crash, always a valid colour.
INSTANTIATE_TEST_SUITE_P(NonFiniteSettings, SpeedColour, testing::Values(
    ColourCase{135, NaN, 0.9, "#800080"},    // vmax not a number: the default 300
    ColourCase{135, Inf, 0.9, "#800080"},    // vmax infinite: the default 300
    ColourCase{300, 300, NaN, "#FF0000"},    // threshold not a number: like 1
    ColourCase{300, 300, Inf, "#0000FF"},    // cut at infinity: everything on the lower leg at t = 0
    ColourCase{300, 300, -Inf, "#FF0000"}));

TEST(SpeedColourText, IsAlwaysHashAndSixUpperCaseHexDigits)
{
    for (double v : {-1e300, -1.0, 0.0, 0.1, 1.0, 99.9, 150.0, 269.99, 270.01, 300.0, 1e300}) {
        for (double thr : {-1.0, 0.0, 0.3, 0.9, 1.0, 1.7}) {
            std::string hex = speed_to_hex(v, 300, thr);
            ASSERT_EQ(hex.size(), 7u);
            EXPECT_EQ(hex[0], '#');
            EXPECT_EQ(hex.substr(3, 2), "00") << "green is never used";
            for (char c : hex.substr(1)) EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(c)) && !std::islower(c));
        }
    }
}

// Every hundredth of a km/h on both legs of the scale, against the channels rounded
// by the FPU in its default mode (to nearest, ties to even).
TEST(SpeedColourText, RoundsEachChannelToNearestTiesToEven)
{
    ASSERT_EQ(std::fegetround(), FE_TONEAREST);
    const double vmax = 300, cut = 270;
    for (int i = 0; i <= 30000; ++i) {
        const double s = i / 100.0;
        double red, blue = 0;
        if (s <= cut) {
            red = std::nearbyint(255.0 * (s / cut));
            blue = std::nearbyint(255.0 * (1.0 - s / cut));
        } else {
            red = std::nearbyint(255.0 * (1.0 - (s - cut) / (vmax - cut)));
        }
        char want[8];
        std::snprintf(want, sizeof want, "#%02X00%02X", static_cast<int>(red), static_cast<int>(blue));
        ASSERT_EQ(speed_to_hex(s, vmax, 0.9), want) << "speed " << s;
    }
}

}  // namespace

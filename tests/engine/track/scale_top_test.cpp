#include "gps_track_speed.hpp"
#include "track/scale_top.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using gps_track_speed::auto_vmax_kmh;
using gps_track_speed::detail::round_value_above;

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();

// n points at `base` km/h, then `fast` points at each of the given speeds.
std::vector<double> track(std::size_t n, double base, std::vector<double> fast = {})
{
    std::vector<double> v(n, base);
    v.insert(v.end(), fast.begin(), fast.end());
    return v;
}

TEST(ScaleTop, RoundValueAboveHasTwoSignificantDigits)
{
    struct Case { double kmh, above; };
    const Case cases[] = {
        {318.5, 320}, {42.6, 43}, {100, 110}, {99.5, 100}, {99, 100}, {10, 11}, {9.99, 10},
        {1234, 1300}, {0.3, 0.31}, {0, 0}, {-5, 0}, {NaN, 0}, {Inf, 0},
    };
    for (const auto& c : cases) EXPECT_NEAR(round_value_above(c.kmh), c.above, 1e-12) << c.kmh;
}

TEST(AutoVmax, JustAboveTheSpeedNearlyEveryPointStaysUnder)
{
    struct Case { const char* what; std::vector<double> spd; double vmax; };
    const Case cases[] = {
        {"a bike ride", track(1000, 25, std::vector<double>(10, 42.6)), 43},
        // Four spikes of a noisy fix in 1000 points stay out of the top half-percent ...
        {"spikes", track(996, 30, {300, 310, 900, 1200}), 31},
        // ... six of them reach into it.
        {"six fast points", track(994, 30, {50, 50, 50, 50, 50, 50}), 51},
        {"the circuit's straights", track(500, 318.5), 320},
        {"a track that hardly moves", track(100, 0.4, {1.5}), 10},
        {"standing still", track(10, 0), 10},
        {"no finite speed", {NaN, Inf, -Inf}, 10},
        {"one point", {57}, 58},
        {"speeds that aren't numbers are left out", {NaN, 80, NaN, Inf, 80}, 81},
        {"empty", {}, 10},
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(auto_vmax_kmh(c.spd), c.vmax) << c.what;
}

}  // namespace

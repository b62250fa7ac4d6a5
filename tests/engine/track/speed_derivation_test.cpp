#include "track/speed_derivation.hpp"

#include "track/geo_distance.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using namespace gps_track_speed::detail;

// 1 m of latitude in degrees, near enough for these tests.
constexpr double DEG_PER_M = 1.0 / 111'195.0;

struct Track {
    std::vector<double> lat, lon;
    std::vector<std::int64_t> time_ms;
    std::vector<std::uint8_t> starts;

    void add(double north_m, std::int64_t t_ms, bool new_segment = false)
    {
        lat.push_back(north_m * DEG_PER_M);
        lon.push_back(0.0);
        time_ms.push_back(t_ms);
        starts.push_back(new_segment ? 1 : 0);
    }
    std::vector<double> derive() const { return derive_speeds_kmh({lat, lon, time_ms, &starts}); }
};

TEST(SpeedDerivation, SteadySpeedAndStop)
{
    Track t;
    for (int s = 0; s <= 10; ++s) t.add(10.0 * s, s * 1000);       // 10 m/s = 36 km/h
    for (int s = 11; s <= 20; ++s) t.add(100.0, s * 1000);          // standing still
    const auto v = t.derive();
    for (int i = 0; i <= 8; ++i) EXPECT_NEAR(v[static_cast<std::size_t>(i)], 36.0, 0.1) << i;
    for (int i = 13; i <= 20; ++i) EXPECT_NEAR(v[static_cast<std::size_t>(i)], 0.0, 0.01) << i;
}

TEST(SpeedDerivation, RepeatedTimesShareASpeedAndNeverDivideByZero)
{
    Track t;
    t.add(0, 0);
    t.add(10, 1000);
    t.add(10, 1000);  // the same fix written twice
    t.add(12, 1000);  // a second fix within the same second
    t.add(20, 2000);
    t.add(30, 3000);
    const auto v = t.derive();
    for (double s : v) EXPECT_TRUE(std::isfinite(s));
    EXPECT_EQ(v[2], v[1]);
    EXPECT_EQ(v[3], v[1]);
    EXPECT_NEAR(v[1], 36.0, 0.1);
}

TEST(SpeedDerivation, APositionSpikeMakesNoSpeedSpike)
{
    Track t;
    for (int s = 0; s <= 10; ++s) t.add(s == 5 ? 5.0 * s + 800 : 5.0 * s, s * 1000);  // 18 km/h, one fix 800 m off
    const auto v = t.derive();
    for (double s : v) EXPECT_NEAR(s, 18.0, 0.2);
}

TEST(SpeedDerivation, NoBridgingAcrossSegmentsGapsOrMissingTimes)
{
    Track t;
    t.add(0, 0);
    t.add(10, 1000);
    t.add(5000, 2000, true);   // a new segment far away: no 18,000 km/h
    t.add(5010, 3000);
    t.add(9000, 3000 + MAX_GAP_MS + 1000);  // after a long pause: alone in its piece
    t.add(9010, NO_TIME);
    const auto v = t.derive();
    EXPECT_NEAR(v[0], 36.0, 0.1);
    EXPECT_NEAR(v[1], 36.0, 0.1);
    EXPECT_NEAR(v[2], 36.0, 0.1);
    EXPECT_NEAR(v[3], 36.0, 0.1);
    EXPECT_TRUE(std::isnan(v[4]));
    EXPECT_TRUE(std::isnan(v[5]));
}

// A damaged row with a longitude of 1e265 degrees once made an infinite speed.
TEST(SpeedDerivation, APositionNoFixCanHaveGetsNoSpeedAndBreaksTheTrack)
{
    Track t;
    for (int s = 0; s <= 4; ++s) t.add(10.0 * s, s * 1000);
    t.add(50, 5000);
    t.lon.back() = -1.05178e265;
    for (int s = 6; s <= 10; ++s) t.add(10.0 * s, s * 1000);
    const auto v = t.derive();
    EXPECT_TRUE(std::isnan(v[5]));
    for (std::size_t i : {0u, 4u, 6u, 10u}) EXPECT_NEAR(v[i], 36.0, 0.1) << i;
}

TEST(SpeedDerivation, GreatCircleDistance)
{
    EXPECT_NEAR(great_circle_m(0, 0, 0, 1), 111'195.0, 1.0);
    EXPECT_NEAR(great_circle_m(60, 0, 60, 1), 55'597.0, 2.0);
    EXPECT_NEAR(great_circle_m(0, 179.9995, 0, -179.9995), 111.2, 0.1);
}

// The short steps' series for sine and arcsine give the library's distance to a few
// units in the last place, and the bound without the first point's cosine never
// lies above the distance and, for nearby points away from the poles, close below it.
TEST(SpeedDerivation, GreatCircleShortStepsAndLowerBound)
{
    struct Case {
        double lat1, lon1, lat2, lon2;
        bool bound_close;
    };
    const Case cases[] = {
        {37.5665, 126.9780, 37.5665 + 1e-6, 126.9780 + 1e-6, true},  // a few centimetres
        {34.7370, 126.4245, 34.7390, 126.4200, true},                 // a few hundred metres
        {34.7390, 126.4200, 34.7370, 126.4245, true},                 // back, towards the equator
        {-33.9, 18.4, -33.9, 18.4, true},                             // the same place
        {0.0, 179.99995, 0.0, -179.99995, true},                      // across the antimeridian
        {89.9990, 0.0, 89.9995, 120.0, false},                        // by the pole
        {-60.0, -70.0, -60.02, -69.97, true},                         // more than the series cover
        {10.0, 10.0, 40.0, 50.0, false},                              // thousands of kilometres
    };
    for (const auto& c : cases) {
        const double rad = RAD_PER_DEG;
        const double c1 = std::cos(c.lat1 * rad), c2 = std::cos(c.lat2 * rad);
        const double s1 = std::sin((c.lat2 - c.lat1) * rad / 2), s2 = std::sin((c.lon2 - c.lon1) * rad / 2);
        const double library = 2 * EARTH_MEAN_RADIUS_M * std::asin(std::sqrt(std::min(1.0, s1 * s1 + c1 * c2 * s2 * s2)));
        const double exact = great_circle_m(c.lat1, c.lon1, c.lat2, c.lon2);
        EXPECT_NEAR(exact, library, library * 1e-14) << c.lat1 << ',' << c.lon1;
        const double bound = great_circle_at_least_m(c.lat1, c.lon1, c.lat2, c.lon2, c2);
        EXPECT_LE(bound, exact) << c.lat1 << ',' << c.lon1;
        if (c.bound_close) {
            EXPECT_GE(bound, exact * 0.999) << c.lat1 << ',' << c.lon1;
        }
    }
}

}  // namespace

// A ship sailing east over the antimeridian keeps its speed: 179.9999° to -179.9999°
// is a few metres, not the whole way round.
TEST(SpeedDerivation, CrossingTheAntimeridianKeepsTheSpeed)
{
    std::vector<double> lat, lon;
    std::vector<std::int64_t> time_ms;
    for (int s = 0; s <= 20; ++s) {
        double east = 179.9995 + 5 * s * DEG_PER_M;  // 5 m/s = 18 km/h along the equator
        if (east > 180) east -= 360;
        lat.push_back(0.0);
        lon.push_back(east);
        time_ms.push_back(s * 1000);
    }
    const auto v = derive_speeds_kmh({lat, lon, time_ms, nullptr});
    for (std::size_t i = 0; i < v.size(); ++i) EXPECT_NEAR(v[i], 18.0, 0.1) << i;
}

// On a long track only evenly spread stretches are derived, each as a track of its
// own; on a short one, every point.
TEST(SpeedDerivation, SampleCoversEvenlySpreadStretches)
{
    Track t;
    const std::size_t n = 3 * SAMPLE_STRETCHES * SAMPLE_STRETCH_POINTS;
    for (std::size_t i = 0; i < n; ++i) t.add(2.0 * static_cast<double>(i), static_cast<std::int64_t>(i) * 500);
    const auto sample = derive_sample_speeds_kmh({t.lat, t.lon, t.time_ms, &t.starts});
    ASSERT_EQ(sample.size(), n);
    std::size_t derived = 0;
    for (double v : sample)
        if (!std::isnan(v)) {
            ++derived;
            EXPECT_NEAR(v, 14.4, 0.1);  // 4 m/s
        }
    EXPECT_EQ(derived, SAMPLE_STRETCHES * SAMPLE_STRETCH_POINTS);
    EXPECT_FALSE(std::isnan(sample.front()));
    EXPECT_FALSE(std::isnan(sample.back()));

    Track short_track;
    for (int s = 0; s <= 10; ++s) short_track.add(10.0 * s, s * 1000);
    EXPECT_EQ(derive_sample_speeds_kmh({short_track.lat, short_track.lon, short_track.time_ms, &short_track.starts}),
              short_track.derive());
}

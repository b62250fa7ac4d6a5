#include "synthetic_tracks.hpp"
#include "track/geo_distance.hpp"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <random>

namespace gts = gps_track_speed;
using gts_test::drive;
using gts_test::Leg;
using gts_test::PI;

namespace {

std::map<std::string, gts::BestRun> by_name(const gts::TrackAnalysis& a)
{
    std::map<std::string, gts::BestRun> runs;
    for (const auto& r : a.best_runs) runs[r.name] = r;
    return runs;
}

// A straight at 10 m/s with 600 m at 20 m/s from its 1000th metre (t = 100 s to
// 130 s), an hour and a minute long, at 5 Hz.
gts::TrackData straight_with_fast_stretch(double speed_bias_kmh = 0.0)
{
    return drive({{1000, 10}, {600, 20}, {35000, 10}}, 1.0, 5, 0.0, {}, speed_bias_kmh);
}

TEST(BestRuns, StraightWithOneFastStretch)
{
    struct Case {
        const char* name;
        double kmh;
    };
    // Distances on the straight are exact to millimetres; the runs start and end on
    // points, 2 m and 4 m apart, so the windows fit the stretch exactly.
    const Case cases[] = {
        {"2 s", 72.0}, {"10 s", 72.0},
        // Three 10 s runs fit in the stretch, the next two are at 36 km/h.
        {"5x10 s", (3 * 72.0 + 2 * 36.0) / 5},
        {"100 m", 72.0}, {"500 m", 72.0},
        {"1 km", 1000.0 / (30.0 + 40.0) * 3.6},
        {"1 NM", 1852.0 / (30.0 + 125.2) * 3.6},
        {"1 h", (600.0 + 3570.0 * 10.0) / 3600.0 * 3.6},
    };
    for (bool recorded : {true, false}) {
        const auto runs = by_name(gts::analyse_track(straight_with_fast_stretch(), {.recorded_speeds = recorded}));
        for (const auto& c : cases) {
            ASSERT_TRUE(runs.at(c.name).speed_kmh) << c.name;
            EXPECT_NEAR(*runs.at(c.name).speed_kmh, c.kmh, 0.01) << c.name << (recorded ? " recorded" : " positions");
        }
        EXPECT_FALSE(runs.at("alpha 500").speed_kmh) << "a straight never comes back";
        // The 2 s run lies inside the stretch.
        const auto& two = runs.at("2 s");
        EXPECT_GE(two.start_index, 499u);
        EXPECT_LE(two.end_index, 650u);
        EXPECT_EQ(runs.at("5x10 s").parts.size(), 5u);
    }
}

TEST(BestRuns, TimeWindowsUseRecordedSpeedsAndDistancesUsePositions)
{
    // Recorded speeds 1 km/h above the true ones, as a logger's Doppler speed may read.
    const auto runs = by_name(gts::analyse_track(straight_with_fast_stretch(1.0)));
    EXPECT_NEAR(*runs.at("2 s").speed_kmh, 73.0, 0.01);
    EXPECT_NEAR(*runs.at("10 s").speed_kmh, 73.0, 0.01);
    EXPECT_NEAR(*runs.at("500 m").speed_kmh, 72.0, 0.01);
    EXPECT_NEAR(*runs.at("1 NM").speed_kmh, 1852.0 / (30.0 + 125.2) * 3.6, 0.01);
}

// An out-and-back: north 400 m at 10 m/s, a half circle of 15 m radius at 8 m/s,
// south 400 m at 15 m/s; the legs are 30 m apart. Before and after it, five minutes
// on the beach with the fixes scattered by about a metre.
gts::TrackData out_and_back(double rate_hz)
{
    auto track = drive({{400, 10}, {PI * 15, 8, 15}, {400, 15}}, 1.0, rate_hz, 300.0, {0.0, 0.0, PI / 2});
    std::mt19937 random(5);
    std::normal_distribution<double> noise(0.0, 1.0 / gts_test::M_PER_DEG);
    for (std::size_t i = 0; i < track.lat.size(); ++i)
        if (track.spd_kmh[i] == 0.0) {
            track.lat[i] += noise(random);
            track.lon[i] += noise(random);
        }
    return track;
}

// The alpha 500 by trying every pair of points.
std::optional<double> alpha_by_every_pair(const gts::TrackData& t)
{
    std::vector<double> d(t.lat.size(), 0.0), s(t.lat.size(), 0.0);
    std::optional<double> best;
    for (std::size_t i = 1; i < t.lat.size(); ++i)
        d[i] = d[i - 1] + gts::detail::great_circle_m(t.lat[i - 1], t.lon[i - 1], t.lat[i], t.lon[i]);
    for (std::size_t i = 0; i < t.lat.size(); ++i)
        for (std::size_t j = i + 1; j < t.lat.size(); ++j) {
            const double path = d[j] - d[i];
            if (path < 250.0 || path > 500.0) continue;
            if (gts::detail::great_circle_m(t.lat[i], t.lon[i], t.lat[j], t.lon[j]) > 50.0) continue;
            double weighted = 0.0;  // each step at its end point's speed
            for (std::size_t k = i + 1; k <= j; ++k) weighted += t.spd_kmh[k];
            const double kmh = weighted / static_cast<double>(j - i);  // steady rate: steps alike
            if (!best || kmh > *best) best = kmh;
        }
    return best;
}

TEST(BestRuns, AlphaIsTheFastestShortRunBackToItsStart)
{
    for (double rate : {1.0, 2.0}) {
        const auto track = out_and_back(rate);
        const auto runs = by_name(gts::analyse_track(track));
        const auto& alpha = runs.at("alpha 500");
        const auto expected = alpha_by_every_pair(track);
        ASSERT_TRUE(expected);
        ASSERT_TRUE(alpha.speed_kmh);
        EXPECT_NEAR(*alpha.speed_kmh, *expected, 1e-6) << rate << " Hz";
        EXPECT_LE(gts::detail::great_circle_m(track.lat[alpha.start_index], track.lon[alpha.start_index],
                                              track.lat[alpha.end_index], track.lon[alpha.end_index]),
                  50.0);
        // Faster than the way out, slower than the way back.
        EXPECT_GT(*alpha.speed_kmh, 36.0);
        EXPECT_LT(*alpha.speed_kmh, 54.0);
    }
    // Legs 120 m apart never come within 50 m.
    const auto wide = drive({{400, 10}, {PI * 60, 8, 60}, {400, 15}}, 1.0, 2, 0.0, {0.0, 0.0, PI / 2});
    EXPECT_FALSE(by_name(gts::analyse_track(wide)).at("alpha 500").speed_kmh);
}

TEST(BestRuns, AlphaAfterALongLeadAgreesWithEveryPairTried)
{
    // A kilometre's straight, then a gybe whose legs lie a given distance apart: the
    // straight's ends are ruled out wholesale, the gybe's searched; legs 48 m and 52 m
    // apart put the only candidates either side of the 50 m limit.
    struct Case {
        const char* name;
        double apart_m;
        bool found;
    };
    const Case cases[] = {{"30 m", 30.0, true}, {"48 m", 48.0, true}, {"52 m", 52.0, false}, {"120 m", 120.0, false}};
    for (const auto& c : cases) {
        const double r = c.apart_m / 2;
        const auto track = drive({{1000, 12}, {400, 10}, {PI * r, 8, r}, {400, 15}, {600, 10}}, 1.0, 2, 0.0,
                                 {0.0, 0.0, PI / 2});
        const auto alpha = by_name(gts::analyse_track(track)).at("alpha 500");
        const auto expected = alpha_by_every_pair(track);
        ASSERT_EQ(expected.has_value(), c.found) << c.name;
        ASSERT_EQ(alpha.speed_kmh.has_value(), c.found) << c.name;
        if (c.found) {
            EXPECT_NEAR(*alpha.speed_kmh, *expected, 1e-6) << c.name;
        }
    }
}

// Brute force over every pair for the window results, on a track of varying speed.
TEST(BestRuns, AgreeWithEveryWindowTriedOnAVaryingTrack)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<double> speed(3.0, 25.0), turn(-0.3, 0.3);
    std::vector<Leg> legs;
    for (int k = 0; k < 60; ++k) {
        const double v = speed(random), bend = turn(random);
        legs.push_back({40.0, v, 40.0 / bend});
    }
    const auto track = drive(legs, 1.0, 2);
    const std::size_t n = track.lat.size();
    std::vector<double> d(n, 0.0), t(n, 0.0);
    for (std::size_t i = 1; i < n; ++i) {
        d[i] = d[i - 1] + gts::detail::great_circle_m(track.lat[i - 1], track.lon[i - 1], track.lat[i], track.lon[i]);
        t[i] = 0.5 * static_cast<double>(i);
    }
    const auto runs = by_name(gts::analyse_track(track, {.recorded_speeds = false}));
    for (double metres : {100.0, 500.0, 1000.0}) {
        double best = 0.0;
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t j = i + 1; j < n; ++j)
                if (d[j] - d[i] >= metres) {
                    best = std::max(best, (d[j] - d[i]) / (t[j] - t[i]) * 3.6);
                    break;
                }
        const std::string name = metres == 100.0 ? "100 m" : metres == 500.0 ? "500 m" : "1 km";
        EXPECT_NEAR(*runs.at(name).speed_kmh, best, 1e-9) << name;
    }
    double best10 = 0.0;
    for (std::size_t i = 0; i + 20 < n; ++i) best10 = std::max(best10, (d[i + 20] - d[i]) / 10.0 * 3.6);
    EXPECT_NEAR(*runs.at("10 s").speed_kmh, best10, 1e-9);

    // 5x10 s: five times the fastest 10 s run (the earliest of equals) that shares no
    // time with those taken before.
    std::vector<std::size_t> taken;
    for (int k = 0; k < 5; ++k) {
        std::optional<std::size_t> pick;
        double pick_kmh = 0.0;
        for (std::size_t i = 0; i + 20 < n; ++i) {
            const double kmh = (d[i + 20] - d[i]) / 10.0 * 3.6;
            bool apart = true;
            for (std::size_t o : taken) apart = apart && (i + 20 <= o || o + 20 <= i);
            if (apart && (!pick || kmh > pick_kmh)) {
                pick = i;
                pick_kmh = kmh;
            }
        }
        ASSERT_TRUE(pick);
        taken.push_back(*pick);
    }
    const auto& parts = runs.at("5x10 s").parts;
    ASSERT_EQ(parts.size(), 5u);
    for (std::size_t k = 0; k < 5; ++k) EXPECT_EQ(parts[k].start_index, taken[k]) << k;
}

TEST(BestRuns, NoSpeedsWithoutTimes)
{
    auto track = straight_with_fast_stretch();
    track.time_str.reset();
    const auto a = gts::analyse_track(track);
    ASSERT_EQ(a.best_runs.size(), 9u);
    const char* names[] = {"2 s", "10 s", "5x10 s", "100 m", "500 m", "1 km", "1 NM", "1 h", "alpha 500"};
    for (std::size_t k = 0; k < 9; ++k) {
        EXPECT_EQ(a.best_runs[k].name, names[k]);
        EXPECT_FALSE(a.best_runs[k].speed_kmh);
        EXPECT_FALSE(a.best_runs[k].start_time_ms);
    }
}

}  // namespace

#include "synthetic_tracks.hpp"
#include "test_support.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace gts = gps_track_speed;
using gts_test::drive;
using gts_test::Leg;
using gts_test::PI;

namespace {

constexpr double R = 100.0, V = 20.0;
const double CIRCLE_LAP_S = 2 * PI * R / V;

// A circle of radius 100 m driven at 20 m/s, 5.5 times round from its southern
// point (heading east, turning left), after and before 10 s standing.
gts::TrackData circle(double rate_hz) { return drive({{2 * PI * R, V, R}}, 5.5, rate_hz, 10.0); }

// The circle's place at an angle from its southern point, counter-clockwise.
gts::LatLon on_circle(double angle) { return gts_test::place_of(R * std::sin(angle), R - R * std::cos(angle)); }

std::vector<const gts::Lap*> full_laps(const gts::TrackAnalysis& a)
{
    std::vector<const gts::Lap*> laps;
    for (const auto& lap : a.laps)
        if (lap.kind == gts::LapKind::lap) laps.push_back(&lap);
    return laps;
}

TEST(Laps, CircleAtAGivenLineTimesEveryLap)
{
    // The line a quarter round: crossed at 0.25, 1.25, ..., 5.25 rounds.
    const auto a = gts::analyse_track(circle(25), {.start_line = on_circle(PI / 2)});
    ASSERT_TRUE(a.start_line);
    EXPECT_NEAR(a.start_line->lat, on_circle(PI / 2).lat, 1e-6);
    ASSERT_EQ(a.laps.size(), 7u);
    EXPECT_EQ(a.laps.front().kind, gts::LapKind::out);
    EXPECT_EQ(a.laps.front().number, 0);
    EXPECT_NEAR(a.laps.front().time_s, 10.0 + CIRCLE_LAP_S / 4, 0.01);
    EXPECT_EQ(a.laps.back().kind, gts::LapKind::in);
    EXPECT_EQ(a.laps.back().number, 6);
    // The log's last point falls on the logger's 40 ms grid.
    EXPECT_NEAR(a.laps.back().time_s, CIRCLE_LAP_S / 4 + 10.0, 0.04);
    for (int n = 1; n <= 5; ++n) {
        const auto& lap = a.laps[static_cast<std::size_t>(n)];
        EXPECT_EQ(lap.number, n);
        EXPECT_EQ(lap.kind, gts::LapKind::lap);
        EXPECT_NEAR(lap.time_s, CIRCLE_LAP_S, 0.005) << "lap " << n;
        EXPECT_NEAR(lap.end_distance_m - lap.start_distance_m, 2 * PI * R, 0.5);
        ASSERT_TRUE(lap.max_speed_kmh && lap.min_speed_kmh);
        EXPECT_NEAR(*lap.max_speed_kmh, 72.0, 1e-9);
        EXPECT_NEAR(*lap.min_speed_kmh, 72.0, 1e-9);
        // Three sectors at thirds of the lap by default.
        ASSERT_EQ(lap.sectors_s.size(), 3u);
        for (const auto& sector : lap.sectors_s) EXPECT_NEAR(sector.value_or(-1), CIRCLE_LAP_S / 3, 0.01);
    }
    ASSERT_TRUE(a.best_lap && a.theoretical_best_s);
    EXPECT_NEAR(*a.theoretical_best_s, CIRCLE_LAP_S, 0.01);
    EXPECT_TRUE(a.splits.empty()) << "a track with laps gets no splits";
}

TEST(Laps, SectorsAsAsked)
{
    struct Case {
        const char* name;
        gts::AnalysisOptions options;
        std::vector<double> shares;  // of a lap
    };
    const Case cases[] = {
        {"four", {.start_line = on_circle(PI / 2), .sectors = 4}, {0.25, 0.25, 0.25, 0.25}},
        {"one", {.start_line = on_circle(PI / 2), .sectors = 1}, {1.0}},
        // Lines given out of order are met in the lap's order: half way round, then three quarters.
        {"lines", {.start_line = on_circle(PI / 2), .sector_lines = {on_circle(PI * 2), on_circle(PI * 1.5)}}, {0.5, 0.25, 0.25}},
    };
    const auto track = circle(10);
    for (const auto& c : cases) {
        const auto a = gts::analyse_track(track, c.options);
        const auto laps = full_laps(a);
        ASSERT_EQ(laps.size(), 5u) << c.name;
        for (const auto* lap : laps) {
            ASSERT_EQ(lap->sectors_s.size(), c.shares.size()) << c.name;
            for (std::size_t k = 0; k < c.shares.size(); ++k)
                EXPECT_NEAR(lap->sectors_s[k].value_or(-1), CIRCLE_LAP_S * c.shares[k], 0.01) << c.name << " sector " << k;
        }
    }
}

TEST(Laps, LinesFarFromTheTrackAreRefused)
{
    const auto track = circle(5);
    EXPECT_THAT(gts_test::failure_of([&] { gts::analyse_track(track, {.start_line = gts_test::place_of(0, 400)}); }),
                testing::HasSubstr("출발선 위치에서 100 m 안에 트랙이 지나지 않습니다: 34.73"));
    EXPECT_THAT(gts_test::failure_of([&] {
                    gts::analyse_track(track, {.start_line = on_circle(0.5), .sector_lines = {gts_test::place_of(0, 400)}});
                }),
                testing::HasSubstr("구간선 위치에서 100 m 안에 가장 빠른 랩이 지나지 않습니다"));
}

// A stadium: a 300 m straight at 40 m/s, a half circle of 50 m radius at 20 m/s,
// the other straight at 30 m/s, the other half circle at 20 m/s.
std::vector<Leg> stadium()
{
    return {{300, 40}, {PI * 50, 20, 50}, {300, 30}, {PI * 50, 20, 50}};
}
const double STADIUM_LAP_S = 300.0 / 40 + 300.0 / 30 + 2 * PI * 50 / 20;

TEST(Laps, FoundLineLiesOnTheFastestStraightAndTimesAlikeAt25And5Hz)
{
    // Starts at the fast straight's beginning, so the out-lap is half of it; 4.3 rounds.
    const auto fast = drive(stadium(), 4.3, 25, 5.0);
    const auto slow = gts_test::thinned(fast, 5);
    const auto a = gts::analyse_track(fast);
    const auto b = gts::analyse_track(slow);
    for (const auto* analysis : {&a, &b}) {
        ASSERT_TRUE(analysis->start_line);
        // The middle of the fast straight (y = 0, x from 0 to 300).
        const auto mid = gts_test::place_of(150, 0);
        EXPECT_NEAR(analysis->start_line->lat, mid.lat, 3.0 / gts_test::M_PER_DEG);
        EXPECT_NEAR(analysis->start_line->lon, mid.lon, 40.0 / gts_test::M_PER_DEG);
    }
    const auto laps_a = full_laps(a), laps_b = full_laps(b);
    ASSERT_EQ(laps_a.size(), 4u);
    ASSERT_EQ(laps_b.size(), laps_a.size());
    for (std::size_t i = 0; i < laps_a.size(); ++i) {
        EXPECT_NEAR(laps_a[i]->time_s, STADIUM_LAP_S, 0.01);
        EXPECT_NEAR(laps_a[i]->time_s, laps_b[i]->time_s, 0.05);
    }
    EXPECT_EQ(a.laps.front().kind, gts::LapKind::out);
    EXPECT_EQ(a.laps.back().kind, gts::LapKind::in);
}

TEST(Laps, FoundLineSurvivesFixesThatJumpAcrossTheWorld)
{
    // A logger's lost fixes written as 0,0 on the far side of the stadium: each jumps
    // 14,000 km away and back. Sampled every 10 m, such a track would take millions of
    // samples per jump; the line still lies on the fast straight, the laps as timed.
    auto track = drive(stadium(), 4.3, 25, 5.0);
    const double far_side = gts_test::place_of(0, 50).lat;
    for (std::size_t i = 0; i < track.lat.size(); i += 397)
        if (track.lat[i] > far_side) track.lat[i] = track.lon[i] = 0.0;
    const auto a = gts::analyse_track(track);
    ASSERT_TRUE(a.start_line);
    const auto mid = gts_test::place_of(150, 0);
    EXPECT_NEAR(a.start_line->lat, mid.lat, 3.0 / gts_test::M_PER_DEG);
    EXPECT_NEAR(a.start_line->lon, mid.lon, 40.0 / gts_test::M_PER_DEG);
    const auto laps = full_laps(a);
    ASSERT_EQ(laps.size(), 4u);
    for (const auto* lap : laps) EXPECT_NEAR(lap->time_s, STADIUM_LAP_S, 0.01) << "lap " << lap->number;
}

TEST(Laps, BestLapAndTheoreticalBestFromSectorsOfDifferentLaps)
{
    // Quarter rounds of the circle from its southern point; the line a quarter round
    // on, two sectors a lap. Lap 1 at 0.9 V all round; lap 2 slow (V / 2) in its first
    // half, lap 3 in its second. Best lap: 1; theoretical best: the fast halves of 3 and 2.
    const double quarter = PI * R / 2;
    std::vector<Leg> legs = {{quarter, V, R}};
    for (double v : {0.9 * V, 0.9 * V, 0.9 * V, 0.9 * V, V / 2, V / 2, V, V, V, V, V / 2, V / 2, V})
        legs.push_back({quarter, v, R});
    // 25 Hz: the speed steps at the gates, which interpolation between two points smooths.
    const auto a = gts::analyse_track(drive(legs, 1.0, 25, 5.0), {.start_line = on_circle(PI / 2), .sectors = 2});
    const auto laps = full_laps(a);
    ASSERT_EQ(laps.size(), 3u);
    ASSERT_TRUE(a.best_lap);
    EXPECT_EQ(*a.best_lap, 1);
    const double half = 2 * quarter;
    EXPECT_NEAR(laps[0]->time_s, 2 * half / (0.9 * V), 0.01);
    EXPECT_NEAR(laps[1]->time_s, half / (V / 2) + half / V, 0.01);
    EXPECT_NEAR(laps[1]->sectors_s[1].value_or(-1), half / V, 0.01);
    EXPECT_NEAR(laps[2]->sectors_s[0].value_or(-1), half / V, 0.01);
    ASSERT_TRUE(a.theoretical_best_s);
    EXPECT_NEAR(*a.theoretical_best_s, 2 * half / V, 0.01);
}

TEST(Laps, NoLapsWithoutTimesOrWithoutALoop)
{
    auto untimed = circle(5);
    untimed.time_str.reset();
    const auto a = gts::analyse_track(untimed);
    EXPECT_FALSE(a.start_line);
    EXPECT_TRUE(a.laps.empty());
    EXPECT_FALSE(a.best_lap);

    const auto straight = drive({{3000, 20}}, 1.0, 5);
    const auto b = gts::analyse_track(straight);
    EXPECT_FALSE(b.start_line);
    EXPECT_TRUE(b.laps.empty());
}

TEST(Laps, SampleCircuitGivesThreeFastLaps)
{
    const auto track = gts::load_track(GTS_TEST_DATA_DIR "/../../examples/circuit_test_drive.csv", true);
    const auto a = gts::analyse_track(track);
    ASSERT_TRUE(a.start_line);
    const auto laps = full_laps(a);
    EXPECT_GE(laps.size(), 3u);
    ASSERT_TRUE(a.best_lap);
    for (const auto* lap : laps) EXPECT_GT(lap->time_s, 30.0);
}

}  // namespace

#include "synthetic_tracks.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <random>

namespace gts = gps_track_speed;
using gts_test::drive;

namespace {

// 10 s standing, 1000 m east at 10 m/s, 10 s standing, at 1 Hz.
gts::TrackData stop_go_stop(double rate_hz = 1) { return drive({{1000, 10}}, 1.0, rate_hz, 10.0); }

TEST(Summary, DistanceTimesAndSpeeds)
{
    struct Case {
        bool recorded;
        double moving_s;  // recorded speeds count the steps into and out of the stop as moving
    };
    for (const Case c : {Case{true, 101.0}, Case{false, 100.0}}) {
        const auto s = gts::analyse_track(stop_go_stop(), {.recorded_speeds = c.recorded}).summary;
        EXPECT_EQ(s.point_count, 121u);
        EXPECT_NEAR(s.distance_m, 1000.0, 0.01);
        EXPECT_NEAR(s.duration_s.value_or(-1), 120.0, 1e-9);
        EXPECT_NEAR(s.moving_time_s.value_or(-1), c.moving_s, 1e-9);
        EXPECT_NEAR(s.avg_speed_kmh.value_or(-1), 30.0, 0.001);
        EXPECT_NEAR(s.moving_avg_speed_kmh.value_or(-1), 1000.0 / c.moving_s * 3.6, 0.001);
        EXPECT_NEAR(s.max_speed_kmh.value_or(-1), 36.0, 1e-9);
        EXPECT_EQ(s.max_speed_index.value_or(0), 10u);
        EXPECT_NEAR(s.logging_rate_hz.value_or(-1), 1.0, 1e-9);
    }
    EXPECT_NEAR(gts::analyse_track(stop_go_stop(25)).summary.logging_rate_hz.value_or(-1), 25.0, 1e-9);
}

TEST(Summary, MovingTimeRunsPointByPoint)
{
    const auto a = gts::analyse_track(stop_go_stop(), {.recorded_speeds = false});
    ASSERT_TRUE(a.moving_ms);
    ASSERT_EQ(a.moving_ms->size(), 121u);
    EXPECT_EQ((*a.moving_ms)[10], 0);
    EXPECT_EQ((*a.moving_ms)[60], 50000);
    EXPECT_EQ(a.moving_ms->back(), 100000);
}

TEST(Summary, PositionNoiseOnTheSpotIsNotMoving)
{
    // 20 s standing with fixes scattered by about 0.3 m (at 10 Hz, 10 km/h from fix to
    // fix), then 1000 m at 10 m/s; speeds from positions only.
    auto track = drive({{1000, 10}}, 1.0, 10, 20.0);
    std::mt19937 random(3);
    std::normal_distribution<double> noise(0.0, 0.3 / gts_test::M_PER_DEG);
    for (std::size_t i = 0; i < 200; ++i) {
        track.lat[i] += noise(random);
        track.lon[i] += noise(random);
    }
    const auto s = gts::analyse_track(track, {.recorded_speeds = false}).summary;
    EXPECT_NEAR(s.moving_time_s.value_or(-1), 100.0, 0.5);
}

TEST(Summary, ClimbCountsPastTheNoiseThreshold)
{
    struct Case {
        const char* name;
        std::vector<double> ele;
        double ascent, descent;
    };
    const double nan = NAN;
    const Case cases[] = {
        {"noise within 5 m", {0, 3, 0, 4, 1, 3}, 0, 0},
        {"up and down", {0, 10, 0}, 10, 10},
        {"a slow climb counts whole once past 5 m", {0, 4, 8, 12}, 12, 0},
        {"a dip under 5 m on a climb", {0, 10, 7, 11}, 11, 0},
        {"missing elevations skipped", {nan, 100, nan, 90, 94}, 0, 10},
        {"5 m turns back", {100, 90, 95}, 5, 10},
    };
    for (const auto& c : cases) {
        gts::TrackData t;
        for (std::size_t i = 0; i < c.ele.size(); ++i) {
            t.lat.push_back(34.0 + 1e-4 * static_cast<double>(i));
            t.lon.push_back(126.0);
            t.spd_kmh.push_back(10.0);
        }
        t.ele = c.ele;
        const auto a = gts::analyse_track(t);
        EXPECT_NEAR(a.summary.ascent_m.value_or(-1), c.ascent, 1e-9) << c.name;
        EXPECT_NEAR(a.summary.descent_m.value_or(-1), c.descent, 1e-9) << c.name;
        ASSERT_TRUE(a.ascent_m) << c.name;
        EXPECT_NEAR(a.ascent_m->back(), c.ascent, 1e-9) << c.name;
    }
}

TEST(Summary, WithoutTimesOrElevationsOnlyWhatNeedsNone)
{
    auto t = stop_go_stop();
    t.time_str.reset();
    const auto a = gts::analyse_track(t);
    EXPECT_NEAR(a.summary.distance_m, 1000.0, 0.01);
    EXPECT_TRUE(a.summary.max_speed_kmh);
    for (const auto* v : {&a.summary.duration_s, &a.summary.moving_time_s, &a.summary.avg_speed_kmh,
                          &a.summary.moving_avg_speed_kmh, &a.summary.logging_rate_hz, &a.summary.ascent_m})
        EXPECT_FALSE(v->has_value());
    EXPECT_FALSE(a.moving_ms);
    EXPECT_FALSE(a.ascent_m);
    EXPECT_TRUE(a.splits.empty());
}

// Each split's number, length, time and average speed, and that they tile the track
// from its first point to its last (point 400).
void expect_splits(const std::vector<gts::Split>& splits, const std::vector<double>& lengths,
                   const std::vector<double>& times)
{
    ASSERT_EQ(splits.size(), lengths.size());
    for (std::size_t k = 0; k < splits.size(); ++k) {
        EXPECT_EQ(splits[k].number, static_cast<int>(k + 1));
        EXPECT_NEAR(splits[k].distance_m, lengths[k], 0.01);
        EXPECT_NEAR(splits[k].time_s, times[k], 0.01);
        EXPECT_NEAR(splits[k].avg_speed_kmh.value_or(-1), lengths[k] / times[k] * 3.6, 0.01);
        if (k > 0) {
            EXPECT_EQ(splits[k].start_index, splits[k - 1].end_index + 1);
        }
    }
    EXPECT_EQ(splits.front().start_index, 0u);
    EXPECT_EQ(splits.back().end_index, 400u);
}

TEST(Splits, KilometresAndMilesOfATrackThatDoesNotLoop)
{
    // 2500 m: 1000 m at 10 m/s, 1000 m at 20 m/s, 500 m at 10 m/s.
    const auto a = gts::analyse_track(drive({{1000, 10}, {1000, 20}, {500, 10}}, 1.0, 2));
    expect_splits(a.splits, {1000, 1000, 500}, {100, 50, 50});
    // The first mile: 1000 m at 10 m/s and 609.344 m at 20 m/s; the rest, 890.656 m,
    // is 390.656 m at 20 m/s and 500 m at 10 m/s.
    expect_splits(a.mile_splits, {1609.344, 890.656}, {100 + 609.344 / 20, 390.656 / 20 + 50});
}

TEST(Splits, AJumpBetweenTwoFixesMakesOneSplitNotOnePerKilometre)
{
    // 5500 m east at 20 m/s, a fix every second (20 m); point 161 (3220 m) is changed.
    struct Case {
        const char* name;
        std::function<void(gts::TrackData&)> change;
        // Kilometre splits: three before the jump, one or two long ones over it, and
        // the last 2.5 km cut where the multiples of a kilometre fall.
        std::size_t fewest, most;
    };
    const Case cases[] = {
        {"a lost fix written as 0,0", [](gts::TrackData& t) { t.lat[161] = t.lon[161] = 0.0; }, 7, 8},
        {"the rest logged on the other side of the world",
         [](gts::TrackData& t) {
             for (std::size_t i = 161; i < t.lat.size(); ++i) {
                 t.lat[i] -= 70.0;
                 t.lon[i] -= 180.0;
             }
         },
         6, 7},
        // Steps of 5 km, as through a tunnel, are stretches driven: a split ends in them
        // at each kilometre.
        {"a fix 5 km further on and back",
         [](gts::TrackData& t) {
             t.lon[161] += 5000.0 / (gts_test::M_PER_DEG * std::cos(gts_test::ORIGIN_LAT * gts_test::PI / 180.0));
         },
         16, 16},
    };
    const auto clean = gts::analyse_track(drive({{5500, 20}}, 1.0, 1));
    ASSERT_EQ(clean.splits.size(), 6u);
    for (const auto& c : cases) {
        auto track = drive({{5500, 20}}, 1.0, 1);
        c.change(track);
        const auto a = gts::analyse_track(track);
        const double total = a.summary.distance_m;
        ASSERT_GT(total, 10'000.0) << c.name;
        for (const auto* splits : {&a.splits, &a.mile_splits}) {
            ASSERT_FALSE(splits->empty()) << c.name;
            // They tile the track, in order, and add up to it.
            double metres = 0.0, seconds = 0.0;
            for (std::size_t k = 0; k < splits->size(); ++k) {
                const gts::Split& split = (*splits)[k];
                EXPECT_EQ(split.number, static_cast<int>(k + 1)) << c.name;
                EXPECT_EQ(split.start_index, k == 0 ? 0u : (*splits)[k - 1].end_index + 1) << c.name;
                metres += split.distance_m;
                seconds += split.time_s;
            }
            EXPECT_NEAR(metres, total, 1e-6 * total) << c.name;
            EXPECT_NEAR(seconds, 275.0, 1e-6) << c.name;
            EXPECT_EQ(splits->back().end_index, track.lat.size() - 1) << c.name;
        }
        EXPECT_GE(a.splits.size(), c.fewest) << c.name;
        ASSERT_LE(a.splits.size(), c.most) << c.name;
        // The kilometres before the jump are those of the track without it.
        for (std::size_t k = 0; k < 3; ++k) {
            EXPECT_EQ(a.splits[k].distance_m, clean.splits[k].distance_m) << c.name;
            EXPECT_EQ(a.splits[k].time_s, clean.splits[k].time_s) << c.name;
            EXPECT_EQ(a.splits[k].end_index, clean.splits[k].end_index) << c.name;
        }
    }
}

}  // namespace

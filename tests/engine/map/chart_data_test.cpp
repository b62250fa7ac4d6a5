#include "map/chart_data.hpp"
#include "test_support.hpp"
#include "track/geo_distance.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using gps_track_speed::MapOptions;
using gps_track_speed::detail::build_chart_data;
using gps_track_speed::detail::great_circle_m;
using testing::HasSubstr;
using testing::Not;

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();

// The running sums of a comma-joined list of differences.
std::vector<long long> sums(const std::string& diffs)
{
    std::vector<long long> out;
    long long sum = 0;
    std::string_view rest = diffs;
    while (!rest.empty()) {
        auto comma = rest.find(',');
        sum += std::stoll(std::string(rest.substr(0, comma)));
        out.push_back(sum);
        rest = comma == std::string_view::npos ? "" : rest.substr(comma + 1);
    }
    return out;
}

// The values of a comma-joined list of step changes: sums of the running sums.
std::vector<long long> step_sums(const std::string& changes)
{
    std::vector<long long> out;
    long long value = 0;
    for (long long step : sums(changes)) out.push_back(value += step);
    return out;
}

TEST(GreatCircle, KnownDistances)
{
    struct Case { double lat1, lon1, lat2, lon2, metres, tolerance; };
    const Case cases[] = {
        {0, 0, 0, 1, 111195.080, 0.001},            // one degree of the equator: R * pi / 180
        {0, 0, 1, 0, 111195.080, 0.001},            // one degree of a meridian
        {0, 0, 0, 180, 20015114.442, 0.001},        // half the equator: R * pi
        {60, 10, 60, 11, 55597.011, 0.001},         // 2R asin(cos 60 sin 0.5): a bit under half the equator's
        {37.5665, 126.978, 37.5665, 126.978, 0, 0},
        {-33.9, 151.2, -33.9, 151.2 + 1e-7, 0.00923, 0.00001},  // a centimetre stays a centimetre
    };
    for (const auto& c : cases)
        EXPECT_NEAR(great_circle_m(c.lat1, c.lon1, c.lat2, c.lon2), c.metres, c.tolerance)
            << c.lat1 << "," << c.lon1 << " " << c.lat2 << "," << c.lon2;
}

TEST(ChartData, DistanceIsTheRunningSumOfGreatCircleStretchesInDecimetres)
{
    const std::vector<double> lat = {37.5, 37.5001, 37.5003, 37.5003, 37.5006};
    const std::vector<double> lon = {127.0, 127.0, 127.0002, 127.0002, 127.0001};
    const auto d = build_chart_data(lat, lon, {1, 2, 3, 4, 5}, {});
    double metres = 0;
    std::vector<long long> expected = {0};
    for (std::size_t i = 1; i < lat.size(); ++i) {
        metres += great_circle_m(lat[i - 1], lon[i - 1], lat[i], lon[i]);
        expected.push_back(std::llround(metres * 10));
    }
    EXPECT_EQ(step_sums(d.distance_dm), expected);
    EXPECT_EQ(expected[1], 111);  // 0.0001 degree of latitude is 11.1 m
}

TEST(ChartData, PointsWithoutAPositionKeepTheDistanceBeforeThem)
{
    // Point 1 has no latitude and point 3 no usable longitude: the distance runs 0 -> 2 -> 4.
    const auto d = build_chart_data({37.5, NaN, 37.5001, 37.5002, 37.5003}, {127.0, 127.0, 127.0, Inf, 127.0},
                                    {1, 2, 3, 4, 5}, {});
    const long long first = std::llround(great_circle_m(37.5, 127.0, 37.5001, 127.0) * 10);
    const long long both = std::llround(
        (great_circle_m(37.5, 127.0, 37.5001, 127.0) + great_circle_m(37.5001, 127.0, 37.5003, 127.0)) * 10);
    EXPECT_EQ(step_sums(d.distance_dm), (std::vector<long long>{0, 0, first, first, both}));
}

TEST(ChartData, TimesAreMillisecondOffsetsWhenEveryPointsTimeParses)
{
    struct Case {
        gps_track_speed::TextColumn times;
        bool has_times;
        std::vector<long long> offsets;
        std::int64_t start_ms;
    };
    const Case cases[] = {
        {{"2024-06-15T10:30:00Z", "2024-06-15T10:30:00.250Z", "2024-06-15 10:30:02", "2024-06-15T12:30:03+02:00"},
         true, {0, 250, 2000, 3000}, 1718447400000},
        {{"2024-06-15T10:30:05Z", "2024-06-15T10:30:01Z", "2024-06-15T10:30:09Z", "2024-06-15T10:30:09Z"},
         true, {0, -4000, 4000, 4000}, 1718447405000},   // written as the file has them, backwards too
        {{"2024-06-15T10:30:00Z", "", "2024-06-15T10:30:02Z", "2024-06-15T10:30:03Z"}, false, {}, 0},
        {{"2024-06-15T10:30:00Z", "10:30:01", "2024-06-15T10:30:02Z", "2024-06-15T10:30:03Z"}, false, {}, 0},
        {{"2024-06-15T10:30:00Z", "2024-06-15T10:30:01Z"}, false, {}, 0},  // shorter than the track
    };
    for (const auto& c : cases) {
        const auto d = build_chart_data({1, 2, 3, 4}, {1, 2, 3, 4}, {1, 2, 3, 4}, {.time_str = &c.times});
        ASSERT_EQ(d.time_ms.has_value(), c.has_times) << c.times[1];
        // The times the analysis read (which the map page hands the chart) exist
        // alike, and give the chart the same offsets without reading the texts again.
        gps_track_speed::TrackData track;
        track.lat = track.lon = track.spd_kmh = {1, 2, 3, 4};
        track.time_str = c.times;
        const auto read = gps_track_speed::analyse_track(track).time_ms;
        ASSERT_EQ(read.has_value(), c.has_times) << c.times[1];
        if (!c.has_times) continue;
        EXPECT_EQ(step_sums(*d.time_ms), c.offsets);
        EXPECT_EQ(d.time_start_ms, c.start_ms);
        const gps_track_speed::TextColumn unreadable(std::vector<std::string>(4, "not a time"));
        const auto from_read =
            build_chart_data({1, 2, 3, 4}, {1, 2, 3, 4}, {1, 2, 3, 4}, {.time_str = &unreadable}, &*read);
        EXPECT_EQ(from_read.time_ms, d.time_ms) << c.times[1];
        EXPECT_EQ(from_read.time_start_ms, c.start_ms);
        EXPECT_FALSE(build_chart_data({1, 2, 3, 4}, {1, 2, 3, 4}, {1, 2, 3, 4}, {}, &*read).time_ms);
    }
    EXPECT_FALSE(build_chart_data({1, 2}, {1, 2}, {1, 2}, {}).time_ms);
}

TEST(ChartData, ElevationsInTenthsWithGapsAndNoneWhenAllAreMissing)
{
    const std::vector<double> ele = {12.34, 12.36, NaN, -3.05, 1e300 * 10};
    const auto d = build_chart_data({1, 2, 3, 4, 5}, {1, 2, 3, 4, 5}, {1, 2, 3, 4, 5}, {.ele = &ele});
    ASSERT_TRUE(d.ele_dm);
    EXPECT_EQ(sums(*d.ele_dm), (std::vector<long long>{123, 124, -31}));
    EXPECT_EQ(*d.ele_gaps, "2,4");

    const std::vector<double> missing = {NaN, NaN};
    EXPECT_FALSE(build_chart_data({1, 2}, {1, 2}, {1, 2}, {.ele = &missing}).ele_dm);
    EXPECT_FALSE(build_chart_data({1, 2}, {1, 2}, {1, 2}, {}).ele_dm);
}

TEST(ChartData, ScaleAndAxisFollowTheColourScaleAndTheLegend)
{
    struct Case { MapOptions opt; double vmax, cut, axis_max; };
    const Case cases[] = {
        {{}, 300, 270, 300},
        {{.vmax = 250.9, .threshold = 0.5}, 250.9, 125.45, 250},
        {{.vmax = 0}, 300, 270, 300},            // the legend reads 0, the colours use 300
        {{.vmax = NaN, .threshold = NaN}, 300, 300, 300},
        // The legend reads 0; the axis keeps its range, here up above the track's 2 km/h.
        {{.vmax = 0.5}, 0.5, 0.45, 2.1},
        {{.vmax = 1e-9}, 1e-9, 0.9e-9, 2.1},
    };
    for (const auto& c : cases) {
        const auto d = build_chart_data({1, 2}, {1, 2}, {1, 2}, c.opt);
        EXPECT_DOUBLE_EQ(d.vmax_kmh, c.vmax);
        EXPECT_DOUBLE_EQ(d.cut_kmh, c.cut);
        EXPECT_NEAR(d.axis_max_kmh, c.axis_max, 1e-12);
    }
}

TEST(ChartData, AxisReachesAboveATopSpeedBeyondVmax)
{
    struct Case { std::vector<double> spd; MapOptions opt; double axis_max; };
    const Case cases[] = {
        {{0, 318.5, 300}, {}, 330},               // the circuit's straights pass Vmax
        {{0, 300, 12}, {}, 300},                  // at Vmax: the legend's end is enough
        {{0, 42.6}, {.vmax = 40}, 44},
        {{0, 100}, {.vmax = 99}, 110},
        {{0, 0.3}, {.vmax = 0.2}, 0.31},
        {{NaN, Inf, 1e14, 12}, {}, 300},          // speeds the chart leaves off don't count
        {{-500, 5}, {.vmax = 50}, 50},
    };
    for (const auto& c : cases) {
        const std::vector<double> lat(c.spd.size(), 37.5), lon(c.spd.size(), 127.0);
        const auto d = build_chart_data(lat, lon, c.spd, c.opt);
        EXPECT_NEAR(d.axis_max_kmh, c.axis_max, 1e-9) << c.spd[1];
        for (double v : c.spd) {
            if (std::isfinite(v) && v < 1e13) {
                EXPECT_GE(d.axis_max_kmh, v);
            }
        }
    }
}

TEST(ChartPage, ThePageCarriesTheChartUnlessItIsTurnedOff)
{
    gts_test::TempDir dir;
    const gps_track_speed::TextColumn times = {"2024-06-15T10:30:00Z", "2024-06-15T10:30:01.5Z"};
    const std::vector<double> ele = {10.0, 10.25};
    gps_track_speed::save_speed_map({37.5, 37.5001}, {127.0, 127.0}, {10.0, 20.0}, dir / "chart.html",
                                    {.ele = &ele, .time_str = &times});
    const std::string page = gts_test::read_file(dir / "chart.html");
    EXPECT_THAT(page, HasSubstr("<script type=\"application/json\" id=\"chart-data\">{\"count\":2,"));
    // The chart reads the speeds from the map's data; they are not written twice.
    // Distance [0, 111], time [0, 1500] and elevation [100, 3] as varints in base64.
    EXPECT_THAT(page, HasSubstr("\"axisMax\":300,\"distance\":\"AN4B\","
                                "\"timeStart\":1718447400000,\"time\":\"ALgX\",\"ele\":\"yAEG\",\"eleGaps\":[]}"));
    EXPECT_THAT(page, HasSubstr("uPlot (v1.6.32)"));
    EXPECT_THAT(page, Not(HasSubstr("{{")));

    gps_track_speed::save_speed_map({37.5, 37.5001}, {127.0, 127.0}, {10.0, 20.0}, dir / "plain.html",
                                    {.chart = false, .ele = &ele, .time_str = &times});
    const std::string plain = gts_test::read_file(dir / "plain.html");
    // The page's one script knows the chart, but the page carries neither its data nor uPlot.
    EXPECT_THAT(plain, Not(HasSubstr("id=\"chart-data\"")));
    EXPECT_THAT(plain, Not(HasSubstr("uPlot (v")));
    EXPECT_THAT(plain, Not(HasSubstr(".u-legend")));
    EXPECT_THAT(plain, HasSubstr("id=\"track-data\""));
}

}  // namespace

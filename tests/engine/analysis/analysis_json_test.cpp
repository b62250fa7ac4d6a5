#include "analysis/analysis_json.hpp"
#include "synthetic_tracks.hpp"
#include "test_support.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace gts = gps_track_speed;
using testing::HasSubstr;
using testing::Not;

namespace {

gts::TrackData untimed_three_points()
{
    gts::TrackData t;
    t.lat = {34.000, 34.001, 34.002};
    t.lon = {126.0, 126.0, 126.0};
    t.spd_kmh = {10.0, 12.5, 11.0};
    return t;
}

TEST(AnalysisJson, WhatATrackCantGiveIsNull)
{
    const std::string run_nulls = "\"speed_kmh\":null,\"start_time\":null,\"start_index\":null,\"end_index\":null}";
    std::string runs;
    for (const char* name : {"2 s", "10 s", "5x10 s", "100 m", "500 m", "1 km", "1 NM", "1 h", "alpha 500"})
        runs += std::string(runs.empty() ? "" : ",") + "{\"name\":\"" + name + "\"," + run_nulls;
    EXPECT_EQ(gts::summary_json_text(gts::analyse_track(untimed_three_points())),
              "{\"summary\":{\"distance_m\":222.4,\"duration_s\":null,\"moving_time_s\":null,\"avg_speed_kmh\":null,"
              "\"moving_avg_speed_kmh\":null,\"max_speed_kmh\":12.500,\"ascent_m\":null,\"descent_m\":null,"
              "\"max_speed_index\":1,\"point_count\":3,\"logging_rate_hz\":null},\"start_line\":null,\"laps\":[],"
              "\"best_lap\":null,\"theoretical_best_s\":null,\"splits\":[],\"mile_splits\":[],\"best_runs\":[" +
                  runs + "]}\n");
}

TEST(AnalysisJson, LapsAndRunsOfACircuit)
{
    const double r = 100.0;
    const auto track = gts_test::drive({{2 * gts_test::PI * r, 20, r}}, 3.5, 5, 10.0);
    const std::string text = gts::summary_json_text(gts::analyse_track(track, {.start_line = gts_test::place_of(r, r)}));
    EXPECT_THAT(text, HasSubstr("\"start_line\":{\"lat\":34.73089"));
    EXPECT_THAT(text, HasSubstr("\"laps\":[{\"number\":0,\"kind\":\"out\",\"start_time\":\"2024-05-01T10:00:00.000Z\","
                                "\"time_s\":17.854,\"sectors_s\":[],\"max_speed_kmh\":72.000,\"min_speed_kmh\":0.000,"
                                "\"start_index\":0,"));
    EXPECT_THAT(text, HasSubstr("{\"number\":1,\"kind\":\"lap\",\"start_time\":\"2024-05-01T10:00:17.854Z\","
                                "\"time_s\":31.416,\"sectors_s\":[10.472,10.472,10.472],"));
    EXPECT_THAT(text, HasSubstr("\"kind\":\"in\""));
    EXPECT_THAT(text, HasSubstr("\"best_lap\":1,\"theoretical_best_s\":31.416,\"splits\":[],\"mile_splits\":[],"));
    EXPECT_THAT(text, HasSubstr("{\"name\":\"2 s\",\"speed_kmh\":72.000,\"start_time\":\"2024-05-01T10:0"));
    EXPECT_THAT(text, HasSubstr("\"name\":\"5x10 s\",\"speed_kmh\":72.000,"));
    EXPECT_THAT(text, HasSubstr(",\"runs\":[{\"speed_kmh\":72.000,"));
    EXPECT_THAT(text, Not(HasSubstr("moving_runs"))) << "the stretch series are the page's alone";
}

TEST(AnalysisJson, UtcTimes)
{
    struct Case {
        std::int64_t ms;
        const char* text;
    };
    for (const Case& c : {Case{0, "1970-01-01T00:00:00.000Z"}, Case{1714557612340, "2024-05-01T10:00:12.340Z"},
                          Case{-1, "1969-12-31T23:59:59.999Z"}, Case{951782400005, "2000-02-29T00:00:00.005Z"}}) {
        std::string out;
        gts::detail::append_utc_time(out, c.ms);
        EXPECT_EQ(out, c.text);
    }
}

TEST(AnalysisJson, PageCarriesTheAnalysisUnlessTurnedOff)
{
    gts_test::TempDir dir;
    auto track = gts_test::drive({{1000, 10}}, 1.0, 1, 2.0);
    const auto page_of = [&](bool analysis) {
        gts::save_speed_map(track.lat, track.lon, track.spd_kmh, dir / "map.html",
                            {.ele = track.ele ? &*track.ele : nullptr, .time_str = &*track.time_str, .analysis = analysis});
        return gts_test::read_file(dir / "map.html");
    };
    const std::string with = page_of(true);
    EXPECT_THAT(with, HasSubstr(",\"analysis\":{\"summary\":{\"distance_m\":1000.0,\"duration_s\":104.000,"));
    // One run of moving steps, from point 1 to point 102 (101 steps, the first 1000 ms):
    // the steps into and out of the run count, as their ends record the speed.
    EXPECT_THAT(with, HasSubstr("\"moving_runs\":[1,101,1000],\"ascent_changes\":null,\"descent_changes\":null}}"));
    EXPECT_THAT(page_of(false), Not(HasSubstr("\"analysis\"")));

    // Up 10 m at point 50, down 6 m at 80, up 8.5 m at 90: each total's changes as the
    // point after the change before and the decimetres added.
    track.ele.emplace();
    for (std::size_t i = 0; i < track.lat.size(); ++i) track.ele->push_back(i < 50 ? 0.0 : i < 80 ? 10.0 : i < 90 ? 4.0 : 12.5);
    EXPECT_THAT(page_of(true), HasSubstr("\"ascent_changes\":[50,100,40,85],\"descent_changes\":[80,60]}}"));
}

}  // namespace

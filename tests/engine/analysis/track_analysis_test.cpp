/*
 * Builds drives from known pieces, plus copies with one thing changed, and analyses each twice:
 * once with AnalysisThreads::one and once with AnalysisThreads::two. The two outcomes must match
 * as strings. outcome turns a result into its bit-exact text through analysis_bits, and a thrown
 * Error or Cancelled into fixed text, so failures are compared the same way results are. The loop
 * then checks that each case gives the kind of outcome it should.
 */
#include "analysis/track_view.hpp"
#include "analysis_bits.hpp"
#include "synthetic_tracks.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>

namespace gts = gps_track_speed;
using gts::detail::AnalysisThreads;
using gts_test::drive;
using gts_test::Leg;
using gts_test::PI;

namespace {

// The view borrows the track's columns. An absent elevation or time column becomes a null pointer,
// so t must outlive the call.
gts::TrackAnalysis analyse(const gts::TrackData& t, const gts::AnalysisOptions& options, AnalysisThreads threads)
{
    return gts::detail::analyse_track_view(
        {t.lat, t.lon, t.spd_kmh, t.ele ? &*t.ele : nullptr, t.time_str ? &*t.time_str : nullptr}, options, threads);
}

// What an analysis gave: its figures to the last bit, or what it threw.
std::string outcome(const gts::TrackData& t, const gts::AnalysisOptions& options, AnalysisThreads threads)
{
    // Only gts::Error and gts::Cancelled are caught; any other exception escapes and fails the
    // test.
    try {
        return gts_test::analysis_bits(analyse(t, options, threads));
    } catch (const gts::Error& e) {
        return std::string("Error: ") + e.what();
    } catch (const gts::Cancelled&) {
        return "Cancelled";
    }
}

// Two 300 m straights at 40 m/s joined by two left half-circles of radius 60 m at 20 m/s form a
// closed lap. Each lap is 600 + 120π ≈ 977 m and takes 15 + 6π ≈ 33.8 s.
gts::TrackData circuit() { return drive({{300, 40}, {PI * 60, 20, 60}, {300, 40}, {PI * 60, 20, 60}}, 6.3, 10, 20.0); }

// Out along a straight and back, fast one way: alpha 500 and the distance runs.
gts::TrackData out_and_back()
{
    // Starts heading north (π/2). The 800 m out at 12 m/s takes about 66.7 s and the way back at
    // 18 m/s about 44.4 s.
    return drive({{800, 12}, {PI * 15, 8, 15}, {800, 18}}, 1.0, 5, 30.0, {0.0, 0.0, PI / 2});
}

// A road that never comes round: splits, no laps.
gts::TrackData road() { return drive({{3000, 25}, {PI * 400, 20, -400}, {4000, 30}}, 1.0, 4); }

// Takes the track by value, so the caller's copy stays unchanged and the altered one is returned.
gts::TrackData with(gts::TrackData t, const std::function<void(gts::TrackData&)>& change)
{
    change(t);
    return t;
}

struct Case {
    const char* name;
    gts::TrackData track;
    gts::AnalysisOptions options = {};
};

TEST(TrackAnalysis, TwoThreadsGiveWhatOneGives)
{
    // It is static so options.cancel can point at it for the whole test. It is set true before any
    // analysis starts.
    static std::atomic<bool> cancelled{true};
    // The far line lies 5000 m east and 5000 m north, well beyond the circuit's reach. The loop
    // recognises this case by its latitude.
    const auto far_line = gts_test::place_of(5000.0, 5000.0);
    const Case cases[] = {
        {"circuit", circuit()},
        {"circuit, line and sector lines given",
         circuit(),
         {.start_line = gts_test::place_of(150.0, 0.0), .sector_lines = {gts_test::place_of(300.0 + 60.0, 60.0)}}},
        {"circuit, positions' speeds only", circuit(), {.recorded_speeds = false}},
        {"out and back", out_and_back()},
        {"road", road()},
        {"road with elevations and a lost fix", with(road(), [](gts::TrackData& t) {
             t.ele.emplace();
             // Elevations follow a sine of the point index with a 20 m swing. Then the middle
             // point's latitude becomes NaN.
             for (std::size_t i = 0; i < t.lat.size(); ++i) t.ele->push_back(20.0 * std::sin(static_cast<double>(i) / 50.0));
             t.lat[t.lat.size() / 2] = NAN;
         })},
        {"a time that steps back", with(circuit(), [](gts::TrackData& t) { gts_test::set_time_text(t, 400, (*t.time_str)[300]); })},
        {"a time that doesn't read", with(circuit(), [](gts::TrackData& t) { gts_test::set_time_text(t, 500, "later"); })},
        {"no times", with(circuit(), [](gts::TrackData& t) { t.time_str.reset(); })},
        {"a line no point comes near", circuit(), {.start_line = far_line}},
        {"cancelled", road(), {.cancel = &cancelled}},
    };
    for (const Case& c : cases) {
        // The single-thread outcome is the reference for both checks below.
        const std::string one = outcome(c.track, c.options, AnalysisThreads::one);
        EXPECT_EQ(outcome(c.track, c.options, AnalysisThreads::two), one) << c.name;
        // A cancel flag must give "Cancelled" and the far start line an Error; every other case
        // must analyse without error.
        if (c.options.cancel) EXPECT_EQ(one, "Cancelled");
        else if (c.options.start_line && c.options.start_line->lat == far_line.lat) EXPECT_THAT(one, testing::StartsWith("Error: "));
        else EXPECT_THAT(one, testing::Not(testing::StartsWith("Error")));
    }
}

}  // namespace

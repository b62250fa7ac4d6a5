// A caller's CancelFlag stops every long engine call: the reads (plain CSV, device
// CSV with derived speeds, GPX), the speed derivation, and each writer, which then
// leaves its output exactly as it was.
#include "io/file_io.hpp"
#include "map/chart_data.hpp"
#include "map/map_page_data.hpp"
#include "track/speed_derivation.hpp"

#include "test_support.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

namespace {

namespace gts = gps_track_speed;
using gts_test::TempDir;

// A track of `n` points 1 s apart, long enough for the loops to reach a check
// more than once.
std::string track_csv(int n, bool with_speed)
{
    std::string csv = with_speed ? "Time,Latitude,Longitude,Altitude,Speed(km/h)\n" : "Time,Latitude,Longitude,Altitude\n";
    char row[128];
    for (int i = 0; i < n; ++i) {
        std::snprintf(row, sizeof row, "2024-05-01T%02d:%02d:%02dZ,%.6f,127.0,10", i / 3600, i / 60 % 60, i % 60,
                      37.5 + i * 1e-5);
        csv += row;
        if (with_speed) csv += "," + std::to_string(i % 120);
        csv += "\n";
    }
    return csv;
}

struct CancelCase {
    const char* name;
    // Runs one call with the flag; returns the output it would write, or an empty path.
    std::function<std::filesystem::path(const TempDir&, const gts::CancelFlag*)> call;
};

gts::TrackData small_track()
{
    TempDir dir;
    return gts::load_csv(dir.write("t.csv", track_csv(50'000, true)), true);
}

const CancelCase CASES[] = {
    {"PlainCsv",
     [](const TempDir& d, const gts::CancelFlag* c) {
         gts::load_csv(d.write("in.csv", track_csv(50'000, true)), {.full = true, .cancel = c});
         return std::filesystem::path();
     }},
    {"DeviceCsvDerivingSpeeds",
     [](const TempDir& d, const gts::CancelFlag* c) {
         gts::load_csv(d.write("in.csv", track_csv(50'000, false)), {.full = true, .auto_speed = true, .cancel = c});
         return std::filesystem::path();
     }},
    {"Gpx",
     [](const TempDir& d, const gts::CancelFlag* c) {
         const auto track = small_track();
         const auto gpx = d / "in.gpx";
         gts::save_gpx(track, gpx, {});
         gts::load_gpx(gpx, {.full = true, .auto_speed = true, .cancel = c});
         return std::filesystem::path();
     }},
    {"SpeedDerivation",
     [](const TempDir&, const gts::CancelFlag* c) {
         std::vector<double> lat(100'000), lon(100'000, 127.0);
         std::vector<std::int64_t> ms(100'000);
         for (std::size_t i = 0; i < lat.size(); ++i) {
             lat[i] = 37.5 + static_cast<double>(i) * 1e-5;
             ms[i] = static_cast<std::int64_t>(i) * 1000;
         }
         gts::detail::derive_speeds_kmh({lat, lon, ms, nullptr}, c);
         return std::filesystem::path();
     }},
    {"WholeFileRead",
     [](const TempDir& d, const gts::CancelFlag* c) {
         gts::detail::read_whole_file(d.write("in.csv", track_csv(10, true)), c);
         return std::filesystem::path();
     }},
    {"MapPageData",
     [](const TempDir&, const gts::CancelFlag* c) {
         const auto t = small_track();
         gts::detail::build_map_page_data(t.lat, t.lon, t.spd_kmh, {.cancel = c});
         return std::filesystem::path();
     }},
    {"ChartData",
     [](const TempDir&, const gts::CancelFlag* c) {
         const auto t = small_track();
         gts::detail::build_chart_data(t.lat, t.lon, t.spd_kmh, {.time_str = &*t.time_str, .cancel = c});
         return std::filesystem::path();
     }},
    {"Map",
     [](const TempDir& d, const gts::CancelFlag* c) {
         const auto t = small_track();
         gts::save_speed_map(t.lat, t.lon, t.spd_kmh, d / "out.html", {.ele = &*t.ele, .cancel = c});
         return d / "out.html";
     }},
    {"Plot",
     [](const TempDir& d, const gts::CancelFlag* c) {
         const auto t = small_track();
         gts::maybe_save_png(t.lat, t.lon, t.spd_kmh, d / "out.png", {.vmax = 200, .cancel = c});
         return d / "out.png";
     }},
    {"GpxFile",
     [](const TempDir& d, const gts::CancelFlag* c) {
         const auto t = small_track();
         gts::save_gpx(t, d / "out.gpx", {.track_name = "ride", .cancel = c});
         return d / "out.gpx";
     }},
    {"TinyGpxFileAtCommit",
     [](const TempDir& d, const gts::CancelFlag* c) {
         gts::TrackData t;
         t.lat = {37.5, 37.6};
         t.lon = {127.0, 127.1};
         t.spd_kmh = {1, 2};
         gts::save_gpx(t, d / "out.gpx", {.cancel = c});
         return d / "out.gpx";
     }},
};

class CancelCheck : public testing::TestWithParam<CancelCase> {};

TEST_P(CancelCheck, StopsTheCallAndLeavesItsOutputAsItWas)
{
    const CancelCase& c = GetParam();
    TempDir dir;
    // Unset, the flag changes nothing: the call completes and writes its output.
    const gts::CancelFlag running{false};
    const std::filesystem::path out = c.call(dir, &running);
    if (!out.empty()) {
        ASSERT_TRUE(std::filesystem::exists(out));
        dir.write(out.filename().string(), "the output of an earlier job");
    }
    const std::size_t files_before = gts_test::files_in(dir.path());

    const gts::CancelFlag cancelled{true};
    EXPECT_THROW(c.call(dir, &cancelled), gts::Cancelled);
    if (!out.empty()) {
        EXPECT_EQ(gts_test::read_file(out), "the output of an earlier job");
    }
    // Inputs the case writes again are the only files; no temporary is left beside the output.
    EXPECT_EQ(gts_test::files_in(dir.path()), files_before);
}

INSTANTIATE_TEST_SUITE_P(Calls, CancelCheck, testing::ValuesIn(CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// Cancelling is no failure: code that turns engine errors into messages doesn't catch it.
TEST(CancelCheckKind, CancelledIsNoError)
{
    const gts::CancelFlag cancelled{true};
    TempDir dir;
    const auto in = dir.write("in.csv", track_csv(10, true));
    bool caught_as_error = false;
    try {
        gts::load_track(in, {.cancel = &cancelled});
    } catch (const gts::Error&) {
        caught_as_error = true;
    } catch (const gts::Cancelled&) {
    }
    EXPECT_FALSE(caught_as_error);
}

}  // namespace

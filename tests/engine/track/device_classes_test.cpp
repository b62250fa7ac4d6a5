// Typical exports of device classes read with the auto_speed switch: phone
// logger apps, lap timers, FIT record dumps, GPX from watches and apps. Each
// fixture is a straight run north at 10 m/s, one fix a second, written the way
// that class of file writes it; every point must read 36 km/h.
#include "gps_track_speed.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>

namespace {

namespace gts = gps_track_speed;

constexpr int POINTS = 20;
constexpr double LAT0 = 37.5, LON0 = 127.0;
constexpr double LAT_STEP = 10.0 / 111'195.08;  // 10 m north in degrees

std::string fmt(const char* pattern, auto... values)
{
    char buf[256];
    std::snprintf(buf, sizeof buf, pattern, values...);
    return buf;
}

double lat_of(int i) { return LAT0 + i * LAT_STEP; }
long semicircles(double deg) { return std::lround(deg * 2147483648.0 / 180.0); }

// A table of POINTS rows after `head`, one row per point from `row`.
std::string table(const std::string& head, const std::function<std::string(int)>& row)
{
    std::string text = head;
    for (int i = 0; i < POINTS; ++i) text += row(i);
    return text;
}

std::string gpx(const std::string& ns, const std::function<std::string(int)>& inside, bool times = true)
{
    std::string text = "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\" creator=\"t\" xmlns=\"http://www.topografix.com/GPX/1/1\"" +
                       ns + "><trk><trkseg>\n";
    for (int i = 0; i < POINTS; ++i) {
        if (i == POINTS / 2) text += "</trkseg><trkseg>\n";
        text += fmt("<trkpt lat=\"%.8f\" lon=\"%.8f\">", lat_of(i), LON0);
        if (times) text += fmt("<time>2024-05-01T10:00:%02dZ</time>", i);
        text += inside(i) + "</trkpt>\n";
    }
    return text + "</trkseg></trk></gpx>\n";
}

struct ClassCase {
    const char* what;
    const char* file_name;
    std::string text;
    enum Source { kmh, other_unit, derived } source;
};

class DeviceClasses : public testing::TestWithParam<ClassCase> {};

TEST_P(DeviceClasses, ReadsTheSpeedTheFileImplies)
{
    const auto& c = GetParam();
    gts_test::TempDir dir;
    const auto r = gts::load_track(dir.write(c.file_name, c.text), {.full = true, .auto_speed = true});
    ASSERT_EQ(r.track.lat.size(), static_cast<std::size_t>(POINTS)) << c.what;
    EXPECT_NEAR(r.track.lat[1], lat_of(1), 1e-6) << c.what;
    EXPECT_NEAR(r.track.lon[1], LON0, 1e-6) << c.what;
    for (int i = 0; i < POINTS; ++i) EXPECT_NEAR(r.track.spd_kmh[i], 36.0, 0.5) << c.what << " point " << i;
    EXPECT_EQ(r.report.recorded_kmh, c.source == ClassCase::kmh ? r.track.lat.size() : 0u) << c.what;
    EXPECT_EQ(r.report.recorded_other, c.source == ClassCase::other_unit ? r.track.lat.size() : 0u) << c.what;
    EXPECT_EQ(r.report.derived, c.source == ClassCase::derived ? r.track.lat.size() : 0u) << c.what;
    EXPECT_EQ(r.report.without_speed, 0u) << c.what;
}

const std::string FIT_HEAD = "timestamp,position_lat,position_long,altitude,speed,enhanced_speed,distance,heart_rate\n";
constexpr long FIT_EPOCH_1 = 1'030'000'000;  // FIT seconds (since 1989-12-31), in 2022

INSTANTIATE_TEST_SUITE_P(Exports, DeviceClasses, testing::Values(
    ClassCase{"phone logger app, ISO times, bare speed in m/s", "phone.csv",
              table("time,lat,lon,elevation,accuracy,bearing,speed,satellites,provider\n",
                    [](int i) { return fmt("2024-05-01T10:00:%02d.000Z,%.8f,%.8f,35.0,4.0,0.0,10.0,9,gps\n", i, lat_of(i), LON0); }),
              ClassCase::other_unit},
    ClassCase{"lap timer, preamble, seconds from the start, Speed (m/s)", "laps.csv",
              table("Session,Track day\nDate,01/05/2024\n\nTime (s),Distance (m),Latitude (deg),Longitude (deg),Speed (m/s),Heading (deg)\n",
                    [](int i) { return fmt("%.3f,%.1f,%.8f,%.8f,10.00,0.0\n", i * 1.0, i * 10.0, lat_of(i), LON0); }),
              ClassCase::other_unit},
    ClassCase{"lap timer, units row, Speed (km/h)", "laps_kmh.csv",
              table("Time,Distance,Latitude,Longitude,Speed (km/h)\ns,m,deg,deg,km/h\n",
                    [](int i) { return fmt("%.2f,%.1f,%.8f,%.8f,36.0\n", i * 1.0, i * 10.0, lat_of(i), LON0); }),
              ClassCase::kmh},
    ClassCase{"lap timer without speed: derived from elapsed seconds", "laps_nospeed.csv",
              table("Time (s),Latitude (deg),Longitude (deg)\n",
                    [](int i) { return fmt("%.2f,%.8f,%.8f\n", i * 1.0, lat_of(i), LON0); }),
              ClassCase::derived},
    ClassCase{"FIT dump, semicircles, FIT seconds", "fit_records.csv",
              table(FIT_HEAD, [](int i) { return fmt("%ld,%ld,%ld,100.0,10.0,10.0,%.1f,140\n", FIT_EPOCH_1 + i, semicircles(lat_of(i)), semicircles(LON0), i * 10.0); }),
              ClassCase::other_unit},
    ClassCase{"FIT dump, degrees, ISO times", "fit_degrees.csv",
              table(FIT_HEAD, [](int i) { return fmt("2024-05-01T10:00:%02dZ,%.8f,%.8f,100.0,10.0,10.0,%.1f,140\n", i, lat_of(i), LON0, i * 10.0); }),
              ClassCase::other_unit},
    ClassCase{"FIT dump without speed, semicircles, Unix seconds", "fit_nospeed.csv",
              table("timestamp,position_lat,position_long,heart_rate\n",
                    [](int i) { return fmt("%ld,%ld,%ld,140\n", 1'714'557'600L + i, semicircles(lat_of(i)), semicircles(LON0)); }),
              ClassCase::derived},
    ClassCase{"Garmin gpxtpx:speed", "garmin.gpx",
              gpx(" xmlns:gpxtpx=\"http://www.garmin.com/xmlschemas/TrackPointExtension/v2\"",
                  [](int) { return std::string("<extensions><gpxtpx:TrackPointExtension><gpxtpx:speed>10.0</gpxtpx:speed></gpxtpx:TrackPointExtension></extensions>"); }),
              ClassCase::other_unit},
    ClassCase{"ns3:speed", "ns3.gpx",
              gpx(" xmlns:ns3=\"http://www.garmin.com/xmlschemas/TrackPointExtension/v1\"",
                  [](int) { return std::string("<extensions><ns3:TrackPointExtension><ns3:speed>10.0</ns3:speed></ns3:TrackPointExtension></extensions>"); }),
              ClassCase::other_unit},
    ClassCase{"Apple workout speed and course", "apple.gpx",
              gpx("", [](int) { return std::string("<extensions><speed>10.0</speed><course>0.0</course><hAcc>3</hAcc></extensions>"); }),
              ClassCase::other_unit},
    ClassCase{"OsmAnd osmand:speed", "osmand.gpx",
              gpx(" xmlns:osmand=\"https://osmand.net\"", [](int) { return std::string("<extensions><osmand:speed>10.0</osmand:speed></extensions>"); }),
              ClassCase::other_unit},
    ClassCase{"Strava, times only, two segments", "strava.gpx", gpx("", [](int) { return std::string("<ele>12.0</ele>"); }),
              ClassCase::derived}));

TEST(DeviceClasses, GpxPointsWithoutTimesOrSpeedsReadZero)
{
    gts_test::TempDir dir;
    const auto r = gts::load_track(dir.write("plain.gpx", gpx("", [](int) { return std::string(); }, false)),
                                   {.full = true, .auto_speed = true});
    ASSERT_EQ(r.track.lat.size(), static_cast<std::size_t>(POINTS));
    EXPECT_EQ(r.report.without_speed, static_cast<std::size_t>(POINTS));
    for (double v : r.track.spd_kmh) EXPECT_EQ(v, 0.0);
}

}  // namespace

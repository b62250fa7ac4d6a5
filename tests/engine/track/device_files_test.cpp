// The device files of tests/data/devices read with the auto_speed switch off and on.
#include "gps_track_speed.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace {

namespace gts = gps_track_speed;

struct DeviceFileCase {
    const char* name;
    // Switch off: true when the plain reading fails, else all speeds 0 when zero_when_off.
    bool fails_when_off;
    bool zero_when_off;
    // Switch on: where the speeds come from.
    bool recorded_other, derived, bare_in_mps;
};

class DeviceFiles : public testing::TestWithParam<DeviceFileCase> {};

TEST_P(DeviceFiles, SwitchOffAndOn)
{
    const auto& c = GetParam();
    const auto path = std::filesystem::path(GTS_REALWORLD_DIR) / c.name;
    if (c.fails_when_off) {
        EXPECT_NE(gts_test::failure_of([&] { gts::load_track(path, true); }), "(no failure)");
    } else {
        const auto plain = gts::load_track(path, true);
        const bool all_zero = std::all_of(plain.spd_kmh.begin(), plain.spd_kmh.end(), [](double v) { return v == 0.0; });
        EXPECT_EQ(all_zero, c.zero_when_off);
    }

    const auto on = gts::load_track(path, {.full = true, .auto_speed = true});
    const auto& r = on.report;
    ASSERT_GE(on.track.lat.size(), 2u);
    EXPECT_EQ(r.recorded_kmh + r.recorded_other + r.derived + r.without_speed, on.track.lat.size());
    EXPECT_EQ(r.recorded_other > 0, c.recorded_other);
    EXPECT_EQ(r.derived > 0, c.derived);
    EXPECT_EQ(r.bare_column_unit == gts::SpeedUnit::m_per_s, c.bare_in_mps);
    EXPECT_LE(r.without_speed, on.track.lat.size() / 100 + 2);
    const double top = *std::max_element(on.track.spd_kmh.begin(), on.track.spd_kmh.end());
    EXPECT_GT(top, 0.0);
    EXPECT_LT(top, 400.0);
}

INSTANTIATE_TEST_SUITE_P(Real, DeviceFiles, testing::Values(
    DeviceFileCase{"bike_unicsv.csv", false, false, true, false, true},
    DeviceFileCase{"columbus-v990.csv", true, false, false, false, false},
    DeviceFileCase{"garmin-g1000.csv", true, false, true, false, false},
    DeviceFileCase{"garminconnect.csv", true, false, false, true, false},
    DeviceFileCase{"mtk_logger_m241.csv", true, false, false, false, false},
    DeviceFileCase{"semicolon-decimal-comma.csv", true, false, false, false, false},
    DeviceFileCase{"cruiser-speed-child.gpx", false, true, true, false, false},
    DeviceFileCase{"garmin-edge-800-output.gpx", false, true, true, false, false},
    DeviceFileCase{"garminconnect.gpx", false, true, false, true, false},
    DeviceFileCase{"mtk_logger_m241_multiple_tracks.gpx", false, true, true, false, false},
    DeviceFileCase{"nmea-logger.gpx", false, true, true, false, false},
    DeviceFileCase{"strava-run-gpxtpx.gpx", false, true, false, true, false},
    DeviceFileCase{"wahoo-element-bolt.gpx", false, true, true, false, false},
    DeviceFileCase{"waterspeed-app-gpxdata.gpx", false, true, true, false, false}),
    [](const testing::TestParamInfo<DeviceFileCase>& info) {
        std::string name = info.param.name;
        std::replace_if(name.begin(), name.end(), [](char ch) { return !std::isalnum(static_cast<unsigned char>(ch)); }, 'X');
        return name;
    });

TEST(GpxAutoSpeed, SpeedElementsInAnyNamespaceAreMetresPerSecond)
{
    const auto r = [](const std::string& point_children) {
        gts_test::TempDir dir;
        const std::string pt = "<trkpt lat=\"1\" lon=\"2\"><time>2024-01-01T00:00:00Z</time>" + point_children + "</trkpt>";
        return gts::load_gpx(dir.write("t.gpx", "<gpx xmlns:a=\"urn:a\"><trk><trkseg>" + pt + pt + "</trkseg></trk></gpx>"),
                             {.full = false, .auto_speed = true});
    };
    EXPECT_DOUBLE_EQ(r("<speed>10</speed>").track.spd_kmh[0], 36.0);
    EXPECT_DOUBLE_EQ(r("<extensions><a:TrackPointExtension><a:speed>10</a:speed></a:TrackPointExtension></extensions>").track.spd_kmh[0], 36.0);
    EXPECT_DOUBLE_EQ(r("<extensions><speed_kmh>7</speed_kmh><speed>10</speed></extensions>").track.spd_kmh[0], 7.0);
    EXPECT_DOUBLE_EQ(r("<extensions><a:speedx>10</a:speedx></extensions>").track.spd_kmh[0], 0.0);
    EXPECT_EQ(r("<extensions><a:speedx>10</a:speedx></extensions>").report.without_speed, 2u);
    // Off, the plain rule: no speed_kmh, 0 km/h.
    gts_test::TempDir dir;
    const auto off = gts::load_gpx(dir.write("t.gpx", "<gpx><trk><trkseg><trkpt lat=\"1\" lon=\"2\"><speed>10</speed></trkpt>"
                                                      "<trkpt lat=\"1\" lon=\"2\"><speed>10</speed></trkpt></trkseg></trk></gpx>"),
                                   true);
    EXPECT_EQ(off.spd_kmh, (std::vector<double>{0.0, 0.0}));
}

}  // namespace

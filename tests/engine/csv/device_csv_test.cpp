// Device files read with the auto_speed option: units, names, dialects and times.
#include "gps_track_speed.hpp"
#include "test_support.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace {

namespace gts = gps_track_speed;
using gts_test::TempDir;

// Writes the text to a file in a fresh temporary directory and loads it with full and auto_speed
// set. The load finishes before the directory goes at return.
gts::LoadResult read_device(std::string_view text, std::string_view name = "track.csv")
{
    TempDir dir;
    return gts::load_track(dir.write(name, text), {.full = true, .auto_speed = true});
}

struct SpeedCase {
    const char* what;
    std::string text;
    double first_kmh;
};

class DeviceCsvSpeed : public testing::TestWithParam<SpeedCase> {};

TEST_P(DeviceCsvSpeed, ReadsTheUnitTheFileStates)
{
    const auto r = read_device(GetParam().text);
    ASSERT_GE(r.track.spd_kmh.size(), 2u) << GetParam().what;
    // Only the first row's speed is checked, to within 1e-9 km/h.
    EXPECT_NEAR(r.track.spd_kmh[0], GetParam().first_kmh, 1e-9) << GetParam().what;
}

// Expected values come from 10 in each unit: 10 m/s is 36 km/h, 10 knots is 18.52 and 10 mph is
// 16.09344. 3.5 kn gives 6.482. With semicolon separators, "1,5" reads as 1.5.
INSTANTIATE_TEST_SUITE_P(UnitsNamesDialects, DeviceCsvSpeed, testing::Values(
    SpeedCase{"m/s in the name", "lat,lon,Speed(m/s)\n1,2,10\n1,2,10\n", 36.0},
    SpeedCase{"mps suffix", "lat,lon,speed_mps\n1,2,10\n1,2,10\n", 36.0},
    SpeedCase{"knots in brackets", "lat,lon,Speed (knots)\n1,2,10\n1,2,10\n", 18.52},
    SpeedCase{"kn suffix", "lat,lon,speed_kn\n1,2,10\n1,2,10\n", 18.52},
    SpeedCase{"SOG is knots", "lat,lon,SOG\n1,2,10\n1,2,10\n", 18.52},
    SpeedCase{"GndSpd is knots", "Latitude, Longitude, GndSpd\n1,2,10\n1,2,10\n", 18.52},
    SpeedCase{"mph suffix", "lat,lon,speed_mph\n1,2,10\n1,2,10\n", 16.09344},
    SpeedCase{"kph alone", "lat,lon,kph\n1,2,10\n1,2,10\n", 10.0},
    SpeedCase{"km/h in the cell", "lat,lon,speed\n1,2,0.865 km/h\n1,2,1\n", 0.865},
    SpeedCase{"mps in the cell", "lat,lon,speed\n1,2,1.0mps\n1,2,1\n", 3.6},
    SpeedCase{"kph in the cell", "lat,lon,speed\n1,2,12 kph\n1,2,1\n", 12.0},
    SpeedCase{"kn in the cell", "lat,lon,speed\n1,2,3.5 kn\n1,2,1\n", 6.482},
    SpeedCase{"semicolons and decimal commas", "time;lat;lon;speed_kmh\nx;52,5;13,4;1,5\nx;52,5;13,4;1,5\n", 1.5},
    SpeedCase{"tabs", "lat\tlon\tSpeed(km/h)\n1\t2\t7\n1\t2\t7\n", 7.0},
    SpeedCase{"preamble and units row", "# logger v1\nexported 2024\nLat,Lon,Speed(km/h)\ndeg,deg,km/h\n1,2,9\n1,2,9\n", 9.0},
    SpeedCase{"trailing comma", "Lat,Lon,Speed(km/h),\n1,2,4,\n1,2,4,\n", 4.0},
    SpeedCase{"NUL-padded fields", std::string("Lat,Lon,Speed(km/h)\n1,2,5\0\0\0\n1,2,5\n", 33), 5.0}));

TEST(DeviceCsv, HemisphereLettersInNamesAndValues)
{
    // A trailing S or W negates the value, whether the letter sits in the cell or in a column of
    // its own.
    const auto r = read_device("LATITUDE N/S,LONGITUDE E/W,SPEED\n49.5N,125.25W,1\n12.5S,3.25E,1\n");
    EXPECT_THAT(r.track.lat, testing::ElementsAre(49.5, -12.5));
    EXPECT_THAT(r.track.lon, testing::ElementsAre(-125.25, 3.25));
    const auto columns = read_device("LATITUDE,N/S,LONGITUDE,E/W,SPEED\n41.5,S,12.5,W,1\n41.5,N,12.5,E,1\n");
    EXPECT_THAT(columns.track.lat, testing::ElementsAre(-41.5, 41.5));
    EXPECT_THAT(columns.track.lon, testing::ElementsAre(-12.5, 12.5));
}

// 10 points 10 m apart north, 1 s apart: 36 km/h, with times written in each form.
std::string moving_table(const std::string& header, const std::function<std::string(int)>& time_cells,
                         const std::string& speed_cell = "")
{
    std::string text = header + "\n";
    // Twelve rows are written, with the time cells first. A form needing two or three time columns
    // returns them joined by commas.
    for (int s = 0; s < 12; ++s) {
        char position[64];
        // Each row moves 10/111195 degree of latitude, about 10 m north, at a fixed longitude of
        // 10.0.
        std::snprintf(position, sizeof position, "%.8f,10.0", 50.0 + s * 10.0 / 111'195.0);
        text += time_cells(s) + "," + position + (speed_cell.empty() ? "" : "," + speed_cell) + "\n";
    }
    return text;
}

struct TimeFormCase {
    const char* what;
    std::string header;
    std::function<std::string(int)> cells;
};

class DeviceCsvTimes : public testing::TestWithParam<TimeFormCase> {};

TEST_P(DeviceCsvTimes, DerivesSpeedWithoutASpeedColumn)
{
    const auto r = read_device(moving_table(GetParam().header, GetParam().cells));
    ASSERT_EQ(r.track.spd_kmh.size(), 12u) << GetParam().what;
    // Every row's speed is derived from positions and times. The middle row must come within 0.2
    // of 36 km/h.
    EXPECT_EQ(r.report.derived, 12u) << GetParam().what;
    EXPECT_NEAR(r.track.spd_kmh[5], 36.0, 0.2) << GetParam().what;
}

// Pads to two digits, so 5 gives "05", for seconds inside the time texts.
std::string two(int v) { return (v < 10 ? "0" : "") + std::to_string(v); }

INSTANTIATE_TEST_SUITE_P(Forms, DeviceCsvTimes, testing::Values(
    TimeFormCase{"ISO Z", "time,lat,lon", [](int s) { return "2024-06-15T10:30:" + two(s) + "Z"; }},
    TimeFormCase{"ISO offset with fraction", "time,lat,lon", [](int s) { return "2024-06-15 12:30:" + two(s) + ".500+02:00"; }},
    TimeFormCase{"slashed date-time", "Timestamp,lat,lon", [](int s) { return "2024/06/15 10:30:" + two(s); }},
    TimeFormCase{"epoch seconds", "time,lat,lon", [](int s) { return std::to_string(1718447400 + s); }},
    TimeFormCase{"epoch milliseconds", "time,lat,lon", [](int s) { return std::to_string(1718447400000LL + s * 1000); }},
    TimeFormCase{"date and time columns", "Date,Time,lat,lon", [](int s) { return "2005/05/01,10:12:" + two(s); }},
    TimeFormCase{"YYMMDD and HHMMSS", "DATE,TIME,lat,lon", [](int s) { return "250724,1734" + two(s); }},
    TimeFormCase{"local date, time and UTC offset", "Lcl Date,Lcl Time,UTCOfst,lat,lon",
                 [](int s) { return "2014-03-29,23:59:" + two(50 + s % 10 + (s >= 10 ? 0 : 0)) + ",+01:00"; }}));

// The rows move at 36 km/h by their times, so the bare "Speed" unit is the one that matches. 10
// matches m/s, 19.44 matches knots (19.44 × 1.852 ≈ 36.0) and 36 matches km/h. 50 matches none, so
// km/h is kept as written.
TEST(DeviceCsv, BareSpeedColumnTakesTheUnitTheTimesSay)
{
    const auto time = [](int s) { return "2024-06-15T10:30:" + two(s) + "Z"; };
    const auto mps = read_device(moving_table("time,lat,lon,Speed", time, "10"));
    EXPECT_EQ(mps.report.bare_column_unit, gts::SpeedUnit::m_per_s);
    EXPECT_NEAR(mps.track.spd_kmh[0], 36.0, 1e-9);
    const auto knots = read_device(moving_table("time,lat,lon,Speed", time, "19.44"));
    EXPECT_EQ(knots.report.bare_column_unit, gts::SpeedUnit::knots);
    const auto kmh = read_device(moving_table("time,lat,lon,Speed", time, "36"));
    EXPECT_EQ(kmh.report.bare_column_unit, gts::SpeedUnit::kmh);
    const auto unclear = read_device(moving_table("time,lat,lon,Speed", time, "50"));
    EXPECT_EQ(unclear.report.bare_column_unit, gts::SpeedUnit::kmh);
    EXPECT_NEAR(unclear.track.spd_kmh[0], 50.0, 1e-9);
}

// A speed beyond any vehicle's, in its own unit or once converted, is read as an
// empty cell: the row stays and its speed is derived from the times where it can be.
TEST(DeviceCsv, SpeedsBeyondAnyVehicleAreReadAsEmptyCells)
{
    const auto loaded = read_device(
        "time,lat,lon,Speed(m/s)\n"
        "2024-06-15T10:30:00Z,37.5,127,10\n"
        "2024-06-15T10:30:01Z,37.5001,127,30000\n"   // 108,000 km/h
        "2024-06-15T10:30:02Z,37.5002,127,1e308\n"
        "2024-06-15T10:30:03Z,37.5003,127,10\n");
    ASSERT_EQ(loaded.track.lat.size(), 4u);
    // 30000 m/s and 1e308 are both beyond the limit. Both rows stay, and their speeds are derived
    // from the times.
    EXPECT_EQ(loaded.report.beyond_max_speed, 2u);
    EXPECT_EQ(loaded.report.recorded_other, 2u);
    EXPECT_EQ(loaded.report.derived, 2u);
    // 0.0001 degree of latitude per second is about 11 m/s, roughly 40 km/h, so no kept or derived
    // speed reaches 100.
    for (double v : loaded.track.spd_kmh) EXPECT_LT(v, 100.0);
}

TEST(DeviceCsv, WithoutSpeedOrTimesTheDocumentedMessage)
{
    // With neither a speed column nor a time column, nothing can be derived, so the message
    // matches the plain reader's.
    EXPECT_EQ(gts_test::failure_of([] { read_device("lat,lon,note\n1,2,x\n"); }),
              "CSV 헤더에서 위도/경도/속도 컬럼을 찾지 못했습니다.\n"
              "현재 컬럼: ['lat', 'lon', 'note']\n"
              "필수: Latitude, Longitude, Speed(km/h) (또는 Lat/Lon/Speed 등)");
}

}  // namespace

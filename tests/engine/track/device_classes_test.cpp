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
#include <optional>
#include <string>

namespace {

namespace gts = gps_track_speed;

// Every timestamp pattern below writes the second with %02d, so this count must stay under 60;
// gpx() also starts its second segment at POINTS / 2.
constexpr int POINTS = 20;
constexpr double LAT0 = 37.5, LON0 = 127.0;
// About 8.993e-5 degrees, so one fix a second moves 10 m/s, the 36 km/h every fixture must read.
constexpr double LAT_STEP = 10.0 / 111'195.08;  // 10 m north in degrees

// Formats by printf rules into a 256-byte buffer; snprintf cuts longer output short, so every
// pattern here must stay well under that length.
std::string fmt(const char* pattern, auto... values)
{
    char buf[256];
    std::snprintf(buf, sizeof buf, pattern, values...);
    return buf;
}

double lat_of(int i) { return LAT0 + i * LAT_STEP; }
// Semicircles put 2^31 units in 180 degrees, rounded to the nearest, so 90 degrees gives
// 1073741824.
long semicircles(double deg) { return std::lround(deg * 2147483648.0 / 180.0); }

// A table of POINTS rows after `head`, one row per point from `row`.
std::string table(const std::string& head, const std::function<std::string(int)>& row)
{
    // Each call to row adds the text for point i, from 0 to POINTS - 1, after the header text.
    std::string text = head;
    for (int i = 0; i < POINTS; ++i) text += row(i);
    return text;
}

// ns is pasted inside the gpx start tag, so an extension prefix used by inside is declared.
// inside(i) adds the point's children after its time. With times false the points carry no time,
// which leaves a reader no way to derive speed.
std::string gpx(const std::string& ns, const std::function<std::string(int)>& inside, bool times = true)
{
    std::string text = "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\" creator=\"t\" xmlns=\"http://www.topografix.com/GPX/1/1\"" +
                       ns + "><trk><trkseg>\n";
    for (int i = 0; i < POINTS; ++i) {
        // Halfway through, the track splits into two segments, so a reader must keep every point
        // and its speed across a segment boundary.
        if (i == POINTS / 2) text += "</trkseg><trkseg>\n";
        text += fmt("<trkpt lat=\"%.8f\" lon=\"%.8f\">", lat_of(i), LON0);
        if (times) text += fmt("<time>2024-05-01T10:00:%02dZ</time>", i);
        text += inside(i) + "</trkpt>\n";
    }
    return text + "</trkseg></trk></gpx>\n";
}

// One fixture: what labels failures, file_name goes to the reader with the text, and source says
// which report counter must count every point.
struct ClassCase {
    const char* what;
    const char* file_name;
    std::string text;
    // kmh: speeds recorded in km/h; other_unit: recorded in another unit; derived: no recorded
    // speed, so speed must come from positions and times.
    enum Source { kmh, other_unit, derived } source;
};

// Every case's track: POINTS points moving 36 km/h north, every speed from the
// source the case names.
void expect_the_implied_speed(const gts::LoadResult& r, const ClassCase& c)
{
    // ASSERT stops the check if the count is wrong, before the loop below indexes spd_kmh by
    // point.
    ASSERT_EQ(r.track.lat.size(), static_cast<std::size_t>(POINTS)) << c.what;
    EXPECT_NEAR(r.track.lat[1], lat_of(1), 1e-6) << c.what;
    EXPECT_NEAR(r.track.lon[1], LON0, 1e-6) << c.what;
    // 10 m/s is 36 km/h; the 0.5 km/h margin leaves room for coordinates written to eight decimals
    // or rounded to semicircles.
    for (int i = 0; i < POINTS; ++i) EXPECT_NEAR(r.track.spd_kmh[i], 36.0, 0.5) << c.what << " point " << i;
    // Exactly one of the three counters equals the point count, chosen by the case's source, and
    // the other two stay zero.
    EXPECT_EQ(r.report.recorded_kmh, c.source == ClassCase::kmh ? r.track.lat.size() : 0u) << c.what;
    EXPECT_EQ(r.report.recorded_other, c.source == ClassCase::other_unit ? r.track.lat.size() : 0u) << c.what;
    EXPECT_EQ(r.report.derived, c.source == ClassCase::derived ? r.track.lat.size() : 0u) << c.what;
    // No point may be left without speed or dropped as out of range.
    EXPECT_EQ(r.report.without_speed, 0u) << c.what;
    EXPECT_EQ(r.report.out_of_range, 0u) << c.what;
}

class DeviceClasses : public testing::TestWithParam<ClassCase> {};

TEST_P(DeviceClasses, ReadsTheSpeedTheFileImplies)
{
    const auto& c = GetParam();
    gts_test::TempDir dir;
    // Written to a temporary file and loaded by path, with full reading and the auto_speed switch
    // on.
    const auto r = gts::load_track(dir.write(c.file_name, c.text), {.full = true, .auto_speed = true});
    expect_the_implied_speed(r, c);
}

// Both speed columns hold 10.0 and distance grows 10 m a row, so the cases using this header agree
// with their positions.
const std::string FIT_HEAD = "timestamp,position_lat,position_long,altitude,speed,enhanced_speed,distance,heart_rate\n";
constexpr long FIT_EPOCH_1 = 1'030'000'000;  // FIT seconds (since 1989-12-31), in 2022

// Speeds are written in the unit each export uses, such as 10.0 where m/s is stated or the column
// is bare. Cases with no speed column must be derived from their time column, whether ISO text,
// seconds from the start or epoch seconds.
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

// The same run in files whose units, times or names need the rules of a second
// look: unstated units judged by the motion, times with names, epoch milliseconds,
// qualified and translated names, logger unit cells, NMEA degrees and minutes.
// Read from bytes, as every reader takes them.
class MoreDeviceClasses : public testing::TestWithParam<ClassCase> {};

TEST_P(MoreDeviceClasses, ReadsTheSpeedTheFileImplies)
{
    const auto& c = GetParam();
    // The same check as above, read straight from the bytes under the case's file name, with no
    // file on disk.
    const auto r = gts::read_track(c.text, c.file_name, {.full = true, .auto_speed = true});
    expect_the_implied_speed(r, c);
}

// NMEA's ddmm.mmmm for a position in degrees.
std::string nmea(double deg, int degree_digits)
{
    // Whole degrees come from floor and the rest becomes minutes: 37.5 gives 37 and 30.0, written
    // "3730.000000" with two degree digits. %09.6f pads the minutes to two whole digits, so the
    // text keeps the ddmm.mmmm layout.
    const double whole = std::floor(deg), minutes = (deg - whole) * 60;
    return fmt("%0*d%09.6f", degree_digits, static_cast<int>(whole), minutes);
}

// Puts bracketed section headers and `lines` rows of settings before the track table; with 38, the
// table's header is the file's 43rd line.
std::string other_sections(int lines)
{
    std::string text = "[device]\nname,logger\n[settings]\n";
    for (int i = 0; i < lines; ++i) text += fmt("setting_%d,%d\n", i, i);
    return text + "[track]\n";
}

INSTANTIATE_TEST_SUITE_P(SecondLook, MoreDeviceClasses, testing::Values(
    ClassCase{"GPX speed element holding km/h", "kmh_speed.gpx",
              gpx("", [](int) { return std::string("<extensions><speed>36.0</speed></extensions>"); }), ClassCase::kmh},
    ClassCase{"tab-separated sailing log, SOG in m/s", "sailing.txt",
              table("Time\tLat\tLon\tSOG\tCOG\n",
                    [](int i) { return fmt("2024-05-01T10:00:%02dZ\t%.8f\t%.8f\t10.00\t0\n", i, lat_of(i), LON0); }),
              ClassCase::other_unit},
    ClassCase{"ctime stamps, bare speed in m/s", "ctime.csv",
              table("timestamp,lat,lon,speed\n",
                    [](int i) { return fmt("Sun Sep 25 06:00:%02d PDT 2011,%.8f,%.8f,10.0\n", i, lat_of(i), LON0); }),
              ClassCase::other_unit},
    ClassCase{"day, month name, year, GMT; no speed", "named.csv",
              table("Date Time,Latitude,Longitude\n",
                    [](int i) { return fmt("25 Sep 2011 13:00:%02d GMT,%.8f,%.8f\n", i, lat_of(i), LON0); }),
              ClassCase::derived},
    ClassCase{"epoch milliseconds named Utc, bare speed in m/s", "drone.csv",
              table("Utc,Lat,Lng,Speed,Alt\n",
                    [](int i) { return fmt("%lld,%.8f,%.8f,10.0,50\n", 1'714'557'600'000LL + i * 1000LL, lat_of(i), LON0); }),
              ClassCase::other_unit},
    ClassCase{"gps_lat, gps_lon, gps_speed after other sections", "sections.csv",
              other_sections(38) + table("gps_time,gps_lat,gps_lon,gps_speed\n", [](int i) {
                  // A blank where ISO has its T and no zone; the bare gps_speed column holds 36.0,
                  // and the case expects it counted as km/h.
                  return fmt("2024-05-01 10:00:%02d,%.8f,%.8f,36.0\n", i, lat_of(i), LON0);
              }),
              ClassCase::kmh},
    ClassCase{"logger cells with name, unit, range and rate", "logger.csv",
              table("\"Time\"|\"s\"|0|0|10,\"Latitude\"|\"deg\"|-90|90|10,\"Longitude\"|\"deg\"|-180|180|10,"
                    "\"Speed\"|\"MPH\"|0.0|150.0|10\n",
                    [](int i) { return fmt("%d.000,%.8f,%.8f,22.369\n", i, lat_of(i), LON0); }),
              ClassCase::other_unit},
    ClassCase{"MoTeC-style export: quoted cells, channel and unit rows", "motec.csv",
              table("\"Format\",\"MoTeC CSV File\"\n\"Venue\",\"Test\"\n\"Sample Rate\",\"1\",\"Hz\"\n\n"
                    "\"Time\",\"GPS Latitude\",\"GPS Longitude\",\"G Force Lat\",\"GPS Speed\"\n"
                    "\"s\",\"deg\",\"deg\",\"G\",\"m/s\"\n",
                    [](int i) { return fmt("\"%d.000\",\"%.8f\",\"%.8f\",\"0.01\",\"10.00\"\n", i, lat_of(i), LON0); }),
              ClassCase::other_unit},
    ClassCase{"Ext_SOG in knots, semicolons", "marine.csv",
              table("Ext_Time;Ext_Lat;Ext_Lon;Ext_SOG\n",
                    [](int i) { return fmt("2024-05-01T10:00:%02dZ;%.8f;%.8f;19,438\n", i, lat_of(i), LON0); }),
              ClassCase::other_unit},
    ClassCase{"Italian names, NMEA degrees and minutes", "italiano.csv",
              table("Data;Ora;Latitudine;Longitudine;Velocit\u00e0 (km/h)\n",
                    [](int i) { return "2024-05-01;10:00:" + fmt("%02d;", i) + nmea(lat_of(i), 2) + "N;" + nmea(LON0, 3) + "E;36,0\n"; }),
              ClassCase::kmh},
    ClassCase{"location.latitude, speed[m/s]", "app.csv",
              table("location.time,location.latitude,location.longitude,speed[m/s]\n",
                    [](int i) { return fmt("2024-05-01T10:00:%02dZ,%.8f,%.8f,10\n", i, lat_of(i), LON0); }),
              ClassCase::other_unit},
    ClassCase{"Korean names", "korean.csv",
              table("\uc2dc\uac04,\uc704\ub3c4,\uacbd\ub3c4,\uc18d\ub3c4 (km/h)\n",
                    [](int i) { return fmt("2024-05-01T10:00:%02dZ,%.8f,%.8f,36.0\n", i, lat_of(i), LON0); }),
              ClassCase::kmh}));

// Each unit the file states in no words is checked against the motion; the
// convention stands where the check agrees or can't judge.
TEST(DeviceClasses, UnstatedUnitsAreCheckedAgainstTheMotion)
{
    using gts::SpeedUnit;
    struct Case {
        const char* what;
        const char* name;
        std::string text;
        double kmh;                          // every point's speed as read
        std::optional<SpeedUnit> judged;     // the unit the motion named instead of the convention
    };
    // Builds a tab-separated SOG log of `points` rows, each 10 m further north, with a one-second
    // time column only when `times` is set; `value` is every row's SOG text.
    const auto sog = [](int points, bool times, const char* value) {
        std::string text = times ? "Time\tLat\tLon\tSOG\n" : "Lat\tLon\tSOG\n";
        for (int i = 0; i < points; ++i)
            text += (times ? fmt("2024-05-01T10:00:%02dZ\t", i) : std::string()) +
                    fmt("%.8f\t%.8f\t%s\n", lat_of(i), LON0, value);
        return text;
    };
    for (const Case& c : {
             // GPX speed 36.0 read as m/s would be 129.6 km/h, so the motion names km/h. SOG 10.0
             // read as knots is 18.52 km/h, so the motion names m/s. 19.438 knots is about 36
             // km/h, so the convention stands. With only 8 points or no times nothing is judged,
             // and the convention gives 18.52 or 129.6.
             Case{"GPX speed in km/h", "a.gpx", gpx("", [](int) { return std::string("<speed>36.0</speed>"); }), 36.0, SpeedUnit::kmh},
             Case{"GPX speed in m/s", "b.gpx", gpx("", [](int) { return std::string("<speed>10.0</speed>"); }), 36.0, std::nullopt},
             Case{"SOG in m/s", "c.txt", sog(POINTS, true, "10.0"), 36.0, SpeedUnit::m_per_s},
             Case{"SOG in knots", "d.txt", sog(POINTS, true, "19.438"), 36.0, std::nullopt},
             Case{"SOG in m/s, too few moving points to judge", "e.txt", sog(8, true, "10.0"), 18.52, std::nullopt},
             Case{"SOG in m/s without times", "f.txt", sog(POINTS, false, "10.0"), 18.52, std::nullopt},
             Case{"GPX speed in km/h without times", "g.gpx",
                  gpx("", [](int) { return std::string("<speed>36.0</speed>"); }, false), 129.6, std::nullopt},
         }) {
        const auto r = gts::read_track(c.text, c.name, {.auto_speed = true});
        ASSERT_FALSE(r.track.spd_kmh.empty()) << c.what;
        for (double v : r.track.spd_kmh) EXPECT_NEAR(v, c.kmh, 0.05) << c.what;
        EXPECT_EQ(r.report.judged_unit, c.judged) << c.what;
        // A conventional unit is reported exactly when a judged unit overrides it.
        EXPECT_EQ(r.report.conventional_unit.has_value(), c.judged.has_value()) << c.what;
    }
}

// With the switch off, a bare speed column the device reading would read in
// another unit is reported, from a sample of the same bytes.
TEST(DeviceClasses, ThePlainReadingTellsTheUnitTheSwitchWouldRead)
{
    // A bare Speed column of 10.0 with fixes 10 m and one second apart: read as km/h it disagrees
    // with the motion, read as m/s it agrees.
    const std::string mps = table("Time,Latitude,Longitude,Speed\n", [](int i) {
        return fmt("2024-05-01T10:00:%02dZ,%.8f,%.8f,10.0\n", i, lat_of(i), LON0);
    });
    // The plain reading keeps the cell as 10.0 km/h and, when asked with tell_auto_speed, names
    // m/s as the unit the switch would read.
    const auto plain = gts::read_csv(mps, "m.csv", {.tell_auto_speed = true});
    EXPECT_EQ(plain.track.spd_kmh.front(), 10.0);
    EXPECT_EQ(plain.report.auto_speed_unit, gts::SpeedUnit::m_per_s);
    // Without tell_auto_speed the report names no unit.
    EXPECT_EQ(gts::read_csv(mps, "m.csv").report.auto_speed_unit, std::nullopt);
    // Quoted times: the plain reading takes the quotes off in place, after the sample is taken.
    const std::string quoted = table("Time,Latitude,Longitude,Speed\n", [](int i) {
        return fmt("\"2024-05-01T10:00:%02dZ\",%.8f,%.8f,10.0\n", i, lat_of(i), LON0);
    });
    EXPECT_EQ(gts::read_csv(quoted, "q.csv", {.tell_auto_speed = true}).report.auto_speed_unit, gts::SpeedUnit::m_per_s);
    const std::string kmh = table("Time,Latitude,Longitude,Speed\n", [](int i) {
        return fmt("2024-05-01T10:00:%02dZ,%.8f,%.8f,36.0\n", i, lat_of(i), LON0);
    });
    // 36.0 already matches the motion as km/h, so there is no other unit to tell.
    EXPECT_EQ(gts::read_csv(kmh, "k.csv", {.tell_auto_speed = true}).report.auto_speed_unit, std::nullopt);
}

// With the switch off, a GPX file whose speed elements hold km/h reads 0 km/h and
// says that the switch would read speeds.
TEST(DeviceClasses, ThePlainGpxReadingTellsOfSpeedElementsInAnyUnit)
{
    // The plain GPX reading takes no speed from the speed elements, whatever their unit.
    const auto r = gts::read_gpx(gpx("", [](int) { return std::string("<speed>36.0</speed>"); }), "k.gpx",
                                 {.tell_auto_speed = true});
    // Every point counts as without speed, yet the flag says the switch would find speeds.
    EXPECT_EQ(r.report.without_speed, static_cast<std::size_t>(POINTS));
    EXPECT_TRUE(r.report.auto_speed_reads_speeds);
}

// With the switch, times understood as dates are written as ISO 8601 in UTC, so
// GPX outputs and the chart carry them; texts already so and times of day stay.
TEST(DeviceClasses, UnderstoodTimesBecomeIsoTexts)
{
    struct Case {
        const char* what;
        std::string text;
        const char* first_time;
    };
    // Dates with times become UTC ISO texts, so a zone named in a ctime stamp moves 06:00:22 PDT
    // to 13:00:22Z. ISO texts, seconds from the start and bare times of day stay as written. Slash
    // dates are read day-first or month-first only when some day above 12 shows the order, and
    // dotted dates count as day-first.
    for (const Case& c : {
             Case{"date and time columns", "Date,Time,Lat,Lon,Speed\n250501,100000,37.5,127.0,1\n250501,100001,37.5001,127.0,1\n",
                  "2025-05-01T10:00:00Z"},
             Case{"epoch seconds", "time,lat,lon,speed\n1714557600,37.5,127.0,1\n1714557601,37.5001,127.0,1\n", "2024-05-01T10:00:00Z"},
             Case{"ctime with a zone", "time,lat,lon,speed\nSun Sep 25 06:00:22 PDT 2011,37.5,127.0,1\nSun Sep 25 06:00:23 PDT 2011,37.5001,127.0,1\n",
                  "2011-09-25T13:00:22Z"},
             Case{"ISO already", "time,lat,lon,speed\n2024-05-01T12:00:00+02:00,37.5,127.0,1\n2024-05-01T12:00:01+02:00,37.5001,127.0,1\n",
                  "2024-05-01T12:00:00+02:00"},
             Case{"seconds from the start", "Time (s),lat,lon,speed\n0.0,37.5,127.0,1\n1.0,37.5001,127.0,1\n", "0.0"},
             Case{"time of day alone", "time,lat,lon,speed\n10:00:00,37.5,127.0,1\n10:00:01,37.5001,127.0,1\n", "10:00:00"},
             Case{"day first, shown by a day above 12", "Date,Time,Lat,Lon,Speed\n05/09/11,13:00:22,37.5,127.0,1\n25/09/11,13:00:23,37.5001,127.0,1\n",
                  "2011-09-05T13:00:22Z"},
             Case{"month first, shown by a day above 12", "time,lat,lon,speed\n09/05/2011 13:00:22,37.5,127.0,1\n09/25/2011 13:00:23,37.5001,127.0,1\n",
                  "2011-09-05T13:00:22Z"},
             Case{"dotted dates are day first", "Datum;Zeit;Breite;L\u00e4nge;Geschwindigkeit\n05.09.2011;13:00:22;37,5;127,0;1\n05.09.2011;13:00:23;37,5001;127,0;1\n",
                  "2011-09-05T13:00:22Z"},
             Case{"an order no value shows is not guessed", "time,lat,lon,speed\n05/09/2011 13:00:22,37.5,127.0,1\n05/09/2011 13:00:23,37.5001,127.0,1\n",
                  "05/09/2011 13:00:22"},
         }) {
        // Read with full and the switch on; time_str is optional, so its presence is asserted
        // before front() is read.
        const auto r = gts::read_csv(c.text, "t.csv", {.full = true, .auto_speed = true});
        ASSERT_TRUE(r.track.time_str) << c.what;
        EXPECT_EQ(r.track.time_str->front(), c.first_time) << c.what;
    }
}
// GPX points with neither times nor speed elements leave the switch nothing to read or derive, so
// each point reads 0 km/h and counts as without speed.
TEST(DeviceClasses, GpxPointsWithoutTimesOrSpeedsReadZero)
{
    gts_test::TempDir dir;
    const auto r = gts::load_track(dir.write("plain.gpx", gpx("", [](int) { return std::string(); }, false)),
                                   {.full = true, .auto_speed = true});
    ASSERT_EQ(r.track.lat.size(), static_cast<std::size_t>(POINTS));
    EXPECT_EQ(r.report.without_speed, static_cast<std::size_t>(POINTS));
    // Exactly 0.0, not merely near it.
    for (double v : r.track.spd_kmh) EXPECT_EQ(v, 0.0);
}

}  // namespace

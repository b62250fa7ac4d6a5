// The readers on bytes in memory: the same tracks and messages as from a file,
// where a failure lies (file, line, column) as fields of the error, and positions
// beyond ±90° latitude or ±180° longitude left out in every reading.
#include "gps_track_speed.hpp"
#include "test_support.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace {

namespace gts = gps_track_speed;

const std::string PLAIN_CSV = "Latitude,Longitude,Speed,Time\n"
                              "37.5,127.0,10.0,2024-05-01T10:00:00Z\n"
                              "37.5001,127.0,12.0,2024-05-01T10:00:01Z\n"
                              "37.5002,127.0,14.0,2024-05-01T10:00:02Z\n";

const std::string DEVICE_CSV = "time;lat;lon;speed (km/h)\n"
                               "2024-05-01T10:00:00Z;37,5;127,0;10,5\n"
                               "2024-05-01T10:00:01Z;37,5001;127,0;11,5\n";

const std::string GPX = "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\" xmlns=\"http://www.topografix.com/GPX/1/1\">"
                        "<trk><trkseg>\n"
                        "<trkpt lat=\"37.5\" lon=\"127.0\"><time>2024-05-01T10:00:00Z</time></trkpt>\n"
                        "<trkpt lat=\"37.5001\" lon=\"127.0\"><time>2024-05-01T10:00:01Z</time></trkpt>\n"
                        "<trkpt lat=\"37.5002\" lon=\"127.0\"><time>2024-05-01T10:00:02Z</time></trkpt>\n"
                        "</trkseg></trk></gpx>\n";

struct SameCase {
    const char* name;
    const std::string* text;
    bool auto_speed;
};

TEST(ByteReaders, ReadTheSameTrackAsTheFile)
{
    gts_test::TempDir dir;
    for (const SameCase& c : {SameCase{"plain.csv", &PLAIN_CSV, false}, SameCase{"device.csv", &DEVICE_CSV, true},
                              SameCase{"track.gpx", &GPX, false}, SameCase{"track.GPX", &GPX, true}}) {
        const gts::LoadOptions options{.full = true, .auto_speed = c.auto_speed};
        const auto from_file = gts::load_track(dir.write(c.name, *c.text), options);
        const auto from_bytes = gts::read_track(*c.text, c.name, options);
        EXPECT_EQ(from_bytes.track.lat, from_file.track.lat) << c.name;
        EXPECT_EQ(from_bytes.track.lon, from_file.track.lon) << c.name;
        EXPECT_EQ(from_bytes.track.spd_kmh, from_file.track.spd_kmh) << c.name;
        EXPECT_EQ(from_bytes.track.time_str, from_file.track.time_str) << c.name;
        EXPECT_EQ(from_bytes.report.recorded_kmh, from_file.report.recorded_kmh) << c.name;
        EXPECT_EQ(from_bytes.report.derived, from_file.report.derived) << c.name;
        EXPECT_GE(from_bytes.track.lat.size(), 2u) << c.name;
    }
    EXPECT_EQ(gts::read_csv(PLAIN_CSV, "x.gpx").track.spd_kmh, (std::vector<double>{10.0, 12.0, 14.0}));
}

struct FailureCase {
    const char* what;
    std::string text;
    const char* where;
    std::size_t line, column;
    const char* message_part;
};

TEST(ByteReaders, ErrorsCarryTheFileLineAndColumn)
{
    for (const FailureCase& c : {
             FailureCase{"a cell that is no number", "Latitude,Longitude,Speed\n1,2,3\n4,x,6\n", "a.csv", 3, 2, "숫자가 아닙니다"},
             FailureCase{"more fields than names", "Latitude,Longitude,Speed\n1,2,3,4\n", "b.csv", 2, 0, "필드가 4개"},
             FailureCase{"an unclosed quote", "Latitude,Longitude,Speed\n1,2,3\n\"4,5,6\n", "c.csv", 3, 0, "따옴표"},
             FailureCase{"an empty file", "", "d.csv", 0, 0, "비어 있습니다"},
             FailureCase{"GPX, a mismatched end tag", "<gpx>\n  <trk></trkk>\n</gpx>", "e.gpx", 2, 0, "올바른 XML이 아닙니다"},
         }) {
        try {
            gts::read_track(c.text, c.where);
            ADD_FAILURE() << c.what << ": no error";
        } catch (const gts::Error& e) {
            EXPECT_THAT(e.what(), testing::HasSubstr(c.message_part)) << c.what;
            EXPECT_THAT(e.what(), testing::HasSubstr(c.where)) << c.what;
            EXPECT_EQ(e.path(), c.where) << c.what;
            EXPECT_EQ(e.line(), c.line) << c.what;
            if (std::string_view(c.where).ends_with(".gpx")) {
                // The XML position, in the message's words too.
                EXPECT_GT(e.column(), 0u);
                EXPECT_THAT(e.what(), testing::HasSubstr(std::to_string(e.line()) + "번째 줄, " +
                                                         std::to_string(e.column()) + "번째 글자"));
            } else {
                EXPECT_EQ(e.column(), c.column) << c.what;
            }
        }
    }
    // Messages that name no file carry no path: the caller names the input.
    try {
        gts::read_track("Lat,Lon\n1,2\n", "f.csv");
        ADD_FAILURE() << "no error";
    } catch (const gts::Error& e) {
        EXPECT_EQ(e.path(), "");
    }
}

TEST(ByteReaders, FileErrorsNameThePath)
{
    gts_test::TempDir dir;
    const auto missing = dir.path() / "missing.csv";
    try {
        gts::load_track(missing);
        ADD_FAILURE() << "no error";
    } catch (const gts::Error& e) {
        EXPECT_EQ(e.path(), gts::utf8_text(missing));
    }
}

// A latitude beyond ±90° or a longitude beyond ±180° (NMEA degrees and minutes
// taken for degrees, a damaged row) is dropped as a row with a missing value is,
// and counted, in the plain reading and the device reading alike.
TEST(ByteReaders, PositionsOutOfRangeAreLeftOutAndCounted)
{
    struct Case {
        const char* where;
        std::string text;
    };
    const std::string gpx_head = "<gpx><trk><trkseg>";
    for (const Case& c : {
             Case{"plain.csv", "Latitude,Longitude,Speed\n45.68,13.68,10\n4540.8145,1341.0614,10\n45.69,13.69,10\n"
                               "45.7,180.5,10\n-90.5,0,10\n45.71,-180,10\n"},
             Case{"points.gpx", gpx_head + "<trkpt lat=\"45.68\" lon=\"13.68\"/><trkpt lat=\"4540.8145\" lon=\"1341.0614\"/>"
                                           "<trkpt lat=\"45.69\" lon=\"13.69\"/><trkpt lat=\"45.7\" lon=\"180.5\"/>"
                                           "<trkpt lat=\"-90.5\" lon=\"0\"/><trkpt lat=\"45.71\" lon=\"-180\"/></trkseg></trk></gpx>"},
         }) {
        for (bool auto_speed : {false, true}) {
            const auto r = gts::read_track(c.text, c.where, {.full = true, .auto_speed = auto_speed});
            EXPECT_EQ(r.track.lat, (std::vector<double>{45.68, 45.69, 45.71})) << c.where << auto_speed;
            EXPECT_EQ(r.track.lon, (std::vector<double>{13.68, 13.69, -180.0})) << c.where << auto_speed;
            EXPECT_EQ(r.report.out_of_range, 3u) << c.where << auto_speed;
        }
    }
    // Only the device reading takes hemisphere letters, and it drops such rows too;
    // with a letter, four digits before the point are NMEA's degrees and minutes.
    const auto r = gts::read_csv("lat,lon,speed\n45.68N,13.68E,1\n95.5N,13.68E,1\n4540.8145N,01341.0614W,1\n", "n.csv",
                                 {.auto_speed = true});
    ASSERT_EQ(r.track.lat.size(), 2u);
    EXPECT_EQ(r.report.out_of_range, 1u);
    EXPECT_NEAR(r.track.lat[1], 45 + 40.8145 / 60, 1e-9);
    EXPECT_NEAR(r.track.lon[1], -(13 + 41.0614 / 60), 1e-9);
}

// A file the plain reading refuses: the error says whether the device reading, on
// the same bytes, reads it with speeds.
TEST(ByteReaders, AFailedPlainReadingTellsWhetherTheSwitchWouldRead)
{
    const auto hint_of = [](const std::string& text) {
        try {
            gts::read_csv(text, "t.csv", {.tell_auto_speed = true});
        } catch (const gts::Error& e) {
            return e.auto_speed_reads_file();
        }
        ADD_FAILURE() << "no error";
        return false;
    };
    EXPECT_TRUE(hint_of("lat;lon;speed\n37,5;127,0;10\n37,5001;127,0;11\n"));
    EXPECT_FALSE(hint_of("name,value\na,1\n"));
    EXPECT_FALSE(hint_of("lat;lon;speed\n37,5;127,0;x\n37,5001;127,0;y\n"));
}

}  // namespace

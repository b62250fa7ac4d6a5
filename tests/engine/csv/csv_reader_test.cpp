/*
 * Checks the plain CSV reader through read_csv_text, csv_failure_of and load_csv. It covers which
 * header column is taken for latitude, longitude and speed, and which rows are dropped. It covers
 * when the optional elevation, time and RTK columns are kept or left absent, and how quotes, line
 * ends and padding are read. It also checks the exact failure messages, including those for files
 * from real loggers under GTS_REALWORLD_DIR.
 */
#include "gps_track_speed.hpp"
#include "test_support.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

using gps_track_speed::Error;
using gps_track_speed::load_csv;
using gps_track_speed::TrackData;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::ThrowsMessage;

namespace {

using gts_test::csv_failure_of;
using gts_test::read_csv_text;

// Each table has one data row. lat, lon and speed are the values its chosen columns should give.
struct ColumnCase {
    const char* name;
    const char* csv;  // the lat value 1 sits in the column that must be chosen for latitude, etc.
    double lat, lon, speed;
};

class CsvColumnChoice : public testing::TestWithParam<ColumnCase> {};

TEST_P(CsvColumnChoice, ChoosesTheColumnOfEachQuantity)
{
    const auto& c = GetParam();
    TrackData t = read_csv_text(c.csv);
    // Asserting first stops the checks below from indexing an empty column.
    ASSERT_EQ(t.lat.size(), 1u);
    EXPECT_EQ(t.lat[0], c.lat);
    EXPECT_EQ(t.lon[0], c.lon);
    EXPECT_EQ(t.spd_kmh[0], c.speed);
}

// In "ExactLaterNameBeatsLooseEarlierName" the exact "Lat" in column 2 wins over "latitude",
// giving 2, 3, 4. In "RepeatedNameFirstWins" the first of two "Lat" columns gives 1.
INSTANTIATE_TEST_SUITE_P(Rules, CsvColumnChoice, testing::Values(
    ColumnCase{"PlainNames", "Latitude,Longitude,Speed(km/h)\n1,2,3\n", 1, 2, 3},
    ColumnCase{"ShortNames", "Lat,Lng,Speed\n1,2,3\n", 1, 2, 3},
    ColumnCase{"SpeedKmhBeatsSpeed", "Lat,Lon,Speed,Speed(km/h)\n1,2,3,4\n", 1, 2, 4},
    ColumnCase{"LooseMatchWithBlanks", " LAT ,lon,speed\n1,2,3\n", 1, 2, 3},
    ColumnCase{"ExactLaterNameBeatsLooseEarlierName", "latitude,Lat,Lon,Speed\n1,2,3,4\n", 2, 3, 4},
    ColumnCase{"LooseRightmostOfSameKey", "lat,LAT,Lon,Speed\n1,2,3,4\n", 2, 3, 4},
    ColumnCase{"LooseTriesEarlierNameFirst", "lat,LATITUDE,Lon,Speed\n1,2,3,4\n", 2, 3, 4},
    ColumnCase{"LongitudeAsLong", "Lat,Long,Speed_kmh\n1,2,3\n", 1, 2, 3},
    ColumnCase{"SpeedWithBlankName", "Lat,Lon,Speed km/h\n1,2,3\n", 1, 2, 3},
    ColumnCase{"RepeatedNameFirstWins", "Lat,Lat,Lon,Speed\n1,2,3,4\n", 1, 3, 4},
    ColumnCase{"ColumnsInAnyOrder", "Speed,Time,Lon,Lat\n3,x,2,1\n", 1, 2, 3}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CsvReader, DropsRowsWithoutFiniteRequiredValuesAndCutsOptionalColumns)
{
    TrackData t = read_csv_text(
        "Lat,Lon,Speed,Altitude,Time,RTK\n"
        "1,10,5,100,2024-05-01 10:00:00,4\n"
        "2,20,,200,2024-05-01 10:00:01,1\n"         // no speed: dropped with its optional values
        "3,30,7,,2024-05-01 10:00:02,4.7\n"         // missing elevation is NaN, RTK 4.7 cut to 4
        "nan,40,8,400,t4,2\n"                        // NaN text counts as no fix
        "5,inf,8,400,t5,2\n"
        "6,60,-Infinity,400,t6,2\n"
        "7,70,9,700,,5\n");
    // Only rows 1, 3 and 7 stay. A missing speed, or a NaN or infinite latitude, longitude or
    // speed, drops its row. The optional values of a dropped row go with it, so every column stays
    // as long as lat.
    EXPECT_THAT(t.lat, ElementsAre(1, 3, 7));
    EXPECT_THAT(t.lon, ElementsAre(10, 30, 70));
    EXPECT_THAT(t.spd_kmh, ElementsAre(5, 7, 9));
    ASSERT_TRUE(t.ele && t.time_str && t.rtk);
    ASSERT_EQ(t.ele->size(), 3u);
    EXPECT_EQ((*t.ele)[0], 100);
    // The second kept row had an empty altitude cell, read as NaN.
    EXPECT_TRUE(std::isnan((*t.ele)[1]));
    EXPECT_EQ((*t.ele)[2], 700);
    // The last kept row's empty time cell stays as an empty string, not a gap.
    EXPECT_THAT(*t.time_str, ElementsAre("2024-05-01 10:00:00", "2024-05-01 10:00:02", ""));
    EXPECT_THAT(*t.rtk, ElementsAre(4, 4, 5));
}

TEST(CsvReader, ShortModeLeavesOptionalFieldsAbsent)
{
    // With false as the second argument, optional columns are left absent even though the header
    // names all three.
    TrackData t = read_csv_text("Lat,Lon,Speed,Altitude,Time,RTK\n1,2,3,4,5,6\n", false);
    EXPECT_EQ(t.lat.size(), 1u);
    EXPECT_FALSE(t.ele);
    EXPECT_FALSE(t.time_str);
    EXPECT_FALSE(t.rtk);
}

struct OptionalCase {
    const char* name;
    const char* csv;
    bool ele, time, rtk;
};

class CsvOptionalColumns : public testing::TestWithParam<OptionalCase> {};

TEST_P(CsvOptionalColumns, AreAllOrNothing)
{
    const auto& c = GetParam();
    TrackData t = read_csv_text(c.csv);
    EXPECT_EQ(t.ele.has_value(), c.ele);
    EXPECT_EQ(t.time_str.has_value(), c.time);
    EXPECT_EQ(t.rtk.has_value(), c.rtk);
    // A bad cell makes its whole optional column absent. It never drops a row, so both rows
    // remain.
    EXPECT_EQ(t.lat.size(), 2u) << "a bad optional column never drops rows";
}

// In "ElevationTextInDroppedRowIsIgnored" the row holding "n/a" lacks a speed, so it is dropped
// and elevation stays. In "AllPresent" an empty elevation cell and an RTK of -2 are accepted,
// while an empty RTK cell makes that column absent.
INSTANTIATE_TEST_SUITE_P(Rules, CsvOptionalColumns, testing::Values(
    OptionalCase{"NoOptionalColumns", "Lat,Lon,Speed\n1,2,3\n1,2,3\n", false, false, false},
    OptionalCase{"ElevationTextMakesItAbsent", "Lat,Lon,Speed,Alt\n1,2,3,n/a\n1,2,3,5\n", false, false, false},
    OptionalCase{"ElevationTextInDroppedRowIsIgnored", "Lat,Lon,Speed,Ele\n1,2,3,5\n1,2,,n/a\n1,2,3,6\n", true, false, false},
    OptionalCase{"EmptyRtkCellMakesItAbsent", "Lat,Lon,Speed,RTK\n1,2,3,4\n1,2,3,\n", false, false, false},
    OptionalCase{"RtkTextMakesItAbsent", "Lat,Lon,Speed,Fix\n1,2,3,4\n1,2,3,RTK\n", false, false, false},
    OptionalCase{"RtkNanMakesItAbsent", "Lat,Lon,Speed,Status\n1,2,3,4\n1,2,3,nan\n", false, false, false},
    OptionalCase{"RtkTooLargeMakesItAbsent", "Lat,Lon,Speed,RTK\n1,2,3,4\n1,2,3,1e19\n", false, false, false},
    OptionalCase{"AllPresent", "Lat,Lon,Speed,Elevation,Timestamp,Status\n1,2,3,4,a,1\n1,2,3,,b,-2\n", true, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CsvReader, ReadsQuotesBomCrlfBlankLinesAndShortRows)
{
    // This covers a quoted time holding a comma and doubled quotes, and a quoted time holding a
    // line feed. Blank lines and a line of spaces are skipped.
    TrackData t = read_csv_text(
        "\xEF\xBB\xBF" "Lat,Lon,Speed,Time\r\n"
        "\r\n"
        "1,2,3,\"2024-05-01, \"\"noon\"\"\"\r\n"
        "   \r\n"
        "\"4\",5,6,\"line\nbreak\"\r\n"
        "7,8,9\r\n");  // fewer fields than the header: the time cell is empty
    EXPECT_THAT(t.lat, ElementsAre(1, 4, 7));
    ASSERT_TRUE(t.time_str);
    EXPECT_THAT(*t.time_str, ElementsAre("2024-05-01, \"noon\"", "line\nbreak", ""));
}

TEST(CsvReader, HeadersOnlyGiveEmptyTrack)
{
    TrackData t = read_csv_text("Latitude,Longitude,Speed(km/h)\n");
    EXPECT_TRUE(t.lat.empty() && t.lon.empty() && t.spd_kmh.empty());
}

TEST(CsvReader, LargeAndTinyNumbersAreFiniteOrDropped)
{
    // 1e-400 underflows to 0 and is kept. 1e400 is infinite, so its row is dropped. "+2.5", "3E2",
    // ".5", "5." and "-0" all read as numbers.
    TrackData t = read_csv_text("Lat,Lon,Speed\n1e-400,+2.5,3E2\n1e400,1,1\n.5,5.,-0\n");
    EXPECT_THAT(t.lat, ElementsAre(0.0, 0.5));
    EXPECT_THAT(t.lon, ElementsAre(2.5, 5.0));
    EXPECT_THAT(t.spd_kmh, ElementsAre(300.0, 0.0));
}

// A speed beyond any vehicle's is a damaged value: its row goes as one without a
// speed does, and the report counts it.
TEST(CsvReader, DropsRowsWithSpeedsBeyondAnyVehicleAndCountsThem)
{
    gts_test::TempDir dir;
    const auto path = dir.write("track.csv", "Lat,Lon,Speed\n1,2,1e308\n3,4,100000\n5,6,-100000.5\n7,8,-5\n9,10,nan\n");
    const auto loaded = gps_track_speed::load_csv(path, gps_track_speed::LoadOptions{.full = true});
    // 100000 and -5 stay, while 1e308 and -100000.5 go. Negative speeds are kept, and the limit
    // falls by magnitude between 100000 and 100000.5.
    EXPECT_THAT(loaded.track.lat, ElementsAre(3.0, 7.0));
    EXPECT_THAT(loaded.track.spd_kmh, ElementsAre(100000.0, -5.0));
    // The NaN row is dropped as well, but only the two oversized speeds are counted here.
    // recorded_kmh counts the two kept rows.
    EXPECT_EQ(loaded.report.beyond_max_speed, 2u);
    EXPECT_EQ(loaded.report.recorded_kmh, 2u);
}

TEST(CsvReader, MissingRequiredColumnGivesThreeLineMessage)
{
    EXPECT_EQ(csv_failure_of("Time,Lat,Lng\n1,2,3\n"),
              "CSV 헤더에서 위도/경도/속도 컬럼을 찾지 못했습니다.\n"
              "현재 컬럼: ['Time', 'Lat', 'Lng']\n"
              "필수: Latitude, Longitude, Speed(km/h) (또는 Lat/Lon/Speed 등)");
    // Column names in the message are single-quoted, with a quote, backslash or tab in a name
    // written with a backslash before it.
    EXPECT_THAT(csv_failure_of("a'b,c\\d,x\ty\n"), HasSubstr("현재 컬럼: ['a\\'b', 'c\\\\d', 'x\\ty']"));
}

struct FailureCase {
    const char* name;
    const char* csv;
    const char* message_part;
};

class CsvFailures : public testing::TestWithParam<FailureCase> {};

TEST_P(CsvFailures, NameWhatAndWhere)
{
    const auto& c = GetParam();
    EXPECT_THAT(csv_failure_of(c.csv), HasSubstr(c.message_part));
}

INSTANTIATE_TEST_SUITE_P(Messages, CsvFailures, testing::Values(
    FailureCase{"TextInLatitudeEvenWhenRowWouldBeDropped", "Lat,Lon,Speed\n1,2,3\nabc,2,\n",
                "3번째 줄 'Lat' 열의 값 'abc'은(는) 숫자가 아닙니다."},
    FailureCase{"ValueWithUnit", "Lat,Lon,Speed\n1,2,0.865 km/h\n", "2번째 줄 'Speed' 열의 값 '0.865 km/h'"},
    FailureCase{"HexIsNotDecimal", "Lat,Lon,Speed\n0x10,2,3\n", "'0x10'"},
    FailureCase{"LineCountsQuotedBreaks", "Lat,Lon,Speed,Time\n1,2,3,\"a\nb\"\n1,2,x,c\n", "4번째 줄 'Speed'"},
    FailureCase{"TooManyFields", "Lat,Lon,Speed\n1,2,3\n1,2,3,4\n", "3번째 줄에 필드가 4개 있습니다. 헤더에는 3개뿐입니다."},
    FailureCase{"UnclosedQuote", "Lat,Lon,Speed\n1,2,3\n\"1,2,3\n4,5,6\n", "3번째 줄에서 시작한 따옴표가 닫히지 않았습니다."},
    FailureCase{"EmptyFile", "", "CSV 파일이 비어 있습니다."},
    FailureCase{"OnlyBlankLines", "\xEF\xBB\xBF\n  \n", "CSV 파일이 비어 있습니다."},
    FailureCase{"Utf16", "\xFF\xFEL\0a\0t\0", "CSV 텍스트 파일이 아닙니다"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CsvReader, MessagesNameTheFile)
{
    gts_test::TempDir dir;
    auto p = dir.write("ride 1.csv", "Lat,Lon,Speed\n1,2,fast\n");
    // Failures inside a file are prefixed with the file's path. Files that can't be opened and
    // directories get their own messages.
    EXPECT_THAT([&] { load_csv(p); }, ThrowsMessage<Error>(HasSubstr(p.string() + ": 2번째 줄")));
    EXPECT_THAT([&] { load_csv(dir / "missing.csv"); },
                ThrowsMessage<Error>(HasSubstr("입력 파일을 열 수 없습니다: " + (dir / "missing.csv").string())));
    EXPECT_THAT([&] { load_csv(dir.path()); }, ThrowsMessage<Error>(HasSubstr("폴더입니다")));
}

TEST(CsvReader, IgnoresNulPaddingAtTheEnd)
{
    // The explicit length 24 keeps the four NUL bytes after the 20 bytes of text; a plain literal
    // would end at the first NUL.
    TrackData t = read_csv_text(std::string_view("Lat,Lon,Speed\n1,2,3\n\0\0\0\0", 24));
    EXPECT_EQ(t.lat.size(), 1u);
}

// Files written by real loggers.
TEST(CsvReaderRealWorld, BikeUnicsvReadsWithElevationAndTime)
{
    // The second argument true asks for optional columns; this file has elevation and time but no
    // RTK.
    TrackData t = load_csv(GTS_REALWORLD_DIR "/bike_unicsv.csv", true);
    EXPECT_EQ(t.lat.size(), 1812u);
    ASSERT_TRUE(t.ele && t.time_str);
    EXPECT_FALSE(t.rtk);
    EXPECT_EQ(t.time_str->front(), "14:23:57");
    EXPECT_DOUBLE_EQ(t.lat.front(), 40.781704);
}

TEST(CsvReaderRealWorld, GarminConnectHasNoSpeedColumn)
{
    EXPECT_THAT([] { load_csv(GTS_REALWORLD_DIR "/garminconnect.csv"); },
                ThrowsMessage<Error>(testing::StartsWith(
                    "CSV 헤더에서 위도/경도/속도 컬럼을 찾지 못했습니다.\n현재 컬럼: ['No', 'Latitude', 'Longitude', "
                    "'Altitude', 'Temperature', 'Heartrate', 'Date', 'Time']\n")));
}

TEST(CsvReaderRealWorld, MtkLoggerSpeedsCarryUnits)
{
    // SPEED is found by the loose pass; its values are written with a unit, so they aren't numbers.
    EXPECT_THAT([] { load_csv(GTS_REALWORLD_DIR "/mtk_logger_m241.csv"); },
                ThrowsMessage<Error>(HasSubstr("2번째 줄 'SPEED' 열의 값 '0.865 km/h'은(는) 숫자가 아닙니다.")));
}

}  // namespace

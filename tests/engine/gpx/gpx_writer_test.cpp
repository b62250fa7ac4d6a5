/*
 * Pins down the GPX text that save_gpx produces and what load_gpx reads back from it. save_gpx is
 * called in two forms: with separate latitude, longitude and speed sequences plus optional
 * elevations, times, RTK values and a track name, or with a TrackData and an options struct. Plain
 * tests fix the exact layout, the self-closing form of empty elements, which points get written,
 * folder creation, replacement and refusal. Parameterized suites sweep number rounding, time
 * normalization and track-name escaping. Each test writes into its own TempDir and checks the text
 * from read_file, a load_gpx result, or both.
 */
#include "gps_track_speed.hpp"
#include "test_support.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <limits>
#include <optional>
#include <string>

using gps_track_speed::Error;
using gps_track_speed::load_gpx;
using gps_track_speed::save_gpx;
using gps_track_speed::TrackData;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;
using testing::ThrowsMessage;

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

// Every written file starts with this prologue, so tests prepend it and compare whole files
// exactly.
const std::string HEAD =
    "<?xml version='1.0' encoding='utf-8'?>\n"
    "<gpx version=\"1.1\" creator=\"KESTRAVO Track 분석기\" xmlns=\"http://www.topografix.com/GPX/1/1\">\n"
    "  <trk>\n";

TEST(GpxWriter, WritesTheExactTextForm)
{
    gts_test::TempDir dir;
    const auto out = dir / "ride.gpx";
    // The second point has a NaN elevation and a time with no date, so it gets neither element but
    // is still written. Its -33.123456789 rounds to -33.12345679 and its 151.000000005 rounds to
    // 151.00000001, while 12.34567 becomes 12.346.
    save_gpx({37.5, -33.123456789}, {127.0, 151.000000005}, {12.34567, 0}, out,
             std::vector<double>{10, NaN}, std::vector<std::string>{"2024-05-01 10:00:00", "10:00:01"},
             std::vector<std::int64_t>{4, -1}, "KESTRAVO Track");
    // The element order is ele, time, then extensions with speed_kmh before rtk, indented two
    // spaces per level, and nothing follows the closing gpx tag.
    EXPECT_EQ(gts_test::read_file(out), HEAD +
        "    <name>KESTRAVO Track</name>\n"
        "    <trkseg>\n"
        "      <trkpt lat=\"37.50000000\" lon=\"127.00000000\">\n"
        "        <ele>10.000</ele>\n"
        "        <time>2024-05-01T10:00:00</time>\n"
        "        <extensions>\n"
        "          <speed_kmh>12.346</speed_kmh>\n"
        "          <rtk>4</rtk>\n"
        "        </extensions>\n"
        "      </trkpt>\n"
        "      <trkpt lat=\"-33.12345679\" lon=\"151.00000001\">\n"
        "        <extensions>\n"
        "          <speed_kmh>0.000</speed_kmh>\n"
        "          <rtk>-1</rtk>\n"
        "        </extensions>\n"
        "      </trkpt>\n"
        "    </trkseg>\n"
        "  </trk>\n"
        "</gpx>");
}

// What the hook before the commit throws leaves the old file and no temporary.
TEST(GpxWriter, BeforeCommitCanHoldTheFileBack)
{
    gts_test::TempDir dir;
    const auto old = dir.write("track.gpx", "old");
    TrackData t;
    t.lat = {37.5, 37.6};
    t.lon = {127.0, 127.1};
    t.spd_kmh = {10.0, 20.0};
    bool called = false;
    // The hook runs at the commit step, and its exception propagates unchanged out of save_gpx.
    EXPECT_THROW(save_gpx(t, old, {.before_commit = [&] {
                                       called = true;
                                       throw std::runtime_error("an earlier file failed");
                                   }}),
                 std::runtime_error);
    EXPECT_TRUE(called);
    EXPECT_EQ(gts_test::read_file(old), "old");
    // A single entry means only track.gpx remains, so no temporary survives the aborted save.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
    // The same TrackData saves without the hook, so the earlier failure came from the hook alone.
    save_gpx(t, old, {});
    EXPECT_EQ(load_gpx(old).lat.size(), 2u);
}

TEST(GpxWriter, WritesEmptyElementsInTheShortForm)
{
    gts_test::TempDir dir;
    const auto out = dir / "empty.gpx";
    // With no latitudes there are zero points, and the longer lon and speed inputs are ignored.
    // The empty name gives a self-closing name element and the empty segment gives a self-closing
    // trkseg.
    save_gpx({}, {1.0}, {2.0}, out, std::nullopt, std::nullopt, std::nullopt, "");
    EXPECT_EQ(gts_test::read_file(out), HEAD + "    <name />\n    <trkseg />\n  </trk>\n</gpx>");
}

TEST(GpxWriter, WritesOnlyThePointsAllSequencesCover)
{
    gts_test::TempDir dir;
    const auto out = dir / "short.gpx";
    // Latitude has 3 values and lon/speed have 4, so 3 points are written. The 1 elevation covers
    // only point 0, the 2 times cover points 0 and 1, and the empty RTK vector writes none. The
    // omitted name falls back to GPS Track.
    save_gpx({1, 2, 3}, {1, 2, 3, 4}, {5, 6, 7, 8}, out, std::vector<double>{100},
             std::vector<std::string>{"2024-05-01 10:00:00", "2024-05-01 10:00:01"}, std::vector<std::int64_t>{});
    TrackData t = load_gpx(out, true);
    EXPECT_THAT(t.lat, ElementsAre(1, 2, 3));
    EXPECT_THAT(t.spd_kmh, ElementsAre(5, 6, 7));
    const std::string text = gts_test::read_file(out);
    // The first and last positions are equal only when exactly one ele element exists.
    EXPECT_EQ(text.find("<ele>100.000</ele>"), text.rfind("<ele>"));
    // The last time element belongs to the second point, so the third point has none.
    EXPECT_EQ(text.find("<time>2024-05-01T10:00:01</time>"), text.rfind("<time>"));
    EXPECT_THAT(text, Not(HasSubstr("<rtk>")));
    EXPECT_THAT(text, HasSubstr("    <name>GPS Track</name>\n"));
}

// A point whose position or speed isn't a number can't be written as GPX; it is
// left out like a row without a fix, and the file stays valid.
TEST(GpxWriter, LeavesOutPointsWithoutFiniteValues)
{
    gts_test::TempDir dir;
    const auto out = dir / "gaps.gpx";
    // Index 1 (NaN latitude), index 2 (infinite longitude) and index 3 (NaN speed) are dropped,
    // which keeps indexes 0 and 4.
    save_gpx({1, NaN, 3, 4, 5}, {1, 2, INF, 4, 5}, {1, 2, 3, NaN, 5}, out, std::nullopt,
             std::nullopt, std::vector<std::int64_t>{1, 2, 3, 4, 5});
    TrackData t = load_gpx(out, true);
    EXPECT_THAT(t.lat, ElementsAre(1, 5));
    const std::string text = gts_test::read_file(out);
    // The RTK value 5 still sits with index 4, so the optional sequences stay aligned with their
    // own points after others are dropped.
    EXPECT_THAT(text, HasSubstr("<rtk>5</rtk>"));
    EXPECT_THAT(text, Not(HasSubstr("nan")));
    EXPECT_THAT(text, Not(HasSubstr("inf")));

    // The same file is overwritten. Its only point is dropped, which leaves a valid file with an
    // empty segment.
    save_gpx({NaN}, {1}, {1}, out);
    EXPECT_THAT(gts_test::read_file(out), HasSubstr("<trkseg />"));
}

struct NumberCase {
    const char* name;
    double lat, lon, speed, ele;
    const char* expected;  // the point's text from its start tag to the end of speed_kmh
};

class GpxNumbers : public testing::TestWithParam<NumberCase> {};

// With a single point and its elevation, each expected string begins inside that point's start tag
// and runs through speed_kmh.
TEST_P(GpxNumbers, AreFixedPointAndCorrectlyRounded)
{
    const auto& c = GetParam();
    gts_test::TempDir dir;
    const auto out = dir / "n.gpx";
    save_gpx({c.lat}, {c.lon}, {c.speed}, out, std::vector<double>{c.ele});
    EXPECT_THAT(gts_test::read_file(out), HasSubstr(c.expected));
}

// The expected text follows the double's exact binary value, not its decimal spelling. That is why
// 0.123456785 gives 0.12345678, 2.0005 gives 2.001 and 1.0005 gives 1.000. Signs survive rounding
// to zero, as in -0.00000000 and -0.000, while 179.999999999 carries over to 180.00000000. 1e15 is
// written in full fixed form with no exponent. An infinite elevation drops the ele element alone,
// so that case's text starts at lon.
INSTANTIATE_TEST_SUITE_P(Values, GpxNumbers, testing::Values(
    NumberCase{"Whole", 37, -122, 0, 10,
               "<trkpt lat=\"37.00000000\" lon=\"-122.00000000\">\n        <ele>10.000</ele>\n"
               "        <extensions>\n          <speed_kmh>0.000</speed_kmh>"},
    NumberCase{"RoundedHalfFromBinary", 0.123456785, 1e-9, 2.0005, 1.0005,
               "lat=\"0.12345678\" lon=\"0.00000000\">\n        <ele>1.000</ele>\n"
               "        <extensions>\n          <speed_kmh>2.001</speed_kmh>"},
    NumberCase{"NegativeZeroAfterRounding", -1e-9, 179.999999999, 299.9999, -0.0001,
               "lat=\"-0.00000000\" lon=\"180.00000000\">\n        <ele>-0.000</ele>\n"
               "        <extensions>\n          <speed_kmh>300.000</speed_kmh>"},
    NumberCase{"Large", 1e6, 2, 1e15, -12345.6789,
               "lat=\"1000000.00000000\" lon=\"2.00000000\">\n        <ele>-12345.679</ele>\n"
               "        <extensions>\n          <speed_kmh>1000000000000000.000</speed_kmh>"},
    NumberCase{"InfiniteElevationLeftOut", 1, 2, 3, INF,
               "lon=\"2.00000000\">\n        <extensions>\n          <speed_kmh>3.000</speed_kmh>"}),
    [](const auto& info) { return std::string(info.param.name); });

struct TimeCase {
    const char* name;
    const char* input;
    // When this is null, the test instead asserts that no time element appears anywhere in the
    // file.
    const char* written;  // nullptr: no time element
};

class GpxTimes : public testing::TestWithParam<TimeCase> {};

// No elevation is passed, so a written time must sit directly after the start tag and before
// extensions.
TEST_P(GpxTimes, AreWrittenAsXmlDateTimes)
{
    const auto& c = GetParam();
    gts_test::TempDir dir;
    const auto out = dir / "t.gpx";
    save_gpx({1}, {2}, {3}, out, std::nullopt, std::vector<std::string>{c.input});
    const std::string text = gts_test::read_file(out);
    if (c.written == nullptr) {
        EXPECT_THAT(text, Not(HasSubstr("<time>")));
    } else {
        EXPECT_THAT(text, HasSubstr("\">\n        <time>" + std::string(c.written) + "</time>\n        <extensions>"));
    }
}

// A single blank between date and time becomes T, and surrounding whitespace is stripped. Offsets
// are normalized to sign, hours, colon, minutes, so +0900 gives +09:00 and -05 gives -05:00. Only
// an upper-case Z, a valid offset and a fraction with digits are kept. Zone names, trailing text,
// an out-of-range offset, a lone dot and a lower-case z are dropped, but the date and time remain.
// A missing date, missing seconds, slashes, two blanks or a control character drop the time
// element entirely.
INSTANTIATE_TEST_SUITE_P(Texts, GpxTimes, testing::Values(
    TimeCase{"BlankBecomesT", "2024-05-01 10:00:00", "2024-05-01T10:00:00"},
    TimeCase{"UtcUnchanged", "2024-05-01T10:00:00Z", "2024-05-01T10:00:00Z"},
    TimeCase{"SurroundingBlanksStripped", " \t2024-05-01T10:00:00Z\n ", "2024-05-01T10:00:00Z"},
    TimeCase{"OffsetAfterBlank", "2024-05-01 10:00:00 +09:00", "2024-05-01T10:00:00+09:00"},
    TimeCase{"OffsetWithoutColon", "2024-05-01 10:00:00+0900", "2024-05-01T10:00:00+09:00"},
    TimeCase{"NegativeOffsetHoursOnly", "2024-05-01T10:00:00-05", "2024-05-01T10:00:00-05:00"},
    TimeCase{"Fraction", "2024-05-01 10:00:00.250", "2024-05-01T10:00:00.250"},
    TimeCase{"FractionAndZone", "2024-05-01 10:00:00.5 Z", "2024-05-01T10:00:00.5Z"},
    TimeCase{"ZoneNameLeftOut", "2024-05-01 10:00:00 UTC", "2024-05-01T10:00:00"},
    TimeCase{"TextAfterZoneLeftOut", "2024-05-01 10:00:00+09:00 (KST)", "2024-05-01T10:00:00+09:00"},
    TimeCase{"ImpossibleOffsetLeftOut", "2024-05-01 10:00:00 +25:00", "2024-05-01T10:00:00"},
    TimeCase{"LoneDotLeftOut", "2024-05-01 10:00:00.Z", "2024-05-01T10:00:00"},
    TimeCase{"LowerCaseZLeftOut", "2024-05-01T10:00:00z", "2024-05-01T10:00:00"},
    TimeCase{"TimeOfDayOnly", "10:00:00", nullptr},
    TimeCase{"SlashedDate", "2024/05/01 10:00:00", nullptr},
    TimeCase{"Empty", "", nullptr},
    TimeCase{"DateOnly", "2024-05-01", nullptr},
    TimeCase{"NoSeconds", "2024-05-01 10:00", nullptr},
    TimeCase{"TwoBlanks", "2024-05-01  10:00:00", nullptr},
    TimeCase{"ControlCharacter", "2024-05-01\x01" "10:00:00", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

struct NameCase {
    const char* name;
    const char* track_name;
    const char* line;
};

class GpxTrackNames : public testing::TestWithParam<NameCase> {};

TEST_P(GpxTrackNames, AreEscapedAndKeptReadable)
{
    gts_test::TempDir dir;
    const auto out = dir / "name.gpx";
    save_gpx({1}, {2}, {3}, out, std::nullopt, std::nullopt, std::nullopt, GetParam().track_name);
    // The name line must sit exactly between the trk start tag and the segment.
    EXPECT_THAT(gts_test::read_file(out), HasSubstr("\n  <trk>\n" + std::string(GetParam().line) + "\n    <trkseg>"));
}

// Ampersand and angle brackets are escaped, while quotes stay literal in element text. Control
// characters below 0x20 other than tab and newline are removed, 0x7f is kept and carriage return
// becomes a character reference. Malformed or disallowed UTF-8 byte runs are removed while the
// valid four-byte sequence is kept. A name left empty by removal uses the self-closing form, and a
// lone blank is kept.
INSTANTIATE_TEST_SUITE_P(Names, GpxTrackNames, testing::Values(
    NameCase{"Markup", "A & <B> \"q\" 'r'", "    <name>A &amp; &lt;B&gt; \"q\" 'r'</name>"},
    NameCase{"Korean", "아침 주행", "    <name>아침 주행</name>"},
    NameCase{"ControlCharactersLeftOut", "a\x01" "b\x1f" "c\x7f", "    <name>abc\x7f</name>"},
    NameCase{"TabAndNewlineKept", "a\tb\nc", "    <name>a\tb\nc</name>"},
    NameCase{"CarriageReturnAsReference", "a\r\nb", "    <name>a&#13;\nb</name>"},
    NameCase{"BrokenUtf8LeftOut", "a\xff" "b\xc3" "c\xed\xa0\x80" "d\xef\xbf\xbe" "e\xf0\x9f\x9a\xb2",
             "    <name>abcde\xf0\x9f\x9a\xb2</name>"},
    NameCase{"OnlyUnwritableCharacters", "\x02\x03", "    <name />"},
    NameCase{"Blank", " ", "    <name> </name>"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(GpxWriter, CreatesFoldersAndReplacesTheFile)
{
    gts_test::TempDir dir;
    // None of a, b or the file exist yet, so save_gpx must create both folder levels.
    const auto out = dir / "a" / "b" / "ride.gpx";
    save_gpx({1, 2}, {3, 4}, {5, 6}, out);
    // Only the latitudes differ, so reading 7 and 8 back shows the first file was replaced.
    save_gpx({7, 8}, {3, 4}, {5, 6}, out);
    EXPECT_THAT(load_gpx(out).lat, ElementsAre(7, 8));
    // No temporary file stays behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(out.parent_path()), {}), 1);
}

TEST(GpxWriter, FailsWithoutTouchingTheOldFile)
{
    gts_test::TempDir dir;
    const auto blocker = dir.write("file", "x");
    // The parent path is a regular file, so no folder can be created there and the message only
    // has to contain the fixed text.
    EXPECT_THAT([&] { save_gpx({1}, {2}, {3}, blocker / "ride.gpx"); },
                ThrowsMessage<Error>(HasSubstr("출력 폴더를 만들 수 없습니다")));
    // The target is the TempDir itself, and the message must be exactly the fixed text followed by
    // that path.
    EXPECT_THAT([&] { save_gpx({1}, {2}, {3}, dir.path()); },
                ThrowsMessage<Error>("출력 경로가 파일이 아니라 폴더입니다: " + dir.path().string()));
    EXPECT_EQ(gts_test::read_file(blocker), "x");
}

// What the writer writes, the reader reads back: positions to 8 decimals,
// speeds and elevations to 3, times in their written form; RTK is not read.
TEST(GpxRoundTrip, KeepsWhatTheFormatCarries)
{
    // The values sit near rounding edges: 0.000000004 writes as 0.00000000, -179.999999996 as
    // -180.00000000, and 89.99999999 already has 8 decimals.
    const std::vector<double> lat{37.566535123456, -33.8688197, 0.000000004, 89.99999999};
    const std::vector<double> lon{126.977969, 151.2092955, -179.999999996, 0};
    // 299.9994 rounds down to 299.999 and 1e-4 rounds to 0.000.
    const std::vector<double> spd{0, 12.3456, 299.9994, 1e-4};
    const std::vector<double> ele{38.2, -12.0004, 0, 8848.8665};
    const std::vector<std::string> time{"2024-05-01 10:00:00", "2024-05-01T10:00:01.5Z", "2024-05-01 10:00:02 +0900",
                                        "2024-05-01 10:00:03 KST"};
    gts_test::TempDir dir;
    const auto out = dir / "round.gpx";
    save_gpx(lat, lon, spd, out, ele, time, std::vector<std::int64_t>{4, 5, 1, 0}, "왕복");
    TrackData t = load_gpx(out, true);

    // Rounds half away from zero after scaling, so 12.3456 times 1e3 is 12345.6, which rounds to
    // 12346 and divides back to 12.346. EXPECT_DOUBLE_EQ allows a few ULPs, which absorbs the
    // difference between parsing text and dividing.
    auto rounded = [](double v, double scale) { return std::round(v * scale) / scale; };
    ASSERT_EQ(t.lat.size(), lat.size());
    for (std::size_t i = 0; i < lat.size(); ++i) {
        EXPECT_DOUBLE_EQ(t.lat[i], rounded(lat[i], 1e8)) << i;
        EXPECT_DOUBLE_EQ(t.lon[i], rounded(lon[i], 1e8)) << i;
        EXPECT_DOUBLE_EQ(t.spd_kmh[i], rounded(spd[i], 1e3)) << i;
        ASSERT_TRUE(t.ele.has_value());
        EXPECT_DOUBLE_EQ((*t.ele)[i], rounded(ele[i], 1e3)) << i;
    }
    ASSERT_TRUE(t.time_str.has_value());
    // The time is read back in its written form, so the KST suffix stays dropped and +0900 stays
    // normalized to +09:00.
    EXPECT_THAT(*t.time_str, ElementsAre("2024-05-01T10:00:00", "2024-05-01T10:00:01.5Z",
                                         "2024-05-01T10:00:02+09:00", "2024-05-01T10:00:03"));
    // RTK values 4, 5, 1 and 0 are in the file, yet the reader leaves rtk empty.
    EXPECT_FALSE(t.rtk.has_value());
}

}  // namespace

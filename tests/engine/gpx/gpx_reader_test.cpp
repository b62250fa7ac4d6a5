/*
 * Checks the GPX reader against small documents built in memory: the dialects it accepts, how it
 * picks positions, speeds, elevation and time from each track point, and when it drops a point or
 * an optional sequence. Most tests go through the gpx11 wrapper and the shared read_gpx_text and
 * gpx_failure_of helpers. Others call load_gpx or load_track on files written to a temporary
 * directory, to check the report fields, error messages with line and column, entity handling and
 * deep nesting. The last group checks that load_track chooses the reader from the file name's
 * extension and passes that reader's errors through.
 */
#include "gps_track_speed.hpp"
#include "test_support.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <pthread.h>

#include <cmath>
#include <optional>
#include <string>

using gps_track_speed::Error;
using gps_track_speed::load_gpx;
using gps_track_speed::load_track;
using gps_track_speed::TrackData;
using testing::AllOf;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::ThrowsMessage;

namespace {

using gts_test::gpx_failure_of;
using gts_test::read_gpx_text;

// The exact message for fewer than two usable points. Several tests compare it whole with
// EXPECT_EQ, so any change to the reader's wording must be copied here.
const char* const TOO_FEW = "GPX에서 트랙포인트(trkpt)를 충분히 찾지 못했습니다. (최소 2개 필요)";

// Puts the given points inside one trk and trkseg of a GPX 1.1 document with the GPX 1.1 default
// namespace. The points text goes in as it stands, so a case may hold bad attributes or any other
// elements.
std::string gpx11(std::string_view points)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<gpx version=\"1.1\" creator=\"test\" xmlns=\"http://www.topografix.com/GPX/1/1\">\n"
           "<trk><trkseg>\n" + std::string(points) + "\n</trkseg></trk>\n</gpx>\n";
}

// A point at (1, 2) with 3 km/h inside extensions, used as a known-good neighbour. Two of them
// around a dropped point leave lat exactly {1, 1}.
const char* const GOOD_POINT = "<trkpt lat=\"1\" lon=\"2\"><extensions><speed_kmh>3</speed_kmh></extensions></trkpt>";

struct VersionCase {
    const char* name;
    const char* document;
};

class GpxVersions : public testing::TestWithParam<VersionCase> {};

// The same two points, with elevation, time and speed, in every dialect.
TEST_P(GpxVersions, ReadAlike)
{
    // The second point has no speed_kmh, so its speed reads 0.0. In the Gpx11 case only the first
    // point carries rtk, so rtk stays absent. In the Gpx10 case the <speed> of 9 is not read as a
    // speed.
    TrackData t = read_gpx_text(GetParam().document);
    EXPECT_THAT(t.lat, ElementsAre(37.5, 37.6));
    EXPECT_THAT(t.lon, ElementsAre(127.25, 127.5));
    EXPECT_THAT(t.spd_kmh, ElementsAre(12.5, 0.0));
    ASSERT_TRUE(t.ele.has_value());
    EXPECT_THAT(*t.ele, ElementsAre(10.0, 11.0));
    ASSERT_TRUE(t.time_str.has_value());
    EXPECT_THAT(*t.time_str, ElementsAre("2024-05-01T10:00:00Z", "2024-05-01T10:00:01Z"));
    EXPECT_FALSE(t.rtk.has_value());
}

// NoNamespace puts trkpt straight under gpx, with no trk. Prefixed finds speed_kmh in a foreign
// namespace. The last case joins text pieces: " &#51;7.5 " trims to 37.5, CDATA "1" and "0" give
// 10, and "1", a comment and "1" give 11.
INSTANTIATE_TEST_SUITE_P(Dialects, GpxVersions, testing::Values(
    VersionCase{"Gpx10",
        R"(<?xml version="1.0"?><gpx version="1.0" xmlns="http://www.topografix.com/GPX/1/0"><trk><trkseg>
           <trkpt lat="37.5" lon="127.25"><ele>10</ele><time>2024-05-01T10:00:00Z</time><speed>9</speed>
             <extensions><speed_kmh>12.5</speed_kmh></extensions></trkpt>
           <trkpt lat="37.6" lon="127.5"><ele>11</ele><time>2024-05-01T10:00:01Z</time></trkpt>
           </trkseg></trk></gpx>)"},
    VersionCase{"Gpx11",
        R"(<gpx version="1.1" xmlns="http://www.topografix.com/GPX/1/1"><trk><trkseg>
           <trkpt lat="37.5" lon="127.25"><ele>10</ele><time>2024-05-01T10:00:00Z</time>
             <extensions><speed_kmh>12.5</speed_kmh><rtk>4</rtk></extensions></trkpt>
           <trkpt lat="37.6" lon="127.5"><ele>11</ele><time>2024-05-01T10:00:01Z</time></trkpt>
           </trkseg></trk></gpx>)"},
    VersionCase{"Prefixed",
        R"(<g:gpx version="1.1" xmlns:g="http://www.topografix.com/GPX/1/1" xmlns:x="urn:x"><g:trk><g:trkseg>
           <g:trkpt lat="37.5" lon="127.25"><g:ele>10</g:ele><g:time>2024-05-01T10:00:00Z</g:time>
             <g:extensions><x:speed_kmh>12.5</x:speed_kmh></g:extensions></g:trkpt>
           <g:trkpt lat="37.6" lon="127.5"><g:ele>11</g:ele><g:time>2024-05-01T10:00:01Z</g:time></g:trkpt>
           </g:trkseg></g:trk></g:gpx>)"},
    VersionCase{"NoNamespace",
        R"(<gpx><trkpt lat="37.5" lon="127.25"><ele>10</ele><time>2024-05-01T10:00:00Z</time>
             <extensions><speed_kmh>12.5</speed_kmh></extensions></trkpt>
           <trkpt lat="37.6" lon="127.5"><ele>11</ele><time>2024-05-01T10:00:01Z</time></trkpt></gpx>)"},
    VersionCase{"CdataAndCharacterReferences",
        R"(<gpx><trk><trkseg>
           <trkpt lat=" &#51;7.5 " lon="127.25"><ele><![CDATA[1]]>0</ele><time>
             2024-05-01T10:00:00Z
           </time><extensions><speed_kmh><![CDATA[12.5]]></speed_kmh></extensions></trkpt>
           <trkpt lat="37.6" lon="127.5"><ele>1<!-- split -->1</ele><time>2024-05-01T10:00:01Z</time></trkpt>
           </trkseg></trk></gpx>)"}),
    [](const auto& info) { return std::string(info.param.name); });

// When kept is false, lat and lon are not read.
struct PointCase {
    const char* name;
    const char* trkpt;  // placed between two good points
    bool kept;
    double lat, lon;
};

class GpxPositions : public testing::TestWithParam<PointCase> {};

TEST_P(GpxPositions, SkipPointsWithoutAUsablePosition)
{
    const auto& c = GetParam();
    // The case's point goes between two good points, so the two-point minimum is met whether or
    // not it is kept.
    TrackData t = read_gpx_text(gpx11(std::string(GOOD_POINT) + c.trkpt + GOOD_POINT));
    if (!c.kept) {
        EXPECT_THAT(t.lat, ElementsAre(1, 1));
        return;
    }
    EXPECT_THAT(t.lat, ElementsAre(1, c.lat, 1));
    EXPECT_THAT(t.lon, ElementsAre(2, c.lon, 2));
}

// lat and lon must be unprefixed attributes that parse as finite numbers after blanks are trimmed.
// '+' and exponents pass, but NaN, infinities and 1e400 (beyond double's range) drop the point.
// Child elements named lat and lon don't count.
INSTANTIATE_TEST_SUITE_P(Rules, GpxPositions, testing::Values(
    PointCase{"Plain", R"(<trkpt lat="-33.5" lon="151.25"/>)", true, -33.5, 151.25},
    PointCase{"BlanksAndExponent", "<trkpt lat=\" \t+3.5e1\n\" lon=\"  -1E-1 \"/>", true, 35, -0.1},
    PointCase{"MissingLon", R"(<trkpt lat="5"/>)", false, 0, 0},
    PointCase{"MissingLat", R"(<trkpt lon="5"><ele>1</ele></trkpt>)", false, 0, 0},
    PointCase{"LatNotANumber", R"(<trkpt lat="abc" lon="5"/>)", false, 0, 0},
    PointCase{"EmptyLon", R"(<trkpt lat="5" lon=""/>)", false, 0, 0},
    PointCase{"LatNan", R"(<trkpt lat="NaN" lon="5"/>)", false, 0, 0},
    PointCase{"LonInfinite", R"(<trkpt lat="5" lon="-inf"/>)", false, 0, 0},
    PointCase{"LatOverflows", R"(<trkpt lat="1e400" lon="5"/>)", false, 0, 0},
    PointCase{"NamespacedAttributesDontCount", R"(<trkpt g:lat="5" g:lon="6"/>)", false, 0, 0},
    PointCase{"PositionAsChildDoesntCount", R"(<trkpt><lat>5</lat><lon>6</lon></trkpt>)", false, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

struct SpeedCase {
    const char* name;
    const char* children;  // children of the point
    double speed;
};

class GpxSpeeds : public testing::TestWithParam<SpeedCase> {};

TEST_P(GpxSpeeds, ComeFromSpeedKmhInsideExtensions)
{
    const auto& c = GetParam();
    const std::string point = std::string("<trkpt lat=\"1\" lon=\"2\">") + c.children + "</trkpt>";
    // Two identical points meet the minimum, so both entries must equal the case's speed.
    TrackData t = read_gpx_text(gpx11(point + point));
    EXPECT_THAT(t.spd_kmh, ElementsAre(c.speed, c.speed));
}

// Only a speed_kmh below an extensions element that is a direct child of the point counts, at any
// depth and under any prefix. The last one in document order decides, and if the last one is
// unparsable or beyond the bound the speed is 0. In OuterBeforeInner the inner 9 wins although the
// outer element closes later. -100000 is kept, while 100000.01 and 1e308 are beyond the bound.
INSTANTIATE_TEST_SUITE_P(Rules, GpxSpeeds, testing::Values(
    SpeedCase{"NoExtensions", "<ele>5</ele>", 0.0},
    SpeedCase{"Plain", "<extensions><speed_kmh>42.125</speed_kmh></extensions>", 42.125},
    SpeedCase{"Blanks", "<extensions><speed_kmh>\n  42.5 \n</speed_kmh></extensions>", 42.5},
    SpeedCase{"NotANumber", "<extensions><speed_kmh>fast</speed_kmh></extensions>", 0.0},
    SpeedCase{"Empty", "<extensions><speed_kmh/></extensions>", 0.0},
    SpeedCase{"Nan", "<extensions><speed_kmh>nan</speed_kmh></extensions>", 0.0},
    SpeedCase{"Infinite", "<extensions><speed_kmh>Infinity</speed_kmh></extensions>", 0.0},
    SpeedCase{"Nested", "<extensions><a><b><speed_kmh>7</speed_kmh></b></a></extensions>", 7.0},
    SpeedCase{"LastDecides", "<extensions><speed_kmh>7</speed_kmh><x><speed_kmh>8</speed_kmh></x></extensions>", 8.0},
    SpeedCase{"LastUnparsableUnsets", "<extensions><speed_kmh>7</speed_kmh><speed_kmh>x</speed_kmh></extensions>", 0.0},
    SpeedCase{"OuterBeforeInner", "<extensions><speed_kmh>7<speed_kmh>9</speed_kmh></speed_kmh></extensions>", 9.0},
    SpeedCase{"LaterExtensionsChild", "<extensions><speed_kmh>7</speed_kmh></extensions><extensions/>", 7.0},
    SpeedCase{"TwoExtensionsChildren", "<extensions><speed_kmh>7</speed_kmh></extensions>"
                                       "<extensions><speed_kmh>8</speed_kmh></extensions>", 8.0},
    SpeedCase{"PrefixedElement", "<extensions><k:speed_kmh xmlns:k='urn:k'>6</k:speed_kmh></extensions>", 6.0},
    SpeedCase{"DirectChildIgnored", "<speed_kmh>7</speed_kmh>", 0.0},
    SpeedCase{"GpxTenSpeedIgnored", "<speed>7</speed>", 0.0},
    SpeedCase{"ExtensionsOfTheSegmentIgnored", "<x><extensions><speed_kmh>7</speed_kmh></extensions></x>", 0.0},
    SpeedCase{"AtTheBound", "<extensions><speed_kmh>-100000</speed_kmh></extensions>", -100000.0},
    SpeedCase{"BeyondAnyVehicleIsEmpty", "<extensions><speed_kmh>1e308</speed_kmh></extensions>", 0.0},
    SpeedCase{"BeyondAfterAGoodOneUnsets", "<extensions><speed_kmh>7</speed_kmh><speed_kmh>100000.01</speed_kmh></extensions>", 0.0}),
    [](const auto& info) { return std::string(info.param.name); });

// A nullopt field means the whole sequence is expected to be absent, not that one entry is empty.
struct ChildCase {
    const char* name;
    const char* children;
    std::optional<double> ele;
    std::optional<std::string> time;
};

class GpxChildren : public testing::TestWithParam<ChildCase> {};

// Both points carry the same children, so in full mode ele and time_str are
// present exactly when the point's value is set.
TEST_P(GpxChildren, FollowTheLaterChildRules)
{
    const auto& c = GetParam();
    const std::string point = std::string("<trkpt lat=\"1\" lon=\"2\">") + c.children + "</trkpt>";
    // Both points are the same, so one point's value decides whether each sequence exists at all.
    TrackData t = read_gpx_text(gpx11(point + point));
    ASSERT_EQ(t.ele.has_value(), c.ele.has_value());
    if (c.ele) {
        EXPECT_THAT(*t.ele, ElementsAre(*c.ele, *c.ele));
    }
    ASSERT_EQ(t.time_str.has_value(), c.time.has_value());
    if (c.time) {
        EXPECT_THAT(*t.time_str, ElementsAre(*c.time, *c.time));
    }
}

// For ele, the last direct child decides: unparsable, empty or infinite text unsets it, and only
// the text before a child element counts ("3<b/>4" gives 3). A time element sets time even when
// empty or blank; its text is trimmed with entities decoded. Elements nested in extensions are
// ignored.
INSTANTIATE_TEST_SUITE_P(Rules, GpxChildren, testing::Values(
    ChildCase{"None", "", std::nullopt, std::nullopt},
    ChildCase{"Both", "<ele> 12.5 </ele><time> 2024-05-01 10:00:00 </time>", 12.5, "2024-05-01 10:00:00"},
    ChildCase{"LaterEleReplaces", "<ele>1</ele><ele>2</ele>", 2.0, std::nullopt},
    ChildCase{"LaterBadEleUnsets", "<ele>1</ele><ele>high</ele>", std::nullopt, std::nullopt},
    ChildCase{"EmptyEleUnset", "<ele/>", std::nullopt, std::nullopt},
    ChildCase{"NanEleUnset", "<ele>nan</ele>", std::nullopt, std::nullopt},
    ChildCase{"InfiniteEleUnset", "<ele>-inf</ele>", std::nullopt, std::nullopt},
    ChildCase{"EleBeforeChildElementOnly", "<ele>3<b/>4</ele>", 3.0, std::nullopt},
    ChildCase{"EmptyTimeIsSet", "<time/>", std::nullopt, ""},
    ChildCase{"BlankTimeIsSetEmpty", "<time>  \n </time>", std::nullopt, ""},
    ChildCase{"LaterTimeReplaces", "<time>a</time><time>b</time>", std::nullopt, "b"},
    ChildCase{"LaterEmptyTimeReplaces", "<time>a</time><time/>", std::nullopt, ""},
    ChildCase{"TimeTextKeptVerbatim", "<time>10:00 &amp; more</time>", std::nullopt, "10:00 & more"},
    ChildCase{"PrefixedChildren", "<p:ele>7</p:ele><p:time>t</p:time>", 7.0, "t"},
    ChildCase{"NestedChildrenIgnored", "<extensions><ele>7</ele><time>t</time></extensions>", std::nullopt,
              std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// Point 2 has no ele, so ele is dropped for all three points. Every point has an empty time, so
// time_str is kept as three empty strings. Only point 2 has rtk, so rtk is dropped.
TEST(GpxReader, KeepsOptionalSequencesOnlyWithOneEntryPerPoint)
{
    const std::string text = gpx11(
        R"(<trkpt lat="1" lon="1"><ele>1</ele><time/></trkpt>
           <trkpt lat="2" lon="2"><time/><extensions><speed_kmh>5</speed_kmh><rtk>4</rtk></extensions></trkpt>
           <trkpt lat="3" lon="3"><ele>3</ele><time/></trkpt>)");
    TrackData full = read_gpx_text(text, true);
    EXPECT_THAT(full.lat, ElementsAre(1, 2, 3));
    EXPECT_THAT(full.spd_kmh, ElementsAre(0, 5, 0));
    EXPECT_FALSE(full.ele.has_value());
    ASSERT_TRUE(full.time_str.has_value());
    EXPECT_THAT(*full.time_str, ElementsAre("", "", ""));
    EXPECT_FALSE(full.rtk.has_value());

    // With false as the second argument, ele and time_str stay absent even though every point has
    // both.
    TrackData brief = read_gpx_text(gpx11(R"(<trkpt lat="1" lon="1"><ele>1</ele><time>t</time></trkpt>
                                             <trkpt lat="2" lon="2"><ele>2</ele><time>t</time></trkpt>)"),
                                    false);
    EXPECT_THAT(brief.lat, ElementsAre(1, 2));
    EXPECT_FALSE(brief.ele.has_value());
    EXPECT_FALSE(brief.time_str.has_value());
}

TEST(GpxReader, ReadsEveryTrackPointInDocumentOrderOnly)
{
    // wpt and rtept are skipped, so 90 and 91 never appear. A trkpt counts wherever it sits: in
    // later segments and tracks, directly under gpx, nested in another point's extensions (5) or
    // under unrelated elements (7).
    TrackData t = read_gpx_text(R"(<gpx xmlns="http://www.topografix.com/GPX/1/1">
        <wpt lat="90" lon="90"/>
        <rte><rtept lat="91" lon="91"/></rte>
        <trk><trkseg><trkpt lat="1" lon="0"/><trkpt lat="2" lon="0"/></trkseg>
             <trkseg><trkpt lat="3" lon="0"/></trkseg></trk>
        <trkpt lat="4" lon="0"><extensions><trkpt lat="5" lon="0"/></extensions></trkpt>
        <trk><trkseg><trkpt lat="6" lon="0"/></trkseg></trk>
        <other><deeper><trkpt lat="7" lon="0"/></deeper></other>
    </gpx>)");
    EXPECT_THAT(t.lat, ElementsAre(1, 2, 3, 4, 5, 6, 7));
}

// A point nested in another's extensions is a point of its own: its speed is not
// the outer point's, and the outer point's elements around it stay the outer's.
TEST(GpxReader, PointsNestedInExtensionsKeepTheirOwnSpeeds)
{
    // Point 1 reads 10, then 15 after its nested point closes, so 15 wins. The nested points keep
    // 20 and 30. Points 4 and 5 have no speed_kmh and read 0.
    const std::string nested =
        "<trkpt lat=\"1\" lon=\"1\"><extensions><speed_kmh>10</speed_kmh>"
        "<trkpt lat=\"2\" lon=\"2\"><extensions><speed_kmh>20</speed_kmh>"
        "<trkpt lat=\"3\" lon=\"3\"><extensions><speed_kmh>30</speed_kmh></extensions></trkpt>"
        "</extensions></trkpt>"
        "<speed_kmh>15</speed_kmh></extensions></trkpt>"
        "<trkpt lat=\"4\" lon=\"4\"><extensions><trkpt lat=\"5\" lon=\"5\"/></extensions></trkpt>";
    TrackData t = read_gpx_text(gpx11(nested));
    EXPECT_THAT(t.lat, ElementsAre(1, 2, 3, 4, 5));
    EXPECT_THAT(t.spd_kmh, ElementsAre(15, 20, 30, 0, 0));
}

// The report counts the speeds read as empty for being beyond any vehicle's, and,
// asked, tells from the same read whether the device reading would find speeds.
TEST(GpxReader, ReportsSpeedsBeyondTheBoundAndWhatAutoSpeedWouldRead)
{
    // Each case writes the same file name again; dir.write is expected to replace the earlier file
    // before it is read.
    gts_test::TempDir dir;
    const std::string timed = "<trkpt lat=\"37.5\" lon=\"127\"><time>2024-05-01T10:00:00Z</time></trkpt>"
                              "<trkpt lat=\"37.5001\" lon=\"127\"><time>2024-05-01T10:00:01Z</time></trkpt>";
    const std::string absurd = "<trkpt lat=\"1\" lon=\"2\"><extensions><speed_kmh>1e308</speed_kmh></extensions></trkpt>";
    const std::string mps = "<trkpt lat=\"1\" lon=\"2\"><extensions><speed>5</speed><speed>1e300</speed></extensions></trkpt>";
    const std::string both =
        "<trkpt lat=\"1\" lon=\"2\"><extensions><speed_kmh>1e308</speed_kmh><speed>5</speed></extensions></trkpt>";
    // beyond counts speeds emptied for being beyond the bound, and without_speed counts points
    // left without a speed. auto_speed_reads is compared against the report only as the case
    // states it.
    struct Case {
        std::string points;
        bool auto_speed;
        std::size_t beyond;
        bool auto_speed_reads;
        std::size_t without_speed;
    };
    // With auto_speed on, the m/s speed of 5 replaces the dropped 1e308 km/h, so nothing is beyond
    // and no point lacks a speed. In the last case the m/s value 1e308 is beyond too, so both
    // points count.
    const Case cases[] = {
        {timed, false, 0, true, 2},                      // times: speeds derived
        {absurd + absurd, false, 2, false, 2},           // nothing to derive from
        {absurd + GOOD_POINT, false, 1, false, 1},       // a km/h speed: no hint
        {mps + mps, false, 0, true, 2},                  // m/s read by the device reading
        {both + both, true, 0, false, 0},                // the m/s speed stands in
        {"<trkpt lat=\"1\" lon=\"2\"><extensions><speed>1e308</speed></extensions></trkpt>" + absurd, true, 2, false, 2},
    };
    for (const auto& c : cases) {
        const auto path = dir.write("track.gpx", gpx11(c.points));
        // tell_auto_speed is asked only when auto_speed is off, so in the auto_speed cases
        // auto_speed_reads_speeds is expected false.
        const auto r = load_gpx(path, {.full = true, .auto_speed = c.auto_speed, .tell_auto_speed = !c.auto_speed}).report;
        EXPECT_EQ(r.beyond_max_speed, c.beyond) << c.points;
        EXPECT_EQ(r.auto_speed_reads_speeds, c.auto_speed_reads) << c.points;
        EXPECT_EQ(r.without_speed, c.without_speed) << c.points;
    }
}

TEST(GpxReader, NeedsTwoUsablePoints)
{
    // One point, a second point with an unparsable lat, waypoints only, and an empty gpx all give
    // the same message, because each leaves fewer than two usable track points.
    EXPECT_EQ(gpx_failure_of(gpx11(GOOD_POINT)), TOO_FEW);
    EXPECT_EQ(gpx_failure_of(gpx11(std::string(GOOD_POINT) + R"(<trkpt lat="x" lon="1"/>)")), TOO_FEW);
    EXPECT_EQ(gpx_failure_of(R"(<gpx><wpt lat="1" lon="1"/><wpt lat="2" lon="2"/></gpx>)"), TOO_FEW);
    EXPECT_EQ(gpx_failure_of("<gpx/>"), TOO_FEW);
}

struct MalformedCase {
    const char* name;
    const char* text;
    const char* where;
};

class GpxMalformed : public testing::TestWithParam<MalformedCase> {};

TEST_P(GpxMalformed, FailsSayingWhere)
{
    gts_test::TempDir dir;
    const auto path = dir.write("broken.gpx", GetParam().text);
    // The message must name the file's path as well as where in the text the fault was found.
    EXPECT_THAT([&] { load_gpx(path, true); },
                ThrowsMessage<Error>(AllOf(HasSubstr("GPX 파일이 올바른 XML이 아닙니다: " + path.string()),
                                           HasSubstr(GetParam().where))));
}

INSTANTIATE_TEST_SUITE_P(Cases, GpxMalformed, testing::Values(
    MalformedCase{"MismatchedEndTag", "<gpx>\n<trk>\n  <trkseg></trk>\n</gpx>", "3번째 줄"},
    MalformedCase{"Truncated", "<gpx>\n<trk><trkseg>\n<trkpt lat=\"1\" lon=\"2\"><ele>1</ele>", "닫히지 않은 요소"},
    MalformedCase{"BrokenAttribute", "<gpx>\n<trkpt lat=1 lon=\"2\"/></gpx>", "2번째 줄"},
    MalformedCase{"ColumnCountsCharacters", "<gpx>\n<name>가나다</nam></gpx>", "2번째 줄, 12번째 글자"},
    MalformedCase{"SecondRoot", "<gpx/>\n\n  <gpx/>", "3번째 줄, 3번째 글자: 문서 요소 뒤에 다른 내용이 있습니다"},
    MalformedCase{"EmptyFile", "", "문서 요소가 없습니다"},
    MalformedCase{"NotXmlAtAll", "Latitude,Longitude,Speed\n1,2,3\n", "문서 요소가 없습니다"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(GpxReader, MissingFileNamesThePath)
{
    gts_test::TempDir dir;
    const auto path = dir / "nowhere.gpx";
    // A file that does not exist must still give an Error whose message holds the path.
    EXPECT_THAT([&] { load_gpx(path); }, ThrowsMessage<Error>(HasSubstr(path.string())));
}

// Neither internal entities (a "billion laughs" chain) nor an external entity
// pointing at a local file are expanded: their references stay literal text.
TEST(GpxReader, ExpandsNoEntities)
{
    gts_test::TempDir dir;
    const auto secret = dir.write("secret.txt", "42");
    const std::string text =
        "<?xml version=\"1.0\"?>\n"
        "<!DOCTYPE gpx [\n"
        "  <!ENTITY lol \"lol\">\n"
        "  <!ENTITY lol2 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">\n"
        "  <!ENTITY lol3 \"&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;\">\n"
        "  <!ENTITY lol9 \"&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;\">\n"
        "  <!ENTITY xxe SYSTEM \"file://" + secret.string() + "\">\n"
        "  <!ENTITY % remote SYSTEM \"http://127.0.0.1:1/evil.dtd\"> %remote;\n"
        "]>\n"
        "<gpx><trkpt lat=\"1\" lon=\"2\"><ele>&xxe;</ele><time>&lol9;</time>"
        "<extensions><speed_kmh>&xxe;</speed_kmh></extensions></trkpt>"
        "<trkpt lat=\"1\" lon=\"2\"><ele>&xxe;</ele><time>&lol9;</time></trkpt></gpx>";
    // Because entity references stay literal, "&xxe;" is not a number, so ele is absent and both
    // speeds are 0, while time keeps the text "&lol9;" unchanged.
    TrackData t = load_gpx(dir.write("hostile.gpx", text), true);
    EXPECT_THAT(t.spd_kmh, ElementsAre(0, 0));
    EXPECT_FALSE(t.ele.has_value());
    ASSERT_TRUE(t.time_str.has_value());
    EXPECT_THAT(*t.time_str, ElementsAre("&lol9;", "&lol9;"));
}

// Runs `body` on a thread with a small stack: a reader that recursed once per
// nesting level would overflow it long before 100,000 levels.
template <typename F>
void on_small_stack(F body)
{
    // 1024 * 1024 bytes of stack. The thread is joined before this function returns, so body,
    // passed by address, outlives it.
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 1024 * 1024);
    pthread_t thread;
    // A lambda with no captures converts to the plain function pointer that pthread_create needs.
    // It casts arg back to F* and calls the body.
    auto trampoline = [](void* arg) -> void* { (*static_cast<F*>(arg))(); return nullptr; };
    ASSERT_EQ(pthread_create(&thread, &attr, trampoline, &body), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
}

TEST(GpxReader, SurvivesDeepNesting)
{
    // 100000 <a> levels around the points and 100000 <b> levels inside extensions around the
    // speed.
    constexpr int DEPTH = 100000;
    std::string text = "<gpx>";
    for (int i = 0; i < DEPTH; ++i) text += "<a>";
    text += R"(<trkpt lat="1" lon="2"><extensions>)";
    for (int i = 0; i < DEPTH; ++i) text += "<b>";
    text += "<speed_kmh>9</speed_kmh>";
    for (int i = 0; i < DEPTH; ++i) text += "</b>";
    text += R"(</extensions></trkpt><trkpt lat="3" lon="4"/>)";
    for (int i = 0; i < DEPTH; ++i) text += "</a>";
    text += "</gpx>";
    gts_test::TempDir dir;
    const auto path = dir.write("deep.gpx", text);

    TrackData t;
    std::string failure;
    // The Error is caught inside the thread and its text copied out, so the main thread can check
    // that no failure happened.
    on_small_stack([&] {
        try {
            t = load_gpx(path, true);
        } catch (const Error& e) {
            failure = e.what();
        }
    });
    EXPECT_EQ(failure, "");
    EXPECT_THAT(t.lat, ElementsAre(1, 3));
    // The speed 9 must still be found through all the <b> levels inside the first point's
    // extensions.
    EXPECT_THAT(t.spd_kmh, ElementsAre(9, 0));
}

struct DispatchCase {
    const char* name;
    const char* file;
    bool gpx;
};

class TrackDispatch : public testing::TestWithParam<DispatchCase> {};

// Each file holds content only the expected reader accepts, so a wrong choice fails.
TEST_P(TrackDispatch, ChoosesTheReaderByExtension)
{
    const auto& c = GetParam();
    gts_test::TempDir dir;
    // The CSV header and rows give the same lat and speed as two GOOD_POINTs, so both readers
    // would produce the same result and only a wrong reader choice fails.
    const auto path = dir.write(c.file, c.gpx ? gpx11(std::string(GOOD_POINT) + GOOD_POINT)
                                              : std::string("Latitude,Longitude,Speed(km/h)\n1,2,3\n1,2,3\n"));
    TrackData t = load_track(path, true);
    EXPECT_THAT(t.lat, ElementsAre(1, 1));
    EXPECT_THAT(t.spd_kmh, ElementsAre(3, 3));
}

// Only the last extension counts, and it is compared without regard to case. ".gpx" alone counts
// as no extension, and a ".gpx" in a folder name does not count.
INSTANTIATE_TEST_SUITE_P(Names, TrackDispatch, testing::Values(
    DispatchCase{"LowerCase", "track.gpx", true},
    DispatchCase{"UpperCase", "TRACK.GPX", true},
    DispatchCase{"MixedCase", "Ride.Gpx", true},
    DispatchCase{"TwoExtensions", "track.csv.gpx", true},
    DispatchCase{"LeadingDotsThenExtension", "..track.gpx", true},
    DispatchCase{"GpxThenCsv", "track.gpx.csv", false},
    DispatchCase{"NoExtension", "track", false},
    DispatchCase{"DotFileOnly", ".gpx", false},
    DispatchCase{"DotInFolderOnly", "rides.gpx/track", false},
    DispatchCase{"TextExtension", "track.txt", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TrackDispatch, PassesTheReadersErrorsThrough)
{
    gts_test::TempDir dir;
    // The GPX reader's error passes through load_track unchanged, so the whole message is compared
    // with TOO_FEW.
    EXPECT_THAT([&] { load_track(dir.write("one.GPX", gpx11(GOOD_POINT))); }, ThrowsMessage<Error>(TOO_FEW));
}

}  // namespace

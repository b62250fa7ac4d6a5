// Our GPX files against outside readers (the GPX 1.1 schema via xmllint, and
// gpsbabel), and real device files against our reader.
#include "gps_track_speed.hpp"
#include "test_support.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

using gps_track_speed::load_gpx;
using gps_track_speed::save_gpx;
using gps_track_speed::TrackData;
using testing::ElementsAre;

namespace {

struct ToolRun {
    int status;
    std::string out;
};

ToolRun run(const std::string& command)
{
    ToolRun r{-1, {}};
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return r;
    char chunk[4096];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) r.out.append(chunk, got);
    r.status = ::pclose(pipe);
    return r;
}

bool have_tool(const std::string& name) { return run("command -v " + name + " >/dev/null").status == 0; }

std::string shell_quoted(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

// A record with every optional sequence, times in the forms loggers write, and a
// track name that needs escaping and holds characters XML can't carry.
std::filesystem::path write_sample(const gts_test::TempDir& dir)
{
    const auto out = dir / "ours.gpx";
    save_gpx({37.5665351, 37.5666, -33.8688197, 0.5}, {126.9779692, 126.978, 151.2093, -0.5},
             {0, 12.3456, 99.9996, 5}, out, std::vector<double>{38.2, std::nan(""), -3.5, 1200},
             std::vector<std::string>{"2024-05-01 10:00:00", "2024-05-01 10:00:01.250 +09:00",
                                      "2024-05-01T10:00:02Z", "10:00:03"},
             std::vector<std::int64_t>{4, 5, 1, 0}, "Ride <1> & \"two\"\x01 주행");
    return out;
}

TEST(GpxInterop, OutputValidatesAgainstTheGpx11Schema)
{
    if (!have_tool("xmllint")) GTEST_SKIP() << "xmllint is not installed";
    gts_test::TempDir dir;
    const auto ours = write_sample(dir);
    save_gpx({}, {}, {}, dir / "empty.gpx", std::nullopt, std::nullopt, std::nullopt, "");
    const std::string schema = std::string(GTS_SCHEMA_DIR) + "/gpx11.xsd";

    // The GPX 1.1 schema accepts only elements of a foreign namespace inside
    // <extensions>, while speed_kmh and rtk lie in the GPX namespace like the rest
    // of the file. They are stripped here so that everything else is validated.
    for (const auto& file : {ours, dir / "empty.gpx"}) {
        const std::string text = gts_test::read_file(file);
        const std::string stripped =
            std::regex_replace(text, std::regex(" *<(speed_kmh|rtk)>[^<]*</(speed_kmh|rtk)>\n"), "");
        if (file == ours) {
            ASSERT_NE(stripped, text);
        }
        const auto checked = dir.write("stripped.gpx", stripped);
        const ToolRun r = run("xmllint --noout --schema " + shell_quoted(schema) + " " + shell_quoted(checked));
        EXPECT_EQ(r.status, 0) << file << ":\n" << r.out << "\n" << stripped;
    }

    // Unstripped, the schema refuses the extension elements, which shows that the
    // validation above did look at the file.
    EXPECT_NE(run("xmllint --noout --schema " + shell_quoted(schema) + " " + shell_quoted(ours)).status, 0);
}

std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

TEST(GpxInterop, GpsbabelListsTheSamePoints)
{
    if (!have_tool("gpsbabel")) GTEST_SKIP() << "gpsbabel is not installed";
    gts_test::TempDir dir;
    const auto ours = write_sample(dir);
    // unicsv lists waypoints unless -t selects the tracks. Times come out in UTC.
    const ToolRun r = run("gpsbabel -t -i gpx -f " + shell_quoted(ours) + " -o unicsv -F -");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_THAT(lines_of(r.out), ElementsAre("No,Latitude,Longitude,Altitude,Date,Time",
                                             "1,37.566535,126.977969,38.2,2024/05/01,10:00:00",
                                             "2,37.566600,126.978000,,2024/05/01,01:00:01.250",
                                             "3,-33.868820,151.209300,-3.5,2024/05/01,10:00:02",
                                             "4,0.500000,-0.500000,1200.0,,"));
}

struct DeviceCase {
    const char* name;
    const char* file;
    std::size_t points;
    bool ele;
    double first_lat, last_lon;
};

class GpxRealDevices : public testing::TestWithParam<DeviceCase> {};

// GPX 1.0 device files carry <speed> in m/s, not speed_kmh: every speed reads as 0.0.
TEST_P(GpxRealDevices, ReadAsDescribed)
{
    const auto& c = GetParam();
    TrackData t = load_gpx(std::string(GTS_REALWORLD_DIR) + "/" + c.file, true);
    ASSERT_EQ(t.lat.size(), c.points);
    EXPECT_EQ(t.lat.front(), c.first_lat);
    EXPECT_EQ(t.lon.back(), c.last_lon);
    EXPECT_THAT(t.spd_kmh, testing::Each(0.0));
    EXPECT_EQ(t.ele.has_value(), c.ele);
    ASSERT_TRUE(t.time_str.has_value());
    EXPECT_FALSE(t.rtk.has_value());
}

INSTANTIATE_TEST_SUITE_P(Files, GpxRealDevices, testing::Values(
    DeviceCase{"GarminEdge800", "garmin-edge-800-output.gpx", 1286, true, 48.189526470, 11.858545868},
    DeviceCase{"WahooFirstPointWithoutEle", "wahoo-element-bolt.gpx", 1101, false, 51.695178347, 8.755921628},
    DeviceCase{"MtkSixTracks", "mtk_logger_m241_multiple_tracks.gpx", 14263, true, 47.964920044, 8.856036186}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(GpxRealDevices, JoinTracksWithoutABreak)
{
    TrackData t = load_gpx(std::string(GTS_REALWORLD_DIR) + "/mtk_logger_m241_multiple_tracks.gpx", true);
    ASSERT_GT(t.lat.size(), 700u);
    // The first track ends with its 699th point; the second track's first point follows at once.
    EXPECT_EQ(t.lat[699], 47.959274292);
    EXPECT_EQ(t.lon[699], 7.837965488);
    EXPECT_EQ((*t.time_str)[699], "2012-11-18T12:45:33Z");
}

}  // namespace

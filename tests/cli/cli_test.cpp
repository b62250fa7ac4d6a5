/*
 * Runs the built program through run_cli in a fresh temporary folder and checks what a user sees:
 * the exit code, the written paths on stdout, the status lines and messages on stderr, and what
 * lands in the written files. Most tests first write TRACK_CSV, three points a second apart with
 * speeds 0, 50 and 120 km/h, as ride.csv. The cases here end with 0 on success, 2 for refused
 * option values and output paths, and 1 when the input or the job fails. Error messages start with
 * "gps-track-speed: " and, where a file is at fault, its path as given.
 */
#include "cli_runner.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

using testing::HasSubstr;

namespace {

using gts_test::Outcome;
using gts_test::run_cli;
using gts_test::TRACK_CSV;

// Each output is named after the input's stem plus "_track" and is written beside it; stdout lists
// the three paths in HTML, PNG, GPX order, and stderr gets one status line per step.
TEST(CommandLine, WritesTheThreeOutputsBesideTheInputByDefault)
{
    gts_test::TempDir dir;
    dir.write("ride.csv", TRACK_CSV);
    Outcome r = run_cli({"ride.csv"}, dir.path());
    ASSERT_EQ(r.exit_code, 0) << r.err;
    for (const char* name : {"ride_track.html", "ride_track.png", "ride_track.gpx"})
        EXPECT_TRUE(std::filesystem::exists(dir / name)) << name;
    EXPECT_EQ(r.out, "ride_track.html\nride_track.png\nride_track.gpx\n");
    EXPECT_EQ(r.err, "입력 파일을 읽는 중...\n지도를 생성 중...\nPNG 생성 중...\nGPX 저장 중...\n완료!\n");
}

// The stem keeps its inner dot, the missing folders "maps" and "g" are created, blanks around "
// 3e2 " are accepted, and a threshold of exactly 1 passes while 1.01 is refused below; with
// --no-png the PNG status line is gone too.
TEST(CommandLine, HonoursExplicitPathsAndSkips)
{
    gts_test::TempDir dir;
    dir.write("in/ride.v2.csv", TRACK_CSV);
    Outcome r = run_cli({"--html", "maps/out page.html", "--no-png", "--gpx", "g/x.gpx", "--vmax", " 3e2 ",
                         "--threshold", "1", "--weight", "2.9", "in/ride.v2.csv"},
                        dir.path());
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(std::filesystem::exists(dir / "maps/out page.html"));
    EXPECT_TRUE(std::filesystem::exists(dir / "g/x.gpx"));
    EXPECT_FALSE(std::filesystem::exists(dir / "in/ride.v2_track.png"));
    EXPECT_EQ(r.err, "입력 파일을 읽는 중...\n지도를 생성 중...\nGPX 저장 중...\n완료!\n");
}

TEST(CommandLine, TrackInAKoreanFolderWithBlanksAndHashGetsItsOutputsBesideIt)
{
    gts_test::TempDir dir;
    dir.write("김민수/주행 기록/ride #1.csv", TRACK_CSV);
    // stdout repeats the relative path as given, Hangul, blanks and '#' included, with only the
    // suffix changed.
    Outcome r = run_cli({"김민수/주행 기록/ride #1.csv"}, dir.path());
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "김민수/주행 기록/ride #1_track.html\n김민수/주행 기록/ride #1_track.png\n"
                     "김민수/주행 기록/ride #1_track.gpx\n");
    for (const char* name : {"ride #1_track.html", "ride #1_track.png", "ride #1_track.gpx"})
        EXPECT_TRUE(std::filesystem::exists(dir / "김민수/주행 기록" / name)) << name;

    // A single row is too few points: exit code 1, and the message names the path exactly as it
    // was passed.
    dir.write("김민수/주행 기록/one #2.csv", "Lat,Lon,Speed\n1,2,3\n");
    r = run_cli({"김민수/주행 기록/one #2.csv"}, dir.path());
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_THAT(r.err, HasSubstr("gps-track-speed: 김민수/주행 기록/one #2.csv: 포인트가 너무 적습니다"));
}

TEST(CommandLine, MapPageCarriesTheSpeedChartUnlessNoChart)
{
    gts_test::TempDir dir;
    dir.write("ride.csv", TRACK_CSV);
    ASSERT_EQ(run_cli({"--no-png", "--no-gpx", "ride.csv"}, dir.path()).exit_code, 0);
    // The track's times and altitudes reach the chart: the steps between offsets in ms
    // written as their changes (0 s, 1 s, 2 s give 0, 1000, 0), tenths of a metre
    // (100, 10, 10), each series as varints in base64.
    EXPECT_THAT(gts_test::read_file(dir / "ride_track.html"),
                HasSubstr("\"timeStart\":1714557600000,\"time\":\"ANAPAA==\",\"ele\":\"yAEUFA==\",\"eleGaps\":[]}"));

    // A second HTML name keeps this run's page apart from the one checked above.
    ASSERT_EQ(run_cli({"--no-png", "--no-gpx", "--no-chart", "--html", "plain.html", "ride.csv"}, dir.path()).exit_code, 0);
    const std::string plain = gts_test::read_file(dir / "plain.html");
    EXPECT_THAT(plain, HasSubstr("id=\"track-data\""));
    // The page's one script knows the chart, but the page carries no chart data.
    EXPECT_THAT(plain, testing::Not(HasSubstr("id=\"chart-data\"")));
}

TEST(CommandLine, VmaxAutoFitsTheScaleToTheTrackAndSaysSo)
{
    gts_test::TempDir dir;
    dir.write("ride.csv", TRACK_CSV);
    // Speeds 0, 50 and 120 km/h: the top half-percent is the 120, and the scale ends just above it.
    for (const char* text : {"auto", " Auto "}) {
        // " Auto " passes like "auto", so blanks around the word are dropped and its case is
        // ignored.
        Outcome r = run_cli({"--no-png", "--no-gpx", "--vmax", text, "ride.csv"}, dir.path());
        ASSERT_EQ(r.exit_code, 0) << r.err;
        // The chosen scale gets a status line of its own between reading and drawing the map.
        EXPECT_EQ(r.err, "입력 파일을 읽는 중...\nVmax 자동: 130 km/h\n지도를 생성 중...\n완료!\n");
        const std::string page = gts_test::read_file(dir / "ride_track.html");
        EXPECT_THAT(page, HasSubstr("<span>0</span><span>130</span>"));
        EXPECT_THAT(page, HasSubstr("data-kmh=\"117\""));  // red at 0.9 x 130
        // vmax and cut appear in the page data with six decimals; axisMax appears as a whole
        // number.
        EXPECT_THAT(page, HasSubstr("\"vmax\":130.000000,\"cut\":117.000000,\"axisMax\":130,"));
    }
    // Any other word is still refused as a number.
    Outcome r = run_cli({"--no-png", "--no-gpx", "--vmax", "automatic", "ride.csv"}, dir.path());
    // Only the word itself switches to automatic mode; "automatic" falls through to the number
    // parse and is refused with exit code 2.
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_THAT(r.err, HasSubstr("Vmax는 숫자여야 합니다."));
}

// One refused command line: its arguments without the program path, the exit code expected, and a
// piece of text stderr must hold.
struct BadUsage {
    std::vector<std::string> args;
    int exit_code;
    const char* message;
};

class CommandLineRefusal : public testing::TestWithParam<BadUsage> {};

// ride.csv is always present, so any case other than missing.csv fails on its options or paths,
// not on a missing input.
TEST_P(CommandLineRefusal, PrintsTheMessageAndExitCode)
{
    gts_test::TempDir dir;
    dir.write("ride.csv", TRACK_CSV);
    Outcome r = run_cli(GetParam().args, dir.path());
    EXPECT_EQ(r.exit_code, GetParam().exit_code);
    EXPECT_THAT(r.err, HasSubstr(GetParam().message));
    // Not even the GPX text, built while the track is analysed: the folder holds the input alone.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        EXPECT_EQ(entry.path().filename(), "ride.csv") << "nothing is written";
}

// "300km" and "inf" both count as non-numbers, a weight of 0.9 is below 1 while 2.9 passes above,
// sector counts must be whole numbers from 1 to 100, and a latitude of 95 gets the same format
// message as a lone number.
INSTANTIATE_TEST_SUITE_P(Cases, CommandLineRefusal, testing::Values(
    BadUsage{{}, 2, "usage: gps-track-speed"},
    BadUsage{{"--bogus", "ride.csv"}, 2, "usage: gps-track-speed"},
    BadUsage{{"--vmax", "300km", "ride.csv"}, 2, "Vmax는 숫자여야 합니다. (예: 300)"},
    BadUsage{{"--vmax", "-1", "ride.csv"}, 2, "Vmax는 0보다 커야 합니다."},
    BadUsage{{"--vmax", "inf", "ride.csv"}, 2, "Vmax는 숫자여야 합니다. (예: 300)"},
    BadUsage{{"--threshold", "1.01", "ride.csv"}, 2, "Threshold는 0~1 범위여야 합니다."},
    BadUsage{{"--threshold", "nan", "ride.csv"}, 2, "Threshold는 숫자여야 합니다. (예: 0.90)"},
    BadUsage{{"--weight", "five", "ride.csv"}, 2, "선 굵기는 정수(또는 정수로 변환 가능한 값)여야 합니다. (예: 5)"},
    BadUsage{{"--weight", "0.9", "ride.csv"}, 2, "선 굵기는 1 이상이어야 합니다."},
    BadUsage{{"missing.csv"}, 1, "입력 파일을 찾을 수 없습니다: missing.csv"},
    BadUsage{{"--sectors", "0", "ride.csv"}, 2, "구간 수는 1~100 사이의 정수여야 합니다. (예: 3)"},
    BadUsage{{"--sectors", "2.5", "ride.csv"}, 2, "구간 수는 1~100 사이의 정수여야 합니다. (예: 3)"},
    BadUsage{{"--sectors", "101", "ride.csv"}, 2, "구간 수는 1~100 사이의 정수여야 합니다. (예: 3)"},
    BadUsage{{"--start-line", "37.5", "ride.csv"}, 2, "출발선은 위도,경도 형식이어야 합니다. (예: 34.7330756,126.4165630)"},
    BadUsage{{"--start-line", "95,127", "ride.csv"}, 2, "출발선은 위도,경도 형식이어야 합니다."},
    BadUsage{{"--start-line", "37.5,nan", "ride.csv"}, 2, "출발선은 위도,경도 형식이어야 합니다."},
    BadUsage{{"--sector-line", "37.5,127", "--sector-line", "north", "ride.csv"}, 2,
             "구간선은 위도,경도 형식이어야 합니다. (예: 34.7330756,126.4165630): north"},
    BadUsage{{"--summary-json", "./ride.csv", "ride.csv"}, 2, "요약 JSON 경로가 입력 파일과 같은 파일입니다: ./ride.csv"},
    // A line no point of the track comes near fails the job before anything is written.
    BadUsage{{"--start-line", "37.6,127.0", "ride.csv"}, 1, "출발선 위치에서 100 m 안에 트랙이 지나지 않습니다: 37.6000000,127.0000000"}));

// Without --unit the page opens in km/h; "kn" is accepted and "knots" is refused with exit code 2
// and a message naming the option.
TEST(CommandLine, UnitPicksTheSpeedUnitThePageOpensWith)
{
    gts_test::TempDir dir;
    dir.write("ride.csv", TRACK_CSV);
    ASSERT_EQ(run_cli({"--no-png", "--no-gpx", "ride.csv"}, dir.path()).exit_code, 0);
    EXPECT_THAT(gts_test::read_file(dir / "ride_track.html"), HasSubstr(",\"unit\":\"km/h\","));
    ASSERT_EQ(run_cli({"--no-png", "--no-gpx", "--unit", "kn", "ride.csv"}, dir.path()).exit_code, 0);
    EXPECT_THAT(gts_test::read_file(dir / "ride_track.html"), HasSubstr(",\"unit\":\"kn\","));
    const auto refused = run_cli({"--no-png", "--no-gpx", "--unit", "knots", "ride.csv"}, dir.path());
    EXPECT_EQ(refused.exit_code, 2);
    EXPECT_THAT(refused.err, HasSubstr("--unit"));
}

TEST(CommandLine, SummaryAsATableAndAsJson)
{
    gts_test::TempDir dir;
    dir.write("ride.csv", TRACK_CSV);
    // The JSON path puts its file in a folder that doesn't exist yet; the summary options add no
    // status lines to stderr.
    Outcome r = run_cli({"--no-png", "--no-gpx", "--summary", "--summary-json", "out/summary.json", "ride.csv"}, dir.path());
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "입력 파일을 읽는 중...\n지도를 생성 중...\n완료!\n");
    // The written paths first, one a line, then the table.
    EXPECT_THAT(r.out, testing::StartsWith("ride_track.html\nout/summary.json\n\nSummary\n  Distance "));
    // The table counts points from 1, so the 120 km/h third point is "point 3", while the JSON
    // below gives max_speed_index 2.
    EXPECT_THAT(r.out, HasSubstr("  Top speed             120.00 km/h (point 3)\n"));
    // 85 km/h divided by 1.852 gives 45.90 kn; the 10 s run prints "-" because the whole track
    // lasts 2 s.
    EXPECT_THAT(r.out, HasSubstr("\nBest runs\n  2 s            85.00 km/h   45.90 kn  points 1-3\n  10 s        -\n"));

    // Every key in its place; what three points a second apart can't give is null.
    // The 2 s run averages the recorded speeds of its two steps, (50 + 120) / 2.
    const std::string json = gts_test::read_file(dir / "out/summary.json");
    EXPECT_THAT(json, testing::MatchesRegex(
        "\\{\"summary\":\\{\"distance_m\":[0-9]+\\.[0-9],\"duration_s\":2\\.000,\"moving_time_s\":2\\.000,"
        "\"avg_speed_kmh\":[0-9.]+,\"moving_avg_speed_kmh\":[0-9.]+,\"max_speed_kmh\":120\\.000,"
        "\"ascent_m\":0\\.0,\"descent_m\":0\\.0,\"max_speed_index\":2,\"point_count\":3,\"logging_rate_hz\":1\\.000\\},"
        "\"start_line\":null,\"laps\":\\[\\],\"best_lap\":null,\"theoretical_best_s\":null,"
        "\"splits\":\\[\\{\"number\":1,\"distance_m\":[0-9.]+,\"time_s\":2\\.000,\"avg_speed_kmh\":[0-9.]+,"
        "\"start_index\":0,\"end_index\":2\\}\\],"
        "\"mile_splits\":\\[\\{\"number\":1,\"distance_m\":[0-9.]+,\"time_s\":2\\.000,\"avg_speed_kmh\":[0-9.]+,"
        "\"start_index\":0,\"end_index\":2\\}\\],"
        "\"best_runs\":\\[\\{\"name\":\"2 s\",\"speed_kmh\":85\\.000,\"start_time\":\"2024-05-01T10:00:00\\.000Z\","
        "\"start_index\":0,\"end_index\":2\\},\\{\"name\":\"10 s\",\"speed_kmh\":null,.*"
        "\\{\"name\":\"alpha 500\",\"speed_kmh\":null,\"start_time\":null,\"start_index\":null,\"end_index\":null\\}\\]\\}\n"));
    // The map page carries the same analysis under an "analysis" key.
    EXPECT_THAT(gts_test::read_file(dir / "ride_track.html"), HasSubstr(",\"analysis\":{\"summary\":{"));

    // --no-analysis leaves that key out of the page entirely.
    ASSERT_EQ(run_cli({"--no-png", "--no-gpx", "--no-analysis", "--html", "plain.html", "ride.csv"}, dir.path()).exit_code, 0);
    EXPECT_THAT(gts_test::read_file(dir / "plain.html"), testing::Not(HasSubstr("\"analysis\"")));
}

// A job failure prints the "오류 발생" status line before the prefixed message, and the HTML that
// would have been named one_track.html is not left behind.
TEST(CommandLine, ReportsJobFailuresWithExitCodeOne)
{
    gts_test::TempDir dir;
    dir.write("one.csv", "Lat,Lon,Speed\n1,2,3\n");
    Outcome r = run_cli({"one.csv"}, dir.path());
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_THAT(r.err, HasSubstr("오류 발생\ngps-track-speed: one.csv: 포인트가 너무 적습니다(최소 2개 필요)."));
    EXPECT_FALSE(std::filesystem::exists(dir / "one_track.html"));
}

// --help prints to stdout and names the analysis options; --version prints the program name with
// its version; both end with 0 and neither needs an input file.
TEST(CommandLine, HelpAndVersionSucceed)
{
    gts_test::TempDir dir;
    Outcome help = run_cli({"--help"}, dir.path());
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_THAT(help.out, HasSubstr("--threshold"));
    for (const char* option : {"--summary", "--summary-json", "--start-line", "--sectors", "--sector-line", "--no-analysis"})
        EXPECT_THAT(help.out, HasSubstr(option));
    Outcome version = run_cli({"--version"}, dir.path());
    EXPECT_EQ(version.exit_code, 0);
    EXPECT_THAT(version.out, HasSubstr("gps-track-speed 1.0.0"));
}

}  // namespace

#include "cli_runner.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

using testing::HasSubstr;

namespace {

using gts_test::Outcome;
using gts_test::run_cli;
using gts_test::TRACK_CSV;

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
    Outcome r = run_cli({"김민수/주행 기록/ride #1.csv"}, dir.path());
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "김민수/주행 기록/ride #1_track.html\n김민수/주행 기록/ride #1_track.png\n"
                     "김민수/주행 기록/ride #1_track.gpx\n");
    for (const char* name : {"ride #1_track.html", "ride #1_track.png", "ride #1_track.gpx"})
        EXPECT_TRUE(std::filesystem::exists(dir / "김민수/주행 기록" / name)) << name;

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
    // written as their changes (0 s, 1 s, 2 s give 0, 1000, 0), tenths of a metre.
    EXPECT_THAT(gts_test::read_file(dir / "ride_track.html"),
                HasSubstr("\"timeStart\":1714557600000,\"time\":[0,1000,0],\"ele\":[100,10,10],\"eleGaps\":[]}"));

    ASSERT_EQ(run_cli({"--no-png", "--no-gpx", "--no-chart", "--html", "plain.html", "ride.csv"}, dir.path()).exit_code, 0);
    const std::string plain = gts_test::read_file(dir / "plain.html");
    EXPECT_THAT(plain, HasSubstr("id=\"track-data\""));
    EXPECT_THAT(plain, testing::Not(HasSubstr("chart-data")));
}

struct BadUsage {
    std::vector<std::string> args;
    int exit_code;
    const char* message;
};

class CommandLineRefusal : public testing::TestWithParam<BadUsage> {};

TEST_P(CommandLineRefusal, PrintsTheMessageAndExitCode)
{
    gts_test::TempDir dir;
    dir.write("ride.csv", TRACK_CSV);
    Outcome r = run_cli(GetParam().args, dir.path());
    EXPECT_EQ(r.exit_code, GetParam().exit_code);
    EXPECT_THAT(r.err, HasSubstr(GetParam().message));
    EXPECT_FALSE(std::filesystem::exists(dir / "ride_track.html")) << "nothing is written";
}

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
    BadUsage{{"missing.csv"}, 1, "입력 파일을 찾을 수 없습니다: missing.csv"}));

TEST(CommandLine, ReportsJobFailuresWithExitCodeOne)
{
    gts_test::TempDir dir;
    dir.write("one.csv", "Lat,Lon,Speed\n1,2,3\n");
    Outcome r = run_cli({"one.csv"}, dir.path());
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_THAT(r.err, HasSubstr("오류 발생\ngps-track-speed: one.csv: 포인트가 너무 적습니다(최소 2개 필요)."));
    EXPECT_FALSE(std::filesystem::exists(dir / "one_track.html"));
}

TEST(CommandLine, HelpAndVersionSucceed)
{
    gts_test::TempDir dir;
    Outcome help = run_cli({"--help"}, dir.path());
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_THAT(help.out, HasSubstr("--threshold"));
    Outcome version = run_cli({"--version"}, dir.path());
    EXPECT_EQ(version.exit_code, 0);
    EXPECT_THAT(version.out, HasSubstr("gps-track-speed 1.0.0"));
}

}  // namespace

// The note beside the status line about where the speeds came from.
#include "generation_job.hpp"

#include <gtest/gtest.h>

namespace {

using gts_app::SpeedFacts;
using gts_app::speed_note_text;

// Speeds set aside for being beyond any vehicle's are counted on a line of their own,
// with or without the device reading, after whatever else the note says.
TEST(SpeedNote, CountsSpeedsBeyondAnyVehicle)
{
    SpeedFacts plain;
    plain.report.recorded_kmh = 10;
    plain.report.beyond_max_speed = 3;
    EXPECT_EQ(speed_note_text(plain, "--auto-speed"), "speed: 100,000 km/h를 넘는 속도 3개는 빈 값으로 처리했습니다.");

    SpeedFacts device = plain;
    device.auto_speed = true;
    device.report.recorded_kmh = 0;
    device.report.recorded_other = 7;
    device.report.other_unit = gps_track_speed::SpeedUnit::m_per_s;
    device.report.derived = 3;
    EXPECT_EQ(speed_note_text(device, "--auto-speed"),
              "speed: 기록된 m/s 값 사용 7점, 시간으로 계산 3점\n"
              "speed: 100,000 km/h를 넘는 속도 3개는 빈 값으로 처리했습니다.");

    plain.report.beyond_max_speed = 0;
    EXPECT_EQ(speed_note_text(plain, "--auto-speed"), "");
}

}  // namespace

namespace {

// What the device reading judged, and what it would judge with the switch off.
TEST(SpeedNote, SaysWhichUnitTheMotionNamedAndWhatTheSwitchWouldRead)
{
    using gps_track_speed::SpeedUnit;
    SpeedFacts judged;
    judged.auto_speed = true;
    judged.report.recorded_other = 0;
    judged.report.recorded_kmh = 5;
    judged.report.conventional_unit = SpeedUnit::m_per_s;
    judged.report.judged_unit = SpeedUnit::kmh;
    EXPECT_EQ(speed_note_text(judged, "--auto-speed"),
              "speed: 기록된 km/h 값 사용 (단위가 적히지 않은 속도를 m/s가 아니라 km/h로 읽음: 위치와 시간으로 계산한 속도와 비교함)");

    SpeedFacts plain;
    plain.report.recorded_kmh = 5;
    plain.report.auto_speed_unit = SpeedUnit::m_per_s;
    plain.auto_speed_would_help = true;
    EXPECT_EQ(speed_note_text(plain, "--auto-speed"),
              "speed: 속도 열을 km/h로 읽었습니다. 위치와 시간으로 계산한 속도와 비교하면 m/s 값입니다. "
              "--auto-speed 옵션을 켜면 m/s로 읽습니다.");
}

// Rows out of the range of latitudes and longitudes are counted on a line of their own.
TEST(SpeedNote, CountsRowsOutOfRange)
{
    SpeedFacts facts;
    facts.report.recorded_kmh = 5;
    facts.report.out_of_range = 2;
    EXPECT_EQ(speed_note_text(facts, "--auto-speed"), "위치가 범위를 벗어난 행 2개를 건너뜀");
    facts.report.beyond_max_speed = 1;
    EXPECT_EQ(speed_note_text(facts, "--auto-speed"),
              "speed: 100,000 km/h를 넘는 속도 1개는 빈 값으로 처리했습니다.\n위치가 범위를 벗어난 행 2개를 건너뜀");
}

}  // namespace

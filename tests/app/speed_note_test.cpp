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

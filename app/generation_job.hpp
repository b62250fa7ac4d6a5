// The steps of one generation job: read the track, write the map, then the PNG and
// the GPX where wanted. Shared by the window's background job and the command line.
#pragma once

#include "form_checks.hpp"

#include <functional>
#include <string_view>

namespace gts_app {

inline constexpr const char* STATUS_READING = "입력 파일을 읽는 중...";
inline constexpr const char* STATUS_MAP = "지도를 생성 중...";
inline constexpr const char* STATUS_PNG = "PNG 생성 중...";
inline constexpr const char* STATUS_GPX = "GPX 저장 중...";
inline constexpr const char* STATUS_DONE = "완료!";
inline constexpr const char* STATUS_FAILED = "오류 발생";

inline constexpr const char* GPX_TRACK_NAME = "KESTRAVO Track";

// Called with each status text as its step begins (and STATUS_DONE at the end).
using StatusReport = std::function<void(std::string_view status)>;

// Runs the steps in order; the first failure propagates as an exception and the
// later steps don't run (files of earlier steps stay). While it runs, the job holds
// its output paths: a second job in this process that names one of them is refused
// with gps_track_speed::Error rather than writing the same file at the same time.
void run_generation_job(const JobSettings& job, const StatusReport& report);

}  // namespace gts_app

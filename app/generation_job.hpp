// The steps of one generation job: read the track, write the map, then the PNG and
// the GPX where wanted. Shared by the window's background job and the command line.
#pragma once

#include "form_checks.hpp"

#include "gps_track_speed.hpp"

#include <functional>
#include <string>
#include <string_view>

namespace gts_app {

inline constexpr const char* STATUS_READING = "입력 파일을 읽는 중...";
inline constexpr const char* STATUS_MAP = "지도를 생성 중...";
inline constexpr const char* STATUS_PNG = "PNG 생성 중...";
inline constexpr const char* STATUS_GPX = "GPX 저장 중...";
inline constexpr const char* STATUS_DONE = "완료!";
inline constexpr const char* STATUS_FAILED = "오류 발생";
inline constexpr const char* STATUS_CANCELLED = "취소됨";

inline constexpr const char* GPX_TRACK_NAME = "KESTRAVO Track";

// Called with each status text as its step begins (and STATUS_DONE at the end, or
// STATUS_CANCELLED when the job was stopped).
using StatusReport = std::function<void(std::string_view status)>;

// Where the speeds of the read track came from, for a note beside the status line
// (the report of the read that was made), or, with auto_speed off, that reading the
// file as a device file would give the speeds that the plain reading missed.
struct SpeedFacts {
    bool auto_speed = false;
    gps_track_speed::LoadReport report;  // of a read that succeeded
    bool read_failed = false;            // the plain read failed ...
    bool auto_speed_would_help = false;  // ... or found no speed, and auto_speed reads speeds
};
using SpeedNote = std::function<void(const SpeedFacts& facts)>;

// Called once with the track's analysis (summary, laps, best runs) when the job made
// one, before the outputs are written.
using AnalysisNote = std::function<void(const gps_track_speed::TrackAnalysis& analysis)>;

// Called once with the Vmax a job with vmax_auto chose from the track, before the
// outputs are written.
using VmaxNote = std::function<void(double vmax_kmh)>;

// Told as each piece of the job's work begins and ends, on the thread that does it:
// "read", "analysis", "plot" (drawn and encoded, until its file's turn), "plot file",
// "map", "gpx text" (until its file's turn), "gpx file", "summary". For a benchmark
// that draws the job's timeline; the window and the command line leave it empty.
using StepMark = std::function<void(std::string_view step, bool begins)>;

// The words for it, as the window's status and the command line's stderr give them:
// "Vmax 자동: 320 km/h".
std::string vmax_auto_text(double vmax_kmh);

// Runs the steps in order; the first failure propagates as an exception and the
// later steps don't run (files of earlier steps stay). While it runs, the job holds
// its output paths: a second job in this process that names one of them is refused
// with gps_track_speed::Error rather than writing the same file at the same time.
// The note in words: which source gave the speeds ("speed: 기록된 m/s 값 사용",
// "speed: 시간으로 계산", with counts when several did), or, with the switch off, that
// the switch named `switch_name` would read the file; on a line of its own, how many
// recorded speeds beyond any vehicle's were read as empty. Empty when there's
// nothing to say.
std::string speed_note_text(const SpeedFacts& facts, std::string_view switch_name);

// `note` hears once where the speeds came from, before the map is written (or before
// the read's failure propagates, when auto_speed would have read the file).
// The analysis is made when the page shows it, a summary file is wanted or
// `analysed` listens; a start or sector line the track doesn't pass fails the job
// before any output is written. The summary file is written last.
// With vmax_auto the map and the plot take their Vmax from the track's speeds
// (gps_track_speed::auto_vmax_kmh), which `vmax_chosen` hears.
// Setting `cancel` stops the job at the engine's next check: it reports
// STATUS_CANCELLED (before releasing the track's memory, which can take a moment)
// and throws gps_track_speed::Cancelled. Outputs already written stay, the one under
// way and those after it are left as they were.
void run_generation_job(const JobSettings& job, const StatusReport& report, const SpeedNote& note = {},
                        const gps_track_speed::CancelFlag* cancel = nullptr, const AnalysisNote& analysed = {},
                        const VmaxNote& vmax_chosen = {}, const StepMark& mark = {});

}  // namespace gts_app

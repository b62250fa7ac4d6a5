// The checks on the form's texts, shared by the window and the command line so that
// both refuse the same texts with the same words.
#pragma once

#include "gps_track_speed.hpp"

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace gts_app {

// A refusal of the form; what() is the message shown to the user.
class FormError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The texts as typed.
struct FormTexts {
    std::string in_file, out_html, out_png, out_gpx;
    std::string vmax = "300", threshold = "0.90", weight = "5";
    bool auto_speed = false;  // read device files: other speed units, speeds from times
    bool vmax_auto = false;   // Vmax fitted to the track (the vmax text is then not read)
    // The analysis: a start/finish line "LAT,LON" (empty: found by itself), the number
    // of sectors, sector lines "LAT,LON", and the --summary-json file (empty: none).
    std::string start_line = {}, sectors = "3";
    std::vector<std::string> sector_lines = {};
    std::string out_summary_json = {};
};

// The values of one job. An empty out_png or out_gpx means that output isn't wanted.
struct JobSettings {
    std::string in_path, out_html, out_png, out_gpx;
    double vmax = 300.0;
    double thr = 0.9;
    int w = 5;
    bool auto_speed = false;
    bool vmax_auto = false;  // vmax is chosen from the track's speeds once it is read
    // How the map page opens; the window keeps the defaults, the command line sets them.
    int zoom_start = 18;
    bool fit_track = false;
    std::string unit = "km/h";  // the page's opening speed unit; the command line's --unit sets it
    bool chart = true;  // the map page's speed chart panel; the command line's --no-chart clears it
    bool analysis = true;  // the map page's analysis panel; the command line's --no-analysis clears it
    std::optional<gps_track_speed::LatLon> start_line = std::nullopt;
    int sectors = 3;
    std::vector<gps_track_speed::LatLon> sector_lines = {};
    std::string out_summary_json = {};  // empty: no summary file
};

inline constexpr const char* MSG_NO_INPUT = "입력 파일(CSV/GPX)을 선택하세요.";
inline constexpr const char* MSG_NO_HTML = "출력 HTML 경로를 지정하세요.";
inline constexpr const char* MSG_VMAX_NUMBER = "Vmax는 숫자여야 합니다. (예: 300)";
inline constexpr const char* MSG_VMAX_POSITIVE = "Vmax는 0보다 커야 합니다.";
inline constexpr const char* MSG_THRESHOLD_NUMBER = "Threshold는 숫자여야 합니다. (예: 0.90)";
inline constexpr const char* MSG_THRESHOLD_RANGE = "Threshold는 0~1 범위여야 합니다.";
inline constexpr const char* MSG_WEIGHT_INTEGER = "선 굵기는 정수(또는 정수로 변환 가능한 값)여야 합니다. (예: 5)";
inline constexpr const char* MSG_WEIGHT_POSITIVE = "선 굵기는 1 이상이어야 합니다.";
inline constexpr const char* MSG_START_LINE = "출발선은 위도,경도 형식이어야 합니다. (예: 34.7330756,126.4165630)";
inline constexpr const char* MSG_SECTOR_LINE = "구간선은 위도,경도 형식이어야 합니다. (예: 34.7330756,126.4165630)";
inline constexpr const char* MSG_SECTORS = "구간 수는 1~100 사이의 정수여야 합니다. (예: 3)";

// A place typed as "LAT,LON" in decimal degrees (blanks around each number allowed),
// or nullopt when it isn't one: two finite numbers, latitude within ±90 and
// longitude within ±180.
std::optional<gps_track_speed::LatLon> parse_place(std::string_view text);

// Checks the texts in a fixed order and returns the job's values, or throws
// FormError with the first problem found. Only the input must exist; the output
// paths are checked last, by check_output_paths (output_paths.hpp), so that no
// job can overwrite its own input or write one file twice.
JobSettings validate_form(const FormTexts& form);

// Strips white space at both ends.
std::string stripped(std::string_view text);

// The default output path for an input: the input without its extension + suffix
// (suffix such as "_track.html").
std::string default_output(std::string_view in_path, std::string_view suffix);

}  // namespace gts_app

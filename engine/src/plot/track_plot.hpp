// Internals of the PNG track plot that its tests look at.
#pragma once

namespace gps_track_speed::detail {

// The picture: 6.4 × 4.8 inches at 200 dots per inch.
inline constexpr double PLOT_DPI = 200.0;
inline constexpr int PLOT_WIDTH_PX = 1280;
inline constexpr int PLOT_HEIGHT_PX = 960;

inline constexpr const char* PLOT_TITLE = "KESTRAVO  Track 분석기";

// Fontconfig families tried in order; the first two carry Hangul, the rest are
// there so that the Latin texts still come out in a real font where neither is installed.
inline constexpr const char* PLOT_FONT_FAMILIES = "Noto Sans CJK KR,NanumGothic,DejaVu Sans,sans-serif";

}  // namespace gps_track_speed::detail

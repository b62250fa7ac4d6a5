// Internals of the PNG track plot that its tests look at.
#pragma once

#include <cstdint>

namespace gps_track_speed::detail {

// The picture: 6.4 × 4.8 inches at 200 dots per inch.
inline constexpr double PLOT_DPI = 200.0;
inline constexpr int PLOT_WIDTH_PX = 1280;
inline constexpr int PLOT_HEIGHT_PX = 960;

inline constexpr const char* PLOT_TITLE = "KESTRAVO  Track 분석기";

// Address space the plot needs beyond what the process holds, measured under
// `ulimit -v` (Debian 12, pango 1.50, threads sharing one heap): loading the fonts
// took up to 78 MiB, with the stacks of the threads pango starts for it, and
// drawing once they are loaded a few MiB more than the picture's 5 MiB and the
// painter's 16 bytes a pixel of the plot area (about 15 MiB of address space, of
// which only the tiles the track reaches take memory). GLib ends
// the process when it can't make such a thread or allocate, so below these the
// plot stops with std::bad_alloc before it starts.
inline constexpr std::uint64_t FONT_ADDRESS_SPACE_BYTES = 128ull << 20;
inline constexpr std::uint64_t PLOT_ADDRESS_SPACE_BYTES = 48ull << 20;

// Fontconfig families tried in order; the first two carry Hangul, the rest are
// there so that the Latin texts still come out in a real font where neither is installed.
inline constexpr const char* PLOT_FONT_FAMILIES = "Noto Sans CJK KR,NanumGothic,DejaVu Sans,sans-serif";

}  // namespace gps_track_speed::detail

// The track data of the speed map page, as the page's script reads it: compact
// JSON array bodies and texts the engine has already formatted.
#pragma once

#include "gps_track_speed.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gps_track_speed::detail {

struct TileSource {
    std::string url;
    std::string attribution;
    int max_zoom = 19;
};

struct MapPageData {
    std::size_t count = 0;           // n, the smallest of the three lengths
    std::string centre_lat, centre_lon;
    int zoom = 18;
    bool fit = false;                // the page opens with the whole track in view
    TileSource tiles;
    int weight = 5;
    std::size_t point_step = 1, label_step = 5;
    // The long per-point series are base64 of varints (append_varint), the others
    // comma-joined JSON array bodies.
    // Positions in 1e-7 degree units, each pair the difference to the previous
    // placed point; points listed in gaps have no usable position and no pair.
    // A track that crosses the 180° meridian has its longitudes unwrapped (each
    // step the short way round) and shifted by whole turns so that they lie around
    // the centre; every other track keeps its longitudes as given.
    std::string positions, gaps;
    std::vector<std::string> palette;          // "#RRGGBB" texts
    std::string line_colours, point_colours;   // palette indices per stretch / per point
    // Each point's speed texts (one and two decimals) as the speed in hundredths of
    // km/h, the difference to the point before, plus the points (differences of
    // indices) whose tenths round a hundredths ending in 5 away from zero. Points
    // whose texts aren't those plain decimals (nan, inf, -0.00, huge speeds) are
    // listed with their texts instead.
    std::string speeds, speeds_rounded_out;
    std::string odd_speed_points, odd_speed1, odd_speed2;  // indices; texts comma-joined
    std::string legend_vmax;
    std::string unit = "km/h";       // the speed unit the page opens with
    // Whether the track's times name their zone; nullopt for a track without times.
    std::optional<bool> times_zoned;
    // The legend bar's CSS background: blue, pure red at the cut's place on the bar,
    // black at its end, as the colour scale makes them.
    std::string legend_gradient;
    // The tick under the bar naming the red speed: the cut in km/h and its place on
    // the bar in percent; empty where red is at the bar's end or not on it at all.
    std::string legend_cut_kmh, legend_cut_percent;
    std::string legend_label_step;   // the label step as given, truncated, at least 1
};

// Builds everything the page shows from the track. Fails for fewer than two points
// and for a tile source it doesn't know; creates nothing.
MapPageData build_map_page_data(const std::vector<double>& lat, const std::vector<double>& lon,
                                const std::vector<double>& spd_kmh, const MapOptions& opt);

// Appends text as a JSON string literal that is also safe inside an HTML <script>
// element: quotes, backslashes and control characters escaped, and "<", ">", "&",
// U+2028 and U+2029 written as \u escapes so that no "</script" or comment can form.
void append_script_string(std::string& out, std::string_view text);

void append_base64(std::string& out, std::string_view bytes);

// Appends v as a varint: zigzag (0, -1, 1, -2 ... as 0, 1, 2, 3 ...), then seven
// bits a byte from the lowest, the high bit set on every byte but the last. Set
// aside and appended at once, inline: a million points append five of them each,
// most of one or two bytes.
inline void append_varint(std::string& bytes, std::int64_t v)
{
    char varint[10];
    std::size_t length = 0;
    auto u = static_cast<std::uint64_t>(v) << 1 ^ static_cast<std::uint64_t>(v >> 63);
    for (; u >= 0x80; u >>= 7) varint[length++] = static_cast<char>((u & 0x7F) | 0x80);
    varint[length++] = static_cast<char>(u);
    bytes.append(varint, length);
}

}  // namespace gps_track_speed::detail

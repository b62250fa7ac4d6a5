#include "track/speed_colour.hpp"

#include "gps_track_speed.hpp"

#include "text/ascii.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace gps_track_speed {

namespace {

// One colour channel from a product in [0, 255]: the nearest integer, ties to the
// even neighbour, independent of the FPU rounding mode; clamped so that no input can
// produce more than two hex digits. Asked twice a point by the map and the plot, so
// it rounds in integers rather than through floor and fmod.
int channel(double product)
{
    if (!(product > 0.0)) return 0;  // also NaN
    if (product >= 255.0) return 255;
    const int lower = static_cast<int>(product);
    const double frac = product - lower;
    if (frac > 0.5) return lower + 1;
    if (frac < 0.5) return lower;
    return lower + (lower & 1);
}

// "00" to "FF": a colour written per point costs three copies of two characters.
constexpr auto HEX_PAIRS = [] {
    std::array<std::array<char, 2>, 256> pairs{};
    for (std::size_t v = 0; v < 256; ++v) pairs[v] = {detail::HEX_UPPER[v >> 4], detail::HEX_UPPER[v & 15]};
    return pairs;
}();

}  // namespace

namespace detail {

SpeedScale speed_scale(double vmax, double threshold)
{
    // A vmax that isn't a positive finite number falls back to the default scale;
    // a threshold that isn't a number acts like 1 (pure red at vmax).
    if (!(vmax > 0.0) || !std::isfinite(vmax)) vmax = 300.0;
    double cut = vmax * threshold;
    if (std::isnan(cut) || cut <= 0.0) cut = vmax;
    return {vmax, cut};
}

std::uint32_t speed_rgb(double speed_kmh, const SpeedScale& scale)
{
    const double vmax = scale.vmax_kmh, cut = scale.cut_kmh;
    const double s = std::isnan(speed_kmh) ? 0.0 : std::max(0.0, std::min(speed_kmh, vmax));
    int red = 0, blue = 0;
    if (s <= cut) {
        const double t = s / cut;
        red = channel(255.0 * t);
        blue = channel(255.0 * (1.0 - t));
    } else {
        const double t2 = (s - cut) / (vmax - cut);
        red = channel(255.0 * (1.0 - t2));
    }
    return static_cast<std::uint32_t>(red) << 16 | static_cast<std::uint32_t>(blue);
}

void write_hex_colour(char* out, std::uint32_t rgb)
{
    out[0] = '#';
    for (int i = 0; i < 3; ++i) {
        const auto& pair = HEX_PAIRS[(rgb >> (16 - 8 * i)) & 0xFF];
        out[1 + 2 * i] = pair[0];
        out[2 + 2 * i] = pair[1];
    }
}

}  // namespace detail

std::string speed_to_hex(double speed_kmh, double vmax, double threshold)
{
    std::string hex(7, '#');
    detail::write_hex_colour(hex.data(), detail::speed_rgb(speed_kmh, detail::speed_scale(vmax, threshold)));
    return hex;
}

}  // namespace gps_track_speed

#include "track/speed_colour.hpp"

#include "gps_track_speed.hpp"

#include "text/ascii.hpp"

#include <algorithm>
#include <cmath>

namespace gps_track_speed {

namespace {

// Nearest integer, ties to the even neighbour, independent of the FPU rounding mode.
double round_half_even(double x)
{
    double lower = std::floor(x);
    double frac = x - lower;
    if (frac > 0.5) return lower + 1.0;
    if (frac < 0.5) return lower;
    return std::fmod(lower, 2.0) == 0.0 ? lower : lower + 1.0;
}

// One colour channel from a product in [0, 255]; clamped so that no input can
// produce more than two hex digits.
int channel(double product)
{
    double r = round_half_even(product);
    if (!(r >= 0.0)) return 0;
    return r > 255.0 ? 255 : static_cast<int>(r);
}

void put_hex(std::string& out, int value)
{
    out.push_back(detail::HEX_UPPER[value >> 4]);
    out.push_back(detail::HEX_UPPER[value & 15]);
}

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

}  // namespace detail

std::string speed_to_hex(double speed_kmh, double vmax_in, double threshold)
{
    const auto [vmax, cut] = detail::speed_scale(vmax_in, threshold);
    double s = std::isnan(speed_kmh) ? 0.0 : std::max(0.0, std::min(speed_kmh, vmax));

    std::string hex = "#";
    hex.reserve(7);
    if (s <= cut) {
        double t = s / cut;
        put_hex(hex, channel(255.0 * t));
        hex += "00";
        put_hex(hex, channel(255.0 * (1.0 - t)));
    } else {
        double t2 = (s - cut) / (vmax - cut);
        put_hex(hex, channel(255.0 * (1.0 - t2)));
        hex += "0000";
    }
    return hex;
}

}  // namespace gps_track_speed

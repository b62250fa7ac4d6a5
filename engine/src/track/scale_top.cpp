#include "track/scale_top.hpp"

#include "gps_track_speed.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace gps_track_speed {

namespace detail {

double round_value_above(double kmh)
{
    if (!(kmh > 0.0) || !std::isfinite(kmh)) return 0.0;
    const double step = std::pow(10.0, std::floor(std::log10(kmh)) - 1.0);
    double above = (std::floor(kmh / step) + 1.0) * step;
    // 0.3 / 0.1 and the like land a hair off a whole number of steps; the result is
    // read back as text, so it is rounded to the step's own digits.
    if (step >= 1.0) above = std::round(above);
    return above > kmh ? above : above + step;
}

}  // namespace detail

double auto_vmax_kmh(const std::vector<double>& spd_kmh)
{
    std::vector<double> speeds;
    speeds.reserve(spd_kmh.size());
    for (double v : spd_kmh)
        if (std::isfinite(v)) speeds.push_back(v);
    if (speeds.empty()) return AUTO_VMAX_FLOOR_KMH;
    // Nearest rank: the speed that 99.5 % of the points don't exceed, so that a few
    // spikes of a noisy fix don't set the scale.
    const auto rank = static_cast<std::size_t>(std::ceil(0.995 * static_cast<double>(speeds.size()))) - 1;
    std::nth_element(speeds.begin(), speeds.begin() + static_cast<std::ptrdiff_t>(rank), speeds.end());
    return std::max(AUTO_VMAX_FLOOR_KMH, detail::round_value_above(speeds[rank]));
}

}  // namespace gps_track_speed

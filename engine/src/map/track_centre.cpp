/*
 * Finds the map page's centre for a track, counting whole turns between consecutive placeable
 * points to unwrap longitudes across the 180° meridian.
 */
#include "map/track_centre.hpp"

#include <cmath>

namespace gps_track_speed::detail {

long long turns_between(double prev_lon, double lon)
{
    const double step = lon - prev_lon;
    // From 179 to -179 the step is -358, and -llround(-358 / 360) = 1 turn, giving 181, which is
    // 2° from 179.
    return std::fabs(step) > 180.0 ? -std::llround(step / 360.0) : 0;
}

TrackCentre track_centre(const std::vector<double>& lat, const std::vector<double>& lon, std::size_t n)
{
    double sum_lat = 0.0, sum_lon = 0.0, sum_unwrapped = 0.0, prev_lon = 0.0;
    long long turns = 0;
    bool crosses = false;
    std::size_t placed = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (!placeable(lat[i], lon[i])) continue;
        if (placed > 0) {
            long long t = turns_between(prev_lon, lon[i]);
            crosses = crosses || t != 0;
            turns += t;
        }
        sum_lat += lat[i];
        sum_lon += lon[i];
        sum_unwrapped += lon[i] + 360.0 * static_cast<double>(turns);
        prev_lon = lon[i];
        ++placed;
    }
    TrackCentre centre;
    if (placed == 0) return centre;
    const auto count = static_cast<double>(placed);
    centre.lat = sum_lat / count;
    if (!crosses) {
        centre.lon = sum_lon / count;
        return centre;
    }
    const double mean = sum_unwrapped / count;
    // For a track of 179 and -179, the unwrapped mean of 179 and 181 is 180. wraps = floor(360 /
    // 360) = 1, so the centre is -180 and first_turns is -1, which moves the first point to -181.
    const double wraps = std::floor((mean + 180.0) / 360.0);
    centre.lon = mean - 360.0 * wraps;
    centre.first_turns = -static_cast<long long>(wraps);
    return centre;
}

}  // namespace gps_track_speed::detail

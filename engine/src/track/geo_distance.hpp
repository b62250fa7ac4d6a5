// Distances between track points along the Earth's surface.
#pragma once

#include <algorithm>
#include <cmath>

namespace gps_track_speed::detail {

// The Earth's mean radius (IUGG); a sphere is within 0.5 % of the ellipsoid, which
// is far finer than a logger's position noise over one stretch.
inline constexpr double EARTH_MEAN_RADIUS_M = 6371008.8;

// Great-circle distance in metres between two positions in decimal degrees
// (haversine form, which stays accurate for the few metres between logged points).
inline double great_circle_m(double lat1_deg, double lon1_deg, double lat2_deg, double lon2_deg)
{
    constexpr double RAD_PER_DEG = 3.14159265358979323846 / 180.0;
    const double phi1 = lat1_deg * RAD_PER_DEG, phi2 = lat2_deg * RAD_PER_DEG;
    const double sin_dphi = std::sin((phi2 - phi1) / 2.0);
    const double sin_dlambda = std::sin((lon2_deg - lon1_deg) * RAD_PER_DEG / 2.0);
    const double h = sin_dphi * sin_dphi + std::cos(phi1) * std::cos(phi2) * sin_dlambda * sin_dlambda;
    return 2.0 * EARTH_MEAN_RADIUS_M * std::asin(std::sqrt(std::min(1.0, h)));
}

}  // namespace gps_track_speed::detail

// The geometry of track positions: which positions are usable at all, distances
// along the Earth's surface and longitude differences. The readers, the map, the
// plot and the speed derivation all take them from here.
#pragma once

#include <algorithm>
#include <cmath>

namespace gps_track_speed::detail {

// The Earth's mean radius (IUGG); a sphere is within 0.5 % of the ellipsoid, which
// is far finer than a logger's position noise over one stretch.
inline constexpr double EARTH_MEAN_RADIUS_M = 6371008.8;
inline constexpr double RAD_PER_DEG = 3.14159265358979323846 / 180.0;

// A position a fix can have: latitude within ±90°, longitude within ±180°. A row
// or point with another one is damaged (or in another form, such as NMEA degrees
// and minutes) and is left out like one with a missing value.
inline bool usable_position(double lat_deg, double lon_deg)
{
    return std::abs(lat_deg) <= 90.0 && std::abs(lon_deg) <= 180.0;
}

// Degrees east from lon1 to lon2, the short way round the antimeridian.
inline double lon_difference(double lon2_deg, double lon1_deg)
{
    double d = lon2_deg - lon1_deg;
    if (d > 180) d -= 360;
    else if (d < -180) d += 360;
    return d;
}

// Haversine with the cosines of both latitudes given, for callers that reuse each
// point's cosine for both of its stretches.
inline double haversine_m(double lat1_deg, double lon1_deg, double cos_lat1, double lat2_deg, double lon2_deg,
                          double cos_lat2)
{
    const double sin_dphi = std::sin((lat2_deg - lat1_deg) * RAD_PER_DEG / 2.0);
    const double sin_dlambda = std::sin((lon2_deg - lon1_deg) * RAD_PER_DEG / 2.0);
    const double h = sin_dphi * sin_dphi + cos_lat1 * cos_lat2 * sin_dlambda * sin_dlambda;
    return 2.0 * EARTH_MEAN_RADIUS_M * std::asin(std::sqrt(std::min(1.0, h)));
}

// Great-circle distance in metres between two positions in decimal degrees
// (haversine form, which stays accurate for the few metres between logged points).
inline double great_circle_m(double lat1_deg, double lon1_deg, double lat2_deg, double lon2_deg)
{
    return haversine_m(lat1_deg, lon1_deg, std::cos(lat1_deg * RAD_PER_DEG), lat2_deg, lon2_deg,
                       std::cos(lat2_deg * RAD_PER_DEG));
}

}  // namespace gps_track_speed::detail

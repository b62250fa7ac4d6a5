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

// Below this many radians the sine and arcsine of the haversine come from their
// Taylor series: the first left-out term is 1e-20 of the value, so the result is
// the library's to the last bit or two, and the steps between logged points (metres,
// thousandths of a radian at most) skip three calls into the maths library.
inline constexpr double SMALL_ANGLE_RAD = 1e-3;

inline double small_angle_sin(double x)
{
    if (std::fabs(x) >= SMALL_ANGLE_RAD) return std::sin(x);
    const double x2 = x * x;
    return x * (1.0 - x2 / 6.0 * (1.0 - x2 / 20.0 * (1.0 - x2 / 42.0)));
}

inline double small_angle_asin(double y)
{
    if (std::fabs(y) >= 2.0 * SMALL_ANGLE_RAD) return std::asin(y);
    const double y2 = y * y;
    return y * (1.0 + y2 * (1.0 / 6.0 + y2 * (3.0 / 40.0 + y2 * (5.0 / 112.0 + y2 * (35.0 / 1152.0)))));
}

// Haversine with the cosines of both latitudes given, for callers that reuse each
// point's cosine for both of its stretches.
inline double haversine_m(double lat1_deg, double lon1_deg, double cos_lat1, double lat2_deg, double lon2_deg,
                          double cos_lat2)
{
    const double sin_dphi = small_angle_sin((lat2_deg - lat1_deg) * RAD_PER_DEG / 2.0);
    const double sin_dlambda = small_angle_sin((lon2_deg - lon1_deg) * RAD_PER_DEG / 2.0);
    const double h = sin_dphi * sin_dphi + cos_lat1 * cos_lat2 * sin_dlambda * sin_dlambda;
    return 2.0 * EARTH_MEAN_RADIUS_M * small_angle_asin(std::sqrt(std::min(1.0, h)));
}

// Great-circle distance in metres between two positions in decimal degrees
// (haversine form, which stays accurate for the few metres between logged points).
inline double great_circle_m(double lat1_deg, double lon1_deg, double lat2_deg, double lon2_deg)
{
    return haversine_m(lat1_deg, lon1_deg, std::cos(lat1_deg * RAD_PER_DEG), lat2_deg, lon2_deg,
                       std::cos(lat2_deg * RAD_PER_DEG));
}

// A bound below great_circle_m from point 1 to point 2 that takes only point 2's
// cosine, for searches that test many points against one: a latitude's cosine
// changes no faster than the latitude, so cos(lat1) >= cos(lat2) - |lat2 - lat1| (in
// radians), and the haversine grows with it. Rounded down a little, so that it never
// lies above the exact value; for points a few kilometres apart and away from the
// poles it lies within a thousandth of it.
inline double great_circle_at_least_m(double lat1_deg, double lon1_deg, double lat2_deg, double lon2_deg,
                                      double cos_lat2)
{
    const double dphi = (lat2_deg - lat1_deg) * RAD_PER_DEG;
    const double sin_dphi = small_angle_sin(dphi / 2.0);
    const double sin_dlambda = small_angle_sin((lon2_deg - lon1_deg) * RAD_PER_DEG / 2.0);
    const double cos_lat1_low = std::max(0.0, cos_lat2 - std::fabs(dphi));
    const double h = sin_dphi * sin_dphi + cos_lat1_low * std::max(0.0, cos_lat2) * sin_dlambda * sin_dlambda;
    return 2.0 * EARTH_MEAN_RADIUS_M * small_angle_asin(std::sqrt(std::min(1.0, h))) * (1.0 - 1e-9);
}

}  // namespace gps_track_speed::detail

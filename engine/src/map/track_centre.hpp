// Where the map page centres a track, and how its longitudes run across the 180°
// meridian: a track that crosses it is unwrapped (each step between consecutive
// points taken the short way round) so that it stays one piece on the map.
#pragma once

#include <cmath>
#include <cstddef>
#include <vector>

namespace gps_track_speed::detail {

struct TrackCentre {
    double lat = 0.0, lon = 0.0;
    // Whole turns (360°) to add to the first placed point's longitude so that the
    // unwrapped track lies around lon; 0 for a track that doesn't cross.
    long long first_turns = 0;
};

// Beyond this magnitude a coordinate is no place on Earth.
inline constexpr double MAX_ABS_DEGREES = 1e6;

// Whether a position can be drawn at all: finite, and within a magnitude that is
// some place on Earth however written. Inline: the analysis asks it of every point
// on each of its walks.
inline bool placeable(double lat, double lon)
{
    return std::isfinite(lat) && std::isfinite(lon) && std::fabs(lat) <= MAX_ABS_DEGREES &&
           std::fabs(lon) <= MAX_ABS_DEGREES;
}

// Whole turns that bring lon within half a turn of prev_lon when the step between
// them is longer than half a turn (it crosses the meridian the short way); else 0.
long long turns_between(double prev_lon, double lon);

// The mean position of the placeable points among the first n. For a track that
// crosses the meridian the longitude is the mean of the unwrapped longitudes
// brought into [-180, 180); for any other track it is the arithmetic mean.
TrackCentre track_centre(const std::vector<double>& lat, const std::vector<double>& lon, std::size_t n);

}  // namespace gps_track_speed::detail

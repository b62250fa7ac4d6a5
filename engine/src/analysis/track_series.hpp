// What every analysis reads from a track, worked out once: the distance along it,
// its points on a flat local map in metres, and its times in seconds.
#pragma once

#include "io/huge_page_allocator.hpp"
#include "analysis/track_view.hpp"
#include "map/track_centre.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace gps_track_speed::detail {

struct TrackSeries {
    std::size_t count = 0;
    // Great-circle distance from the first point, as the speed chart measures it: a
    // point without a usable position adds nothing and keeps the distance before it.
    HugeVector<double> distance_m;
    // Each point on a plane tangent at the track's centre (east, north, metres), for
    // the points with a usable position (placed). Gates and proximity are worked out
    // here: within the few kilometres of a circuit the plane is exact to centimetres.
    // Worked out when asked from the track's own degrees: a few operations cost less
    // than two arrays of the track's length written and read back.
    const double* lat = nullptr;
    const double* lon = nullptr;
    double m_per_deg_x = 0.0, m_per_deg_y = 0.0;
    // Seconds after the first point's time, when every point's time reads. A time
    // that steps back (a logger's clock correction) is held at the one before, so
    // the series never decreases.
    std::optional<HugeVector<double>> time_s;
    std::int64_t time_start_ms = 0;
    double origin_lat = 0.0, origin_lon = 0.0;

    // Each point's time as read, ms since 1970 UTC, when every point's time reads.
    std::optional<std::vector<std::int64_t>> time_ms;

    bool placed(std::size_t i) const { return placeable(lat[i], lon[i]); }
    double x_m(std::size_t i) const { return lon_step(lon[i], origin_lon) * m_per_deg_x; }
    double y_m(std::size_t i) const { return (lat[i] - origin_lat) * m_per_deg_y; }

    // A longitude difference the short way round, in degrees.
    static double lon_step(double lon, double origin)
    {
        double d = lon - origin;
        if (d >= -180.0 && d < 180.0) return d;
        d = std::fmod(d, 360.0);
        if (d >= 180.0) d -= 360.0;
        if (d < -180.0) d += 360.0;
        return d;
    }
};

// With `two_threads`, the times are read on a thread of their own beside the distances.
TrackSeries build_track_series(const TrackView& track, const CancelFlag* cancel, bool two_threads = false);

struct PlanePoint {
    double x = 0.0, y = 0.0;
};

PlanePoint to_plane(const TrackSeries& s, LatLon p);
LatLon from_plane(const TrackSeries& s, PlanePoint p);

// The place on the track at a distance from its start, between the placed points on
// either side; the nearest end for distances beyond the track.
PlanePoint point_at_distance(const TrackSeries& s, double distance_m);

// The time at a distance from the start, between the points on either side. Needs times.
double time_at_distance(const TrackSeries& s, double distance_m);

// The same for distances asked in increasing order: `hint`, 0 at first, keeps the
// point reached, so that a walk along the whole track costs one pass over it.
double time_at_distance(const TrackSeries& s, double distance_m, std::size_t& hint);

// The track's direction at a distance from its start, as a unit vector: from the
// place `span_m` before it to the place `span_m` after it.
PlanePoint direction_at_distance(const TrackSeries& s, double distance_m, double span_m = 10.0);

// The point of the track's line between points `first` and `last` nearest to p, as
// the distance from the start at which it lies, and how far it is from p.
struct NearestPlace {
    double distance_m = 0.0;
    double off_m = 0.0;
};
std::optional<NearestPlace> nearest_place(const TrackSeries& s, PlanePoint p, std::size_t first, std::size_t last);

}  // namespace gps_track_speed::detail

/*
 * Works out once what every analysis of a track reads, then answers questions about places and
 * times along it. build_track_series sums great-circle distances between placeable points while
 * the times are read, on a second thread when asked, and joins the two at the end. The other
 * functions read only the finished series: point_at_distance and time_at_distance find the point
 * at or before a distance by binary search and interpolate linearly towards the next, and
 * nearest_place projects a plane point onto each step between placed points.
 */
#include "analysis/track_series.hpp"

#include "analysis/plane_length.hpp"
#include "analysis/work_beside.hpp"
#include "io/bulk_memory.hpp"
#include "io/cancel_check.hpp"
#include "map/track_centre.hpp"
#include "track/geo_distance.hpp"
#include "track/point_count.hpp"
#include "track/point_time.hpp"

#include <algorithm>
#include <cmath>
#include <future>
#include <limits>
#include <string>

namespace gps_track_speed::detail {

namespace {

// start_ms is the first point's time; time_s counts seconds from it and never decreases, while
// time_ms keeps every time as read.
struct SeriesTimes {
    std::int64_t start_ms = 0;
    HugeVector<double> time_s;
    std::vector<std::int64_t> time_ms;
};

// Times only when every point's time reads, as for the speed chart's time axis.
std::optional<SeriesTimes> read_times(const TextColumn& time_str, std::size_t count,
                                      const CancelFlag* cancel)
{
    // Fewer time strings than points, or no points at all, give no times rather than a partial
    // series.
    if (time_str.size() < count || count == 0) return std::nullopt;
    SeriesTimes out;
    // Filled as they are read: a fill with zeros first would pass over fresh memory twice.
    reserve_huge(out.time_ms, count);
    out.time_s.reserve(count);
    std::int64_t previous = 0;
    PointTimeReader times;
    for (std::size_t i = 0; i < count; ++i) {
        stop_if_cancelled_at(cancel, i);
        auto ms = times.read(time_str[i]);
        // One unreadable time drops the times of the whole track.
        if (!ms) return std::nullopt;
        out.time_ms.push_back(*ms);
        // previous holds the latest time so far, so times of 1000, 2000, 1500 and 3000 ms give 0,
        // 1, 1 and 2 seconds.
        if (i == 0) out.start_ms = previous = *ms;
        previous = std::max(previous, *ms);
        out.time_s.push_back(static_cast<double>(previous - out.start_ms) / 1000.0);
    }
    return out;
}

}  // namespace

TrackSeries build_track_series(const TrackView& track, const CancelFlag* cancel, bool two_threads)
{
    TrackSeries s;
    s.count = point_count(track.lat, track.lon, track.spd_kmh);
    // The times and the distances read different columns: the times are read beside.
    std::future<std::optional<SeriesTimes>> times;
    // The reader copies the count and borrows the track, which outlives the future; get() below
    // joins it after the distance loop, so both run at once.
    if (track.time_str)
        times = start_beside(two_threads, [&track, count = s.count, cancel] { return read_times(*track.time_str, count, cancel); });
    const TrackCentre centre = track_centre(track.lat, track.lon, s.count);
    s.origin_lat = centre.lat;
    s.origin_lon = centre.lon;
    s.lat = track.lat.data();
    s.lon = track.lon.data();
    s.m_per_deg_y = EARTH_MEAN_RADIUS_M * RAD_PER_DEG;
    // A degree of longitude shrinks with the cosine of the centre's latitude: at 60° it spans half
    // the metres of a degree of latitude.
    s.m_per_deg_x = s.m_per_deg_y * std::cos(centre.lat * RAD_PER_DEG);

    s.distance_m.reserve(s.count);
    double metres = 0.0;
    // last equal to count means no placed point yet, so the first placed point adds nothing.
    std::size_t last = s.count;
    double cos_last = 0.0;  // each point's cosine serves both of its stretches
    for (std::size_t i = 0; i < s.count; ++i) {
        stop_if_cancelled_at(cancel, i);
        const double lat = track.lat[i], lon = track.lon[i];
        if (placeable(lat, lon)) {
            const double cos_lat = std::cos(lat * RAD_PER_DEG);
            // The step runs from the last placed point, so any unplaced points between them are
            // passed over and their gap counts once.
            if (last < s.count) metres += haversine_m(track.lat[last], track.lon[last], cos_last, lat, lon, cos_lat);
            last = i;
            cos_last = cos_lat;
        }
        // Every point gets an entry, unplaced ones the total before them, so distance_m has count
        // entries and never decreases.
        s.distance_m.push_back(metres);
    }
    if (times.valid()) {
        // get() rethrows whatever the reader threw; times that did not all read leave both time
        // series empty.
        if (auto read = times.get()) {
            s.time_start_ms = read->start_ms;
            s.time_s = std::move(read->time_s);
            s.time_ms = std::move(read->time_ms);
        }
    }
    return s;
}

PlanePoint to_plane(const TrackSeries& s, LatLon p)
{
    return {TrackSeries::lon_step(p.lon, s.origin_lon) * s.m_per_deg_x, (p.lat - s.origin_lat) * s.m_per_deg_y};
}

LatLon from_plane(const TrackSeries& s, PlanePoint p)
{
    double lon = s.origin_lon + p.x / s.m_per_deg_x;
    // The origin plus an offset can pass the antimeridian, so the longitude is wrapped back into
    // [-180, 180).
    if (lon >= 180.0) lon -= 360.0;
    if (lon < -180.0) lon += 360.0;
    return {s.origin_lat + p.y / s.m_per_deg_y, lon};
}

namespace {

// The last point at or before `distance_m` (0 when none).
std::size_t point_before(const TrackSeries& s, double distance_m)
{
    auto it = std::upper_bound(s.distance_m.begin(), s.distance_m.end(), distance_m);
    // For distances 0, 5, 5, 12 and a query of 5, upper_bound stops at index 3, giving point 2,
    // the last of the equal run.
    return it == s.distance_m.begin() ? 0 : static_cast<std::size_t>(it - s.distance_m.begin()) - 1;
}

}  // namespace

PlanePoint point_at_distance(const TrackSeries& s, double distance_m)
{
    std::size_t a = point_before(s, distance_m);
    while (a > 0 && !s.placed(a)) --a;
    std::size_t b = a + 1;
    while (b < s.count && !s.placed(b)) ++b;
    // With no placed point at or before the distance, the first placed one after it stands in, or
    // the plane's origin when none is placed.
    if (!s.placed(a)) {
        if (b >= s.count) return {};
        return {s.x_m(b), s.y_m(b)};
    }
    if (b >= s.count || s.distance_m[b] <= s.distance_m[a]) return {s.x_m(a), s.y_m(a)};
    // For a at 100 m, b at 150 m and 120 m asked, u is 0.4.
    const double u = std::clamp((distance_m - s.distance_m[a]) / (s.distance_m[b] - s.distance_m[a]), 0.0, 1.0);
    return {s.x_m(a) + u * (s.x_m(b) - s.x_m(a)), s.y_m(a) + u * (s.y_m(b) - s.y_m(a))};
}

namespace {

// The time at a distance from the start, between point a (the last at or before it) and the next.
double time_after(const TrackSeries& s, std::size_t a, double distance_m)
{
    const auto& t = *s.time_s;
    // The last point, or a step that adds no distance, gives point a's own time.
    if (a + 1 >= s.count || s.distance_m[a + 1] <= s.distance_m[a]) return t[a];
    const double u = std::clamp((distance_m - s.distance_m[a]) / (s.distance_m[a + 1] - s.distance_m[a]), 0.0, 1.0);
    return t[a] + u * (t[a + 1] - t[a]);
}

}  // namespace

double time_at_distance(const TrackSeries& s, double distance_m)
{
    return time_after(s, point_before(s, distance_m), distance_m);
}

double time_at_distance(const TrackSeries& s, double distance_m, std::size_t& hint)
{
    while (hint + 1 < s.count && s.distance_m[hint + 1] <= distance_m) ++hint;
    return time_after(s, hint, distance_m);
}

PlanePoint direction_at_distance(const TrackSeries& s, double distance_m, double span_m)
{
    const PlanePoint a = point_at_distance(s, distance_m - span_m);
    const PlanePoint b = point_at_distance(s, distance_m + span_m);
    const double dx = b.x - a.x, dy = b.y - a.y, len = std::hypot(dx, dy);
    // Near the ends the two places clamp to the track's ends; when they coincide the direction
    // defaults to east.
    if (len == 0.0) return {1.0, 0.0};
    return {dx / len, dy / len};
}

std::optional<NearestPlace> nearest_place(const TrackSeries& s, PlanePoint p, std::size_t first, std::size_t last)
{
    std::optional<NearestPlace> best;
    // prev equal to count means no placed point yet in the range; the first placed one is measured
    // as a lone point.
    std::size_t prev = s.count;
    last = std::min(last, s.count - 1);
    for (std::size_t i = first; i <= last; ++i) {
        if (!s.placed(i)) continue;
        double u = 0.0;
        double ax = s.x_m(i), ay = s.y_m(i);
        double dx = 0.0, dy = 0.0;
        if (prev < s.count) {
            ax = s.x_m(prev);
            ay = s.y_m(prev);
            dx = s.x_m(i) - ax;
            dy = s.y_m(i) - ay;
            const double len2 = dx * dx + dy * dy;
            if (len2 > 0.0) u = std::clamp(((p.x - ax) * dx + (p.y - ay) * dy) / len2, 0.0, 1.0);
            else u = 1.0;
        }
        const double off = plane_length(ax + u * dx - p.x, ay + u * dy - p.y);
        // The strict comparison keeps the earliest of equally near places.
        if (!best || off < best->off_m) {
            const double d0 = prev < s.count ? s.distance_m[prev] : s.distance_m[i];
            best = NearestPlace{d0 + u * (s.distance_m[i] - d0), off};
        }
        prev = i;
    }
    return best;
}

}  // namespace gps_track_speed::detail

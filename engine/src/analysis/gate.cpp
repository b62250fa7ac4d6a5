/*
 * Places a timing gate on the track and finds each forward crossing of it, interpolating time and
 * distance between the placed points on either side of the line, so that a crossing within
 * MIN_PASS_GAP_M of the last one kept counts as the same pass.
 */
#include "analysis/gate.hpp"

#include <cmath>

namespace gps_track_speed::detail {

Gate gate_at_distance(const TrackSeries& s, double distance_m)
{
    return {point_at_distance(s, distance_m), direction_at_distance(s, distance_m)};
}

std::vector<Crossing> gate_crossings(const TrackSeries& s, const Gate& gate)
{
    const auto& t = *s.time_s;
    std::vector<Crossing> out;
    // a == s.count means no placed point seen yet; unplaced points are skipped, so a is the last
    // placed point, not always b - 1.
    std::size_t a = s.count;
    double along_a = 0.0, across_a = 0.0;
    for (std::size_t b = 0; b < s.count; ++b) {
        if (!s.placed(b)) continue;
        const double rx = s.x_m(b) - gate.centre.x, ry = s.y_m(b) - gate.centre.y;
        const double along_b = rx * gate.direction.x + ry * gate.direction.y;
        const double across_b = rx * gate.direction.y - ry * gate.direction.x;
        if (a < s.count && along_a < 0.0 && along_b >= 0.0) {
            // u is where the line falls between a and b: along -2 m then 6 m gives u = 0.25.
            const double u = -along_a / (along_b - along_a);
            const double across = across_a + u * (across_b - across_a);
            if (std::fabs(across) <= GATE_HALF_WIDTH_M) {
                Crossing c{t[a] + u * (t[b] - t[a]),
                           s.distance_m[a] + u * (s.distance_m[b] - s.distance_m[a]), a};
                if (out.empty() || c.distance_m - out.back().distance_m >= MIN_PASS_GAP_M) out.push_back(c);
            }
        }
        a = b;
        along_a = along_b;
        across_a = across_b;
    }
    return out;
}

}  // namespace gps_track_speed::detail

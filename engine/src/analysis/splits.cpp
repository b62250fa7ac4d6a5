#include "analysis/splits.hpp"

#include <algorithm>
#include <cmath>

namespace gps_track_speed::detail {

std::vector<Split> distance_splits(const TrackSeries& s, double length_m)
{
    std::vector<Split> out;
    if (!s.time_s || s.count < 2) return out;
    const auto& d = s.distance_m;
    const double total = d.back();
    const double whole = std::ceil(total / length_m);
    if (whole <= static_cast<double>(s.count)) out.reserve(static_cast<std::size_t>(whole));
    std::size_t first = 0, hint = 0;
    double time_from = time_at_distance(s, 0.0, hint);
    // Split ends are whole multiples of the length along the track: `ends` of them are
    // passed so far (a whole number, kept in a double so that no jump overflows it).
    double ends = 0.0;
    double from = 0.0;
    for (int number = 1; from < total; ++number) {
        ends += 1.0;
        double to = std::min(total, length_m * ends);
        while (hint + 1 < s.count && d[hint + 1] <= to) ++hint;
        if (hint + 1 < s.count && d[hint] < to && d[hint + 1] - d[hint] > LONG_STEP_SPLITS * length_m) {
            // Inside a long step: on to the first split end at or past its far end.
            ends = std::ceil(d[hint + 1] / length_m);
            if (length_m * ends < d[hint + 1]) ends += 1.0;
            to = std::min(total, length_m * ends);
        }
        // Each split begins where the one before ended.
        const double time_to = time_at_distance(s, to, hint);
        Split split;
        split.number = number;
        split.distance_m = to - from;
        split.time_s = time_to - time_from;
        time_from = time_to;
        from = to;
        if (split.time_s > 0.0) split.avg_speed_kmh = split.distance_m / split.time_s * 3.6;
        split.start_index = first;
        // The hint is now the last point at or before `to`, unless none lies in this split.
        const std::size_t last = std::max(first, hint);
        split.end_index = last;
        first = std::min(last + 1, s.count - 1);
        out.push_back(split);
    }
    return out;
}

}  // namespace gps_track_speed::detail

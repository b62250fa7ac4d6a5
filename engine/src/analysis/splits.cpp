#include "analysis/splits.hpp"

#include <algorithm>
#include <cmath>

namespace gps_track_speed::detail {

std::vector<Split> distance_splits(const TrackSeries& s, double length_m)
{
    std::vector<Split> out;
    if (!s.time_s || s.count < 2) return out;
    const double total = s.distance_m.back();
    const double whole = std::ceil(total / length_m);
    if (whole <= static_cast<double>(s.count)) out.reserve(static_cast<std::size_t>(whole));
    std::size_t first = 0, hint = 0;
    double time_from = time_at_distance(s, 0.0, hint);
    for (int number = 1;; ++number) {
        const double from = length_m * (number - 1);
        if (from >= total) break;
        const double to = std::min(total, length_m * number);
        // Each split begins where the one before ended.
        const double time_to = time_at_distance(s, to, hint);
        Split split;
        split.number = number;
        split.distance_m = to - from;
        split.time_s = time_to - time_from;
        time_from = time_to;
        if (split.time_s > 0.0) split.avg_speed_kmh = split.distance_m / split.time_s * 3.6;
        split.start_index = first;
        std::size_t last = first;
        while (last + 1 < s.count && s.distance_m[last + 1] <= to) ++last;
        split.end_index = last;
        first = std::min(last + 1, s.count - 1);
        out.push_back(split);
    }
    return out;
}

}  // namespace gps_track_speed::detail

// How many points the writers draw or write.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace gps_track_speed::detail {

// Writers don't rely on the readers' invariants: the point count is the
// shortest of the three sequences every point has.
inline std::size_t point_count(const std::vector<double>& lat, const std::vector<double>& lon,
                               const std::vector<double>& spd_kmh)
{
    return std::min({lat.size(), lon.size(), spd_kmh.size()});
}

}  // namespace gps_track_speed::detail

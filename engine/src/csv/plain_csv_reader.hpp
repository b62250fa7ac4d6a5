// The plain reading of a logger's table with its rows cut where a caller says, for
// tests that compare a reading in pieces with a reading in one.
#pragma once

#include "gps_track_speed.hpp"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace gps_track_speed::detail {

// read_csv without auto_speed, its rows cut into pieces at `cuts` (byte offsets,
// moved on to line starts as piece_starts does) and each piece after the first read
// on a thread of its own; no cuts read the rows in one piece.
LoadResult read_plain_csv_cut(std::string bytes, std::string_view where, bool full,
                              const std::vector<std::size_t>& cuts);

}  // namespace gps_track_speed::detail

// Splits of a track that doesn't go round: the time and average speed of each
// kilometre, its ends placed between the points on either side; the last split is
// what is left after the last whole kilometre.
#pragma once

#include "analysis/track_series.hpp"

namespace gps_track_speed::detail {

inline constexpr double SPLIT_LENGTH_M = 1000.0;

// Needs times; empty without them.
std::vector<Split> kilometre_splits(const TrackSeries& s);

}  // namespace gps_track_speed::detail

// Splits of a track that doesn't go round: the time and average speed of each
// kilometre (or mile), its ends placed between the points on either side; the last
// split is what is left after the last whole one.
//
// A step between two fixes longer than LONG_STEP_SPLITS splits is no stretch driven
// but a lost fix (a logger writing 0,0) or a jump between outings in one file: no
// split ends inside it, and the split under way when it begins runs on to the first
// split end past its far end. So a glitch makes one long split, not one per
// kilometre of the jump, and a track has at most about LONG_STEP_SPLITS splits per
// step. Splits are numbered in order.
#pragma once

#include "analysis/track_series.hpp"

namespace gps_track_speed::detail {

inline constexpr double SPLIT_LENGTH_M = 1000.0;
inline constexpr double MILE_SPLIT_LENGTH_M = 1609.344;  // the international statute mile
inline constexpr double LONG_STEP_SPLITS = 10.0;

// Needs times; empty without them.
std::vector<Split> distance_splits(const TrackSeries& s, double length_m);
inline std::vector<Split> kilometre_splits(const TrackSeries& s) { return distance_splits(s, SPLIT_LENGTH_M); }
inline std::vector<Split> mile_splits(const TrackSeries& s) { return distance_splits(s, MILE_SPLIT_LENGTH_M); }

}  // namespace gps_track_speed::detail

// The fastest runs as speedsurfing results are ranked, over the track's points
// (never between them: a run starts and ends on a logged point, without
// interpolation).
//
// - Over a time ("2 s", "10 s", "1 h"): from each point, the run to the first point at
//   least that long after it; a run more than half as long again (a gap in the log)
//   doesn't count. Its speed is the time-weighted mean of the recorded speeds of the
//   points after its first (the file's Doppler speeds) when the file records speeds,
//   otherwise its distance over its time.
// - "5x10 s": the mean of the five fastest 10 s runs that share no time, taken fastest
//   first.
// - Over a distance ("100 m", "500 m", "1 km", "1 NM" = 1852 m): from each point, the run
//   to the first point at least that far along the track; distance over time.
// - "alpha 500": a run of at most 500 m and at least 250 m along the track whose last
//   point is within 50 m of its first (a gybe and back), speed as for a time window.
//
// Each is O(n) but alpha 500, which skips the points that can't come within 50 m.
#pragma once

#include "analysis/track_series.hpp"

namespace gps_track_speed::detail {

inline constexpr double ALPHA_MAX_M = 500.0;
inline constexpr double ALPHA_MIN_M = 250.0;
inline constexpr double ALPHA_PROXIMITY_M = 50.0;
inline constexpr double RUN_MAX_STRETCH = 1.5;

// All results in a fixed order of names; without times, none has a speed.
std::vector<BestRun> best_runs(const TrackView& track, const TrackSeries& s, bool recorded_speeds,
                               const CancelFlag* cancel);

}  // namespace gps_track_speed::detail

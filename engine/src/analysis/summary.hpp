// Distance, duration, moving time, speeds, climb and logging rate of a track, and
// the per-point running totals that give the same figures for any stretch.
#pragma once

#include "analysis/track_series.hpp"

namespace gps_track_speed::detail {

// A step between two points counts as moving when its speed is at least this. Its
// speed is the mean of the speeds recorded at its two ends when the file records
// speeds and the step is short (a logger's Doppler speed says more about a moment
// than two noisy positions); otherwise its distance over its time, and the track must
// also get that fast in a straight line over the MOVING_WINDOW_S up to the step and
// over as long from it: position noise on the spot wanders to and fro but gets nowhere.
inline constexpr double MOVING_MIN_KMH = 1.0;
inline constexpr double RECORDED_STEP_MAX_S = 5.0;
inline constexpr double MOVING_WINDOW_S = 5.0;

// Ascent and descent count a climb only once it reaches this much from the last
// turning point, and from then on every new high (or low) until the track turns
// back by as much: GPS elevations wander by metres while standing still.
inline constexpr double CLIMB_THRESHOLD_M = 5.0;

// Fills the summary and the analysis' per-point series.
void summarise_track(const TrackView& track, const TrackSeries& s, bool recorded_speeds, TrackAnalysis& out);

// The rate of the track's usual (median) interval between points with distinct times,
// given in seconds that are whole milliseconds (as TrackSeries holds them).
std::optional<double> logging_rate_hz(const HugeVector<double>& time_s);

}  // namespace gps_track_speed::detail

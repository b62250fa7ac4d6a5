// Finding a start/finish line on a track that goes round: a circuit, a running
// track, runs repeated on a lake.
//
// The rule: the track is sampled every 10 m along its length where it runs on
// (not jittering on the spot). A place is passed again when the track comes back
// within 15 m of it heading within 45° of the same direction, at least 100 m of
// track after the pass before. The line lies on the loop passed most often (at
// least three times, so two laps; where the log begins and ends adds a pass to
// part of a round, so places passed once less count as the loop too), in the
// middle of its fastest straight, where drivers expect it. A straight is a run of
// places whose direction turns less than 15° over 60 m; the fastest is the one
// whose places are passed fastest on average, among those at least 50 m long when
// there are any. A loop without a straight (a circle) gets the line at its fastest
// place. The gate lies on the mean of the passes' positions there, across their
// mean direction.
#pragma once

#include "analysis/gate.hpp"

#include <optional>

namespace gps_track_speed::detail {

inline constexpr double LINE_SAMPLE_STEP_M = 10.0;
inline constexpr double PASS_RADIUS_M = 15.0;
inline constexpr double PASS_MAX_TURN_DEG = 45.0;
inline constexpr int MIN_PASSES = 3;
inline constexpr double STRAIGHT_MAX_TURN_DEG = 15.0;

// The gate of the line, or nothing for a track that doesn't come round. Needs times.
std::optional<Gate> find_start_line(const TrackSeries& s, const CancelFlag* cancel);

}  // namespace gps_track_speed::detail

// A timing gate: a short line across the track, crossed in one direction. Crossing
// times are interpolated between the two points on either side of the line, so a
// log at 5 Hz and the same drive at 25 Hz time a lap alike.
#pragma once

#include "analysis/track_series.hpp"

#include <vector>

namespace gps_track_speed::detail {

// Half the gate's length: wider than a circuit's track and a GPS fix's error, narrower
// than the gap to a parallel stretch (a pit lane runs 15-20 m beside the straight).
inline constexpr double GATE_HALF_WIDTH_M = 15.0;

// A crossing less than this far along the track after the last one is the same pass
// (a line crossed to and fro while standing on it, or position noise at slow speed).
inline constexpr double MIN_PASS_GAP_M = 100.0;

// A gate given by a place is refused when the track comes no nearer than this.
inline constexpr double GATE_MAX_OFF_M = 100.0;

struct Gate {
    PlanePoint centre;
    PlanePoint direction;  // unit vector of the direction of travel through the gate
};

struct Crossing {
    double time_s = 0.0;
    double distance_m = 0.0;
    std::size_t before = 0;  // the last point before the line
};

// The gate across the track at a distance from its start.
Gate gate_at_distance(const TrackSeries& s, double distance_m);

// Every forward crossing of the gate, in order. Needs times.
std::vector<Crossing> gate_crossings(const TrackSeries& s, const Gate& gate);

}  // namespace gps_track_speed::detail

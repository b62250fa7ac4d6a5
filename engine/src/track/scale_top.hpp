// Where a speed scale ends when it is made to fit a track: a round value just
// above a speed, for --vmax auto and for the top of the chart's speed axis.
#pragma once

namespace gps_track_speed::detail {

// The smallest number above kmh with two significant digits (318.5 gives 320,
// 42.6 gives 43, 100 gives 110): the next step of a tenth of kmh's leading power
// of ten, so that the headroom is at most a tenth and always some. 0 for a speed
// that isn't positive and finite.
double round_value_above(double kmh);

}  // namespace gps_track_speed::detail

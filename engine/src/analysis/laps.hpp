// Laps and sectors: a lap runs from one crossing of the start/finish gate to the
// next; the part before the first crossing is the out-lap, the part after the last
// the in-lap. Sectors split each lap at gates of their own.
#pragma once

#include "analysis/track_series.hpp"

namespace gps_track_speed::detail {

// Fills start_line, laps, best_lap and theoretical_best_s. Needs times; without them
// it leaves all of them empty. A start or sector line given in options that the
// track (the best lap, for sector lines) passes no nearer than GATE_MAX_OFF_M is
// refused with Error.
void time_laps(const TrackView& track, const TrackSeries& s, const AnalysisOptions& options, TrackAnalysis& out);

}  // namespace gps_track_speed::detail

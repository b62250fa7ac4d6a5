// The analysis as JSON: the document of --summary-json, and the same object with
// the per-point series for the map page's analysis panel.
#pragma once

#include "gps_track_speed.hpp"

#include <string>

namespace gps_track_speed::detail {

// Appends the analysis object. With point_series, also what gives the moving time
// and climb of any stretch: moving_runs, ascent_changes and descent_changes (null
// where the track can't give them), compact integer lists the page adds up.
void append_analysis_json(std::string& out, const TrackAnalysis& analysis, bool point_series);

// A time as ISO 8601 in UTC with milliseconds: 2024-05-01T10:00:12.340Z.
void append_utc_time(std::string& out, std::int64_t ms);

}  // namespace gps_track_speed::detail

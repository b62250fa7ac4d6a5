// The analysis as JSON: the document of --summary-json, and the same object with
// the per-point series for the map page's analysis panel.
#pragma once

#include "gps_track_speed.hpp"

#include <string>

namespace gps_track_speed::detail {

// Appends the analysis object. With point_series, also moving_ms, ascent_dm and
// descent_dm (null where the track can't give them), each a comma-joined list of
// integer step changes as the speed chart's series are written.
void append_analysis_json(std::string& out, const TrackAnalysis& analysis, bool point_series);

// A time as ISO 8601 in UTC with milliseconds: 2024-05-01T10:00:12.340Z.
void append_utc_time(std::string& out, std::int64_t ms);

}  // namespace gps_track_speed::detail

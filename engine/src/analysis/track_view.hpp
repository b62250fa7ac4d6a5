// The parts of a track the analysis reads, borrowed: the public TrackData and the
// map writer's loose sequences both lend themselves as one.
#pragma once

#include "gps_track_speed.hpp"

#include <string>
#include <vector>

namespace gps_track_speed::detail {

struct TrackView {
    const std::vector<double>& lat;
    const std::vector<double>& lon;
    const std::vector<double>& spd_kmh;
    const std::vector<double>* ele = nullptr;
    const std::vector<std::string>* time_str = nullptr;
};

TrackAnalysis analyse_track_view(const TrackView& track, const AnalysisOptions& options);

}  // namespace gps_track_speed::detail

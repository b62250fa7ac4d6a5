// The parts of a track the analysis reads, borrowed: the public TrackData and the
// map writer's loose sequences both lend themselves as one.
#pragma once

#include "gps_track_speed.hpp"

#include <cstddef>
#include <string>
#include <vector>

namespace gps_track_speed::detail {

struct TrackView {
    const std::vector<double>& lat;
    const std::vector<double>& lon;
    const std::vector<double>& spd_kmh;
    const std::vector<double>* ele = nullptr;
    const TextColumn* time_str = nullptr;
};

// A track this long is analysed on two threads (by_length): a thread's start, tens
// of microseconds, is then nothing beside the work it takes over.
inline constexpr std::size_t TWO_THREADS_MIN_POINTS = 50'000;

enum class AnalysisThreads { by_length, one, two };

TrackAnalysis analyse_track_view(const TrackView& track, const AnalysisOptions& options,
                                 AnalysisThreads threads = AnalysisThreads::by_length);

}  // namespace gps_track_speed::detail

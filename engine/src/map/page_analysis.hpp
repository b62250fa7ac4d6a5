// The map page's analysis panel data: the "analysis" key of the page's track data,
// holding the summary, laps, best runs and per-point series (analysis/analysis_json).
#pragma once

#include "gps_track_speed.hpp"
#include "io/file_io.hpp"

#include <cstdint>
#include <optional>
#include <vector>

namespace gps_track_speed::detail {

// The analysis the page shows: none when MapOptions::analysis is off, the caller's
// when it gave one, otherwise one made here from the track and the options.
class PageAnalysis {
public:
    PageAnalysis(const std::vector<double>& lat, const std::vector<double>& lon, const std::vector<double>& spd_kmh,
                 const MapOptions& opt);

    // Appends ,"analysis":{...} to the track data object, or nothing without an analysis.
    void write_key(AtomicOutputFile& file) const;

    // The point times the analysis read (TrackAnalysis::time_ms), for the speed chart;
    // the caller's analysis serves a page without the panel too. Null without an
    // analysis or times.
    const std::vector<std::int64_t>* time_ms() const;

private:
    std::optional<TrackAnalysis> own_;
    const TrackAnalysis* analysis_ = nullptr;
    const TrackAnalysis* caller_ = nullptr;
};

}  // namespace gps_track_speed::detail

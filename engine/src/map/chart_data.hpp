// The data of the map page's speed chart: per-point distance along the track and,
// when the track has them, time and elevation, as compact JSON. The speeds are the
// map's own (its two-decimal popup texts), not written twice.
#pragma once

#include "gps_track_speed.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace gps_track_speed::detail {

// Each series is a comma-joined list of integers: elevations as the
// difference to the previous entry (the first to zero); distances and times, which
// grow in steady steps, as the change in that step (the first step from zero).
// Small numbers keep the page small, and differences of rounded values add up
// without drift.
struct ChartData {
    std::size_t count = 0;
    double vmax_kmh = 300, cut_kmh = 270;  // the colour scale after its fallbacks
    double axis_max_kmh = 300;            // the legend's vmax, or the scale's when that is 0
    std::string distance_dm;              // great-circle distance from the start, decimetres (step changes)
    std::optional<std::string> time_ms;   // offsets from the first point's time, ms (step changes)
    std::int64_t time_start_ms = 0;       // the first point's time, ms since 1970 UTC
    std::optional<std::string> ele_dm, ele_gaps;  // tenths of the file's unit; points without one
};

// `time_ms`, when given, are opt.time_str already read (ms since 1970 UTC, one per
// point, as TrackAnalysis::time_ms): the chart takes them instead of reading the
// texts a second time.
ChartData build_chart_data(const std::vector<double>& lat, const std::vector<double>& lon,
                           const std::vector<double>& spd_kmh, const MapOptions& opt,
                           const std::vector<std::int64_t>* time_ms = nullptr);

void append_chart_json(std::string& out, const ChartData& d);

}  // namespace gps_track_speed::detail

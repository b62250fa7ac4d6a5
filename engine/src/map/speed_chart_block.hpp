// The speed chart panel's part of the map page: its styles and its data (uPlot and
// the panel's script go with the page's script). Pages written without the chart
// have none of it.
#pragma once

#include "gps_track_speed.hpp"
#include "io/file_io.hpp"

#include <cstdint>
#include <vector>

namespace gps_track_speed::detail {

// uPlot's stylesheet and the panel's, for the page's head.
void write_speed_chart_style(AtomicOutputFile& file);

// The panel's data, for the body before the page's script; `time_ms`, when given,
// are the point times already read from opt.time_str (build_chart_data).
void write_speed_chart_block(AtomicOutputFile& file, const std::vector<double>& lat, const std::vector<double>& lon,
                             const std::vector<double>& spd_kmh, const MapOptions& opt,
                             const std::vector<std::int64_t>* time_ms = nullptr);

}  // namespace gps_track_speed::detail

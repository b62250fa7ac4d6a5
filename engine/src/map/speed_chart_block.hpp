// The speed chart panel's part of the map page: uPlot, the panel's script and
// style, and its data. Pages written without the chart have none of it.
#pragma once

#include "gps_track_speed.hpp"
#include "io/file_io.hpp"

#include <vector>

namespace gps_track_speed::detail {

// uPlot's stylesheet and the panel's, for the page's head.
void write_speed_chart_style(AtomicOutputFile& file);

// The panel's data and scripts, for the body after the map's script.
void write_speed_chart_block(AtomicOutputFile& file, const std::vector<double>& lat, const std::vector<double>& lon,
                             const std::vector<double>& spd_kmh, const MapOptions& opt);

}  // namespace gps_track_speed::detail

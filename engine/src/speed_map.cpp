/*
 * Defines save_speed_map only as a stub: every call throws Error, whatever series, path or options
 * it gets.
 */
#include "gps_track_speed.hpp"

namespace gps_track_speed {
}  // namespace gps_track_speed

void gps_track_speed::save_speed_map(const std::vector<double>&, const std::vector<double>&,
                                     const std::vector<double>&, const std::filesystem::path&, const MapOptions&)
{
    throw Error("map writing is not built yet");
}

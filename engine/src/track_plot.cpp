/*
 * Defines maybe_save_png so that every call throws Error and writes nothing.
 */
#include "gps_track_speed.hpp"

namespace gps_track_speed {
}  // namespace gps_track_speed

void gps_track_speed::maybe_save_png(const std::vector<double>&, const std::vector<double>&,
                                     const std::vector<double>&, const std::filesystem::path&, double, double)
{
    throw Error("plot writing is not built yet");
}

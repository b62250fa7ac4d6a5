/*
 * Defines the save_gpx overload that takes times as strings; it ignores its arguments, writes no
 * file and throws Error on every call.
 */
#include "gps_track_speed.hpp"

namespace gps_track_speed {
}  // namespace gps_track_speed

void gps_track_speed::save_gpx(const std::vector<double>&, const std::vector<double>&, const std::vector<double>&,
                               const std::filesystem::path&, const std::optional<std::vector<double>>&,
                               const std::optional<std::vector<std::string>>&,
                               const std::optional<std::vector<std::int64_t>>&, std::string_view)
{
    throw Error("GPX writing is not built yet");
}

/*
 * load_gpx ignores its arguments and throws Error on every call.
 */
#include "gps_track_speed.hpp"

namespace gps_track_speed {
}  // namespace gps_track_speed

gps_track_speed::TrackData gps_track_speed::load_gpx(const std::filesystem::path&, bool)
{
    throw Error("GPX reading is not built yet");
}

#include "gps_track_speed.hpp"

#include <string>

namespace gps_track_speed {

TrackData load_track(const std::filesystem::path& in_path, bool return_full)
{
    // The extension decides, never the content: ".gpx" in any case reads GPX, all else CSV.
    std::string ext(path_extension(in_path.native()));
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return ext == ".gpx" ? load_gpx(in_path, return_full) : load_csv(in_path, return_full);
}

}  // namespace gps_track_speed

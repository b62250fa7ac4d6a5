#include "gps_track_speed.hpp"

#include "text/ascii.hpp"

#include <string>

namespace gps_track_speed {

std::string_view path_extension(std::string_view path)
{
#ifdef _WIN32
    std::size_t slash = path.find_last_of("/\\");
#else
    std::size_t slash = path.find_last_of('/');
#endif
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    std::size_t first_real = name.find_first_not_of('.');
    if (first_real == std::string_view::npos) return {};
    std::size_t dot = name.find_last_of('.');
    if (dot == std::string_view::npos || dot < first_real) return {};
    return name.substr(dot);
}

TrackData load_track(const std::filesystem::path& in_path, bool return_full)
{
    // The extension decides, never the content: ".gpx" in any case reads GPX, all else CSV.
    const std::string ext = detail::lower_ascii(path_extension(utf8_text(in_path)));
    return ext == ".gpx" ? load_gpx(in_path, return_full) : load_csv(in_path, return_full);
}

LoadResult load_track(const std::filesystem::path& in_path, const LoadOptions& options)
{
    const std::string ext = detail::lower_ascii(path_extension(utf8_text(in_path)));
    return ext == ".gpx" ? load_gpx(in_path, options) : load_csv(in_path, options);
}

}  // namespace gps_track_speed

/*
 * Chooses a track reader from the file name alone: path_extension takes the name's last extension,
 * format_of lowercases it and looks it up in FORMATS, and load_track and read_track hand the file
 * or bytes to that entry's loader or reader. A name ending in ".gpx" in any case reads as GPX;
 * every other name, with or without an extension, reads as CSV.
 */
#include "gps_track_speed.hpp"

#include "text/ascii.hpp"

#include <iterator>
#include <string>
#include <utility>

namespace gps_track_speed {

std::string_view path_extension(std::string_view path)
{
#ifdef _WIN32
    std::size_t slash = path.find_last_of("/\\");
#else
    std::size_t slash = path.find_last_of('/');
#endif
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    // A name of dots only, or whose one dot leads it, has no extension: ".bashrc" gives dot 0
    // below first_real 1, so "", while "a.b.GPX" gives ".GPX".
    std::size_t first_real = name.find_first_not_of('.');
    if (first_real == std::string_view::npos) return {};
    std::size_t dot = name.find_last_of('.');
    if (dot == std::string_view::npos || dot < first_real) return {};
    return name.substr(dot);
}

namespace {

// The formats, chosen by the file name's extension, never by the content: ".gpx"
// in any case reads GPX, everything else CSV (the last entry).
struct Format {
    std::string_view extension;
    LoadResult (*read)(std::string bytes, std::string_view where, const LoadOptions& options);
    LoadResult (*load)(const std::filesystem::path& in_path, const LoadOptions& options);
};

constexpr Format FORMATS[] = {
    {".gpx", read_gpx, load_gpx},
    {"", read_csv, load_csv},
};

const Format& format_of(std::string_view where)
{
    const std::string ext = detail::lower_ascii(path_extension(where));
    // The empty extension matches anything, so that entry must stay last.
    for (const Format& format : FORMATS)
        if (format.extension == ext || format.extension.empty()) return format;
    return FORMATS[std::size(FORMATS) - 1];
}

}  // namespace

TrackData load_track(const std::filesystem::path& in_path, bool return_full)
{
    return load_track(in_path, LoadOptions{.full = return_full}).track;
}

LoadResult load_track(const std::filesystem::path& in_path, const LoadOptions& options)
{
    return format_of(utf8_text(in_path)).load(in_path, options);
}

LoadResult read_track(std::string bytes, std::string_view where, const LoadOptions& options)
{
    return format_of(where).read(std::move(bytes), where, options);
}

}  // namespace gps_track_speed

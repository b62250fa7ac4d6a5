/*
 * Makes random dot-prefixed file names inside a given folder, and gives the folder a target path
 * lies in, or "." when it names none.
 */
#include "io/system_files.hpp"

#include <random>

namespace gps_track_speed::detail::sys {

std::filesystem::path temporary_name(const std::filesystem::path& dir)
{
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    static constexpr char hex[] = "0123456789abcdef";
    std::string name = ".gts-";
    // Eight hex digits, lowest four bits first, from the low 32 bits of one draw of this thread's
    // generator.
    for (auto bits = rng(), i = decltype(bits){0}; i < 8; ++i, bits >>= 4) name += hex[bits & 15];
    return dir / name;
}

std::filesystem::path folder_of(const std::filesystem::path& target)
{
    return target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
}

}  // namespace gps_track_speed::detail::sys

// Small helpers for tests that write fixtures into a fresh temporary folder.
#pragma once

#include "gps_track_speed.hpp"

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>

namespace gts_test {

class TempDir {
public:
    TempDir()
    {
        std::random_device seed;
        path_ = std::filesystem::temp_directory_path() / ("gts-test-" + std::to_string(seed()) + std::to_string(seed()));
        std::filesystem::create_directories(path_);
    }
    ~TempDir()
    {
        std::error_code ignored;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

    // Writes `content` byte for byte and returns the file's path.
    std::filesystem::path write(std::string_view name, std::string_view content) const
    {
        auto p = path_ / name;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary).write(content.data(), static_cast<std::streamsize>(content.size()));
        return p;
    }

private:
    std::filesystem::path path_;
};

// How many entries a folder holds: a failed write must leave no temporary file behind.
inline std::size_t files_in(const std::filesystem::path& dir)
{
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(dir), {}));
}

inline std::string read_file(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The message of the engine error that `action` throws, or "(no failure)".
template <class Action>
std::string failure_of(Action&& action)
{
    try {
        action();
    } catch (const gps_track_speed::Error& e) {
        return e.what();
    }
    return "(no failure)";
}

// Reads `text` as a file of its own with the CSV or the GPX reader.
inline gps_track_speed::TrackData read_csv_text(std::string_view text, bool full = true)
{
    TempDir dir;
    return gps_track_speed::load_csv(dir.write("track.csv", text), full);
}

inline gps_track_speed::TrackData read_gpx_text(std::string_view text, bool full = true)
{
    TempDir dir;
    return gps_track_speed::load_gpx(dir.write("track.gpx", text), full);
}

inline std::string csv_failure_of(std::string_view text)
{
    return failure_of([&] { read_csv_text(text); });
}

inline std::string gpx_failure_of(std::string_view text)
{
    return failure_of([&] { read_gpx_text(text); });
}

}  // namespace gts_test

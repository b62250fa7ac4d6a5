// How close speeds derived from times and positions come to what devices record.
// Each device file that records speed and time is read twice with auto_speed: as
// it is, and with its recorded speeds taken out (a copy whose speed column or
// speed elements are renamed), so that the second read derives every speed.
#include "gps_track_speed.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace gts = gps_track_speed;

struct DeviceFile {
    const char* name;
    const char* recorded;  // what records the speed: an XML element name, or a CSV header text
};

// The files of tests/data/devices that record both speed and time.
constexpr DeviceFile FILES[] = {
    {"nmea-logger.gpx", "speed"},
    {"garmin-edge-800-output.gpx", "speed"},
    {"wahoo-element-bolt.gpx", "speed"},
    {"mtk_logger_m241_multiple_tracks.gpx", "speed"},
    {"waterspeed-app-gpxdata.gpx", "speed"},
    {"cruiser-speed-child.gpx", "speed"},
    {"columbus-v990.csv", "SPEED"},
    {"garmin-g1000.csv", "GndSpd"},
    {"mtk_logger_m241.csv", "SPEED"},
    {"bike_unicsv.csv", "Speed"},
};

std::string read_text(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The file's text with its recorded speeds out of the readers' sight.
std::string without_speeds(const std::string& text, const DeviceFile& file, bool gpx)
{
    if (gpx) {
        const std::regex element("<(/?)([A-Za-z0-9_]+:)?" + std::string(file.recorded) + ">");
        return std::regex_replace(text, element, "<$1$2recorded_but_hidden>");
    }
    std::string out = text;
    const std::size_t header = out.find(file.recorded);
    out.replace(header, std::string(file.recorded).size(), "hidden");
    return out;
}

}  // namespace

int main(int argc, char** argv)
{
    const fs::path dir = argc > 1 ? fs::path(argv[1]) : fs::path(GTS_DEVICES_DIR);
    const fs::path tmp = fs::temp_directory_path() / "gts-derived-speed-accuracy";
    fs::create_directories(tmp);
    std::printf("%-38s %7s %9s %12s %10s\n", "file", "points", "derived", "median |err|", "mean |err|");
    for (const DeviceFile& file : FILES) {
        const fs::path in = dir / file.name;
        const bool gpx = in.extension() == ".gpx";
        const fs::path stripped = tmp / file.name;
        std::ofstream(stripped, std::ios::binary) << without_speeds(read_text(in), file, gpx);

        const auto recorded = gts::load_track(in, {.full = false, .auto_speed = true});
        const auto derived = gts::load_track(stripped, {.full = false, .auto_speed = true});
        const std::size_t n = std::min(recorded.track.spd_kmh.size(), derived.track.spd_kmh.size());
        std::vector<double> errors;
        for (std::size_t i = 0; i < n; ++i)
            errors.push_back(std::abs(recorded.track.spd_kmh[i] - derived.track.spd_kmh[i]));
        std::sort(errors.begin(), errors.end());
        double sum = 0;
        for (double e : errors) sum += e;
        const double median = errors.empty() ? 0 : errors[errors.size() / 2];
        const double mean = errors.empty() ? 0 : sum / static_cast<double>(errors.size());
        std::printf("%-38s %7zu %9zu %9.2f km/h %7.2f km/h\n", file.name, n, derived.report.derived, median, mean);
    }
    fs::remove_all(tmp);
    return 0;
}

// Reading speed and peak memory of the CSV reader on a generated 1,000,000-row,
// 7-column logger table (about 70 MB), after the time and memory that a header of
// millions of empty names costs before it is refused.
#include "bench_support.hpp"
#include "gps_track_speed.hpp"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <algorithm>
#include <vector>

namespace {

void write_table(const std::filesystem::path& path, long rows)
{
    std::FILE* f = std::fopen(path.c_str(), "w");
    std::fputs("Time,Latitude,Longitude,Altitude,Speed(km/h),RTK,Satellites\n", f);
    char line[160];
    for (long i = 0; i < rows; ++i) {
        const long s = i / 4;
        const int n = std::snprintf(line, sizeof line, "2024-05-01 %02ld:%02ld:%02ld.%02ld,%.8f,%.8f,%.2f,%.2f,4,%ld\n",
                                    10 + s / 3600 % 14, s / 60 % 60, s % 60, (i % 4) * 25, 37.5 + i * 1e-6,
                                    127.0 + i * 1.3e-6, 30.0 + (i % 500) * 0.1, (i % 3100) * 0.1, 8 + i % 12);
        std::fwrite(line, 1, static_cast<std::size_t>(n), f);
    }
    std::fclose(f);
}

// A file that is no track table: one header line of `names` empty names.
void refuse_wide_header(long names)
{
    const auto path = std::filesystem::temp_directory_path() / "gts-bench-wide.csv";
    {
        std::FILE* f = std::fopen(path.c_str(), "w");
        const std::string commas(static_cast<std::size_t>(names - 1), ',');
        std::fwrite(commas.data(), 1, commas.size(), f);
        std::fputs("\n1,2,3\n", f);
        std::fclose(f);
    }
    const auto start = std::chrono::steady_clock::now();
    try {
        gps_track_speed::load_csv(path, true);
    } catch (const gps_track_speed::Error&) {
    }
    std::printf("header of %ld empty names (%.0f MB) refused in %.3f s, peak RSS so far %.0f MB\n", names,
                static_cast<double>(names) / 1e6, gts_bench::seconds_since(start), gts_bench::peak_rss_mb());
    std::filesystem::remove(path);
}

}  // namespace

int main(int argc, char** argv)
{
    const long rows = argc > 1 ? std::stol(argv[1]) : 1'000'000;
    refuse_wide_header(5'000'000);
    refuse_wide_header(50'000'000);
    const auto path = std::filesystem::temp_directory_path() / "gts-bench-track.csv";
    write_table(path, rows);
    const double mb = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
    const double rss_before = gts_bench::peak_rss_mb();

    std::vector<double> times;
    std::size_t points = 0;
    for (int run = 0; run < 5; ++run) {
        const auto start = std::chrono::steady_clock::now();
        const auto track = gps_track_speed::load_csv(path, true);
        times.push_back(gts_bench::seconds_since(start));
        points = track.lat.size();
    }
    std::sort(times.begin(), times.end());
    const double best = times.front(), median = times[times.size() / 2];
    const double peak = gts_bench::peak_rss_mb();
    std::printf("load_csv(full) %ld rows, %.1f MB: median of 5 %.3f s (best %.3f s), %.0f rows/s, %.0f MB/s\n", rows,
                mb, median, best, static_cast<double>(points) / median, mb / median);
    std::printf("peak RSS %.0f MB (%.2f x file size; before reading %.0f MB)\n", peak, peak / mb, rss_before);

    // The auto_speed switch: the same table, and the table without its speed column,
    // whose speeds are then derived from the times.
    const auto median_seconds = [](const std::filesystem::path& p, const gps_track_speed::LoadOptions& options) {
        std::vector<double> runs;
        for (int run = 0; run < 5; ++run) {
            const auto start = std::chrono::steady_clock::now();
            (void)gps_track_speed::load_csv(p, options);
            runs.push_back(gts_bench::seconds_since(start));
        }
        std::sort(runs.begin(), runs.end());
        return runs[runs.size() / 2];
    };
    const double with_switch = median_seconds(path, {.full = true, .auto_speed = true});
    std::printf("load_csv with auto_speed: %.3f s against %.3f s without, %+.0f %% (target at most +30 %%)\n",
                with_switch, median, (with_switch / median - 1) * 100);
    const auto no_speed = std::filesystem::temp_directory_path() / "gts-bench-track-no-speed.csv";
    {
        std::ifstream in(path, std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        text.replace(text.find("Speed(km/h)"), 11, "Unused");
        std::ofstream(no_speed, std::ios::binary) << text;
    }
    const double derived = median_seconds(no_speed, {.full = true, .auto_speed = true});
    std::printf("load_csv with auto_speed, speeds derived from times (no speed column): %.3f s, %+.0f %% against "
                "the plain reading with one (target at most +30 %%)\n",
                derived, (derived / median - 1) * 100);
    std::filesystem::remove(no_speed);
    if (!std::getenv("GTS_KEEP")) std::filesystem::remove(path);
    return 0;
}

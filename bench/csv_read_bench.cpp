// Reading speed and peak memory of the CSV reader on a generated 1,000,000-row,
// 7-column logger table (about 70 MB), after the time and memory that a header of
// millions of empty names costs before it is refused.
#include "bench_support.hpp"
#include "gps_track_speed.hpp"

#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <algorithm>
#include <utility>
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
void refuse_wide_header(long names, bool auto_speed)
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
        (void)gps_track_speed::load_csv(path, {.full = true, .auto_speed = auto_speed});
    } catch (const gps_track_speed::Error&) {
    }
    std::printf("header of %ld empty names (%.0f MB)%s refused in %.3f s, peak RSS so far %.0f MB\n", names,
                static_cast<double>(names) / 1e6, auto_speed ? " with auto_speed" : "", gts_bench::seconds_since(start),
                gts_bench::peak_rss_mb());
    std::filesystem::remove(path);
}

}  // namespace

int main(int argc, char** argv)
{
    const long rows = argc > 1 ? std::stol(argv[1]) : 1'000'000;
    // --plain: only the plain reading's figures, for side-by-side runs of two builds.
    const bool plain_only = argc > 2 && std::string(argv[2]) == "--plain";
    for (bool auto_speed : {false, true}) {
        if (plain_only) break;
        refuse_wide_header(5'000'000, auto_speed);
        refuse_wide_header(50'000'000, auto_speed);
    }
    const auto path = std::filesystem::temp_directory_path() / "gts-bench-track.csv";
    write_table(path, rows);
    const double mb = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
    const double rss_before = gts_bench::peak_rss_mb();

    // CPU time beside the wall time: on a machine shared with other work the wall
    // time measures the others as much as the reader.
    const auto cpu_now = [] {
        timespec t{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
    };
    std::vector<double> times, cpu_times;
    std::size_t points = 0;
    for (int run = 0; run < 5; ++run) {
        const auto start = std::chrono::steady_clock::now();
        const double cpu_start = cpu_now();
        const auto track = gps_track_speed::load_csv(path, true);
        times.push_back(gts_bench::seconds_since(start));
        cpu_times.push_back(cpu_now() - cpu_start);
        points = track.lat.size();
    }
    std::sort(times.begin(), times.end());
    std::sort(cpu_times.begin(), cpu_times.end());
    const double best = times.front(), median = times[times.size() / 2];
    const double peak = gts_bench::peak_rss_mb();
    // The reader cuts a table without quotes into one piece per processor, at most four.
    const unsigned threads = std::min(std::max(std::thread::hardware_concurrency(), 1u), 4u);
    std::printf("load_csv(full) %ld rows, %.1f MB: median of 5 %.3f s (best %.3f s), %.0f rows/s, %.0f MB/s "
                "(%u thread%s)\n",
                rows, mb, median, best, static_cast<double>(points) / median, mb / median, threads,
                threads == 1 ? "" : "s");
    std::printf("  CPU time: median %.3f s (best %.3f s), %.0f MB/s of CPU\n", cpu_times[cpu_times.size() / 2],
                cpu_times.front(), mb / cpu_times[cpu_times.size() / 2]);
    std::printf("peak RSS %.0f MB (%.2f x file size; before reading %.0f MB)\n", peak, peak / mb, rss_before);
    if (plain_only) {
        if (!std::getenv("GTS_KEEP")) std::filesystem::remove(path);
        return 0;
    }

    // The auto_speed switch on the same table; on the table with its speed column
    // renamed "Speed", which states no unit, so that the unit is judged against
    // speeds derived from the times; and renamed "Unused", so that every speed is
    // derived. On a shared machine only runs taken side by side compare: each round
    // reads every variant once, and each variant's median is over the rounds.
    const auto renamed = [&](const char* name) {
        const auto copy = std::filesystem::temp_directory_path() / (std::string("gts-bench-track-") + name + ".csv");
        std::ifstream in(path, std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        text.replace(text.find("Speed(km/h)"), 11, name);
        std::ofstream(copy, std::ios::binary) << text;
        return copy;
    };
    const auto bare = renamed("Speed"), no_speed = renamed("Unused");
    const gps_track_speed::LoadOptions plain{.full = true}, with_switch{.full = true, .auto_speed = true};
    const std::pair<std::filesystem::path, gps_track_speed::LoadOptions> variants[] = {
        {path, plain}, {path, with_switch}, {bare, with_switch}, {no_speed, with_switch}};
    std::vector<double> runs[std::size(variants)];
    for (int round = 0; round < 7; ++round)
        for (std::size_t v = 0; v < std::size(variants); ++v) {
            const auto start = std::chrono::steady_clock::now();
            (void)gps_track_speed::load_csv(variants[v].first, variants[v].second);
            runs[v].push_back(gts_bench::seconds_since(start));
        }
    double medians[std::size(variants)];
    for (std::size_t v = 0; v < std::size(variants); ++v) {
        std::sort(runs[v].begin(), runs[v].end());
        medians[v] = runs[v][runs[v].size() / 2];
    }
    const auto percent = [&](std::size_t v) { return (medians[v] / medians[0] - 1) * 100; };
    std::printf("side by side, medians of 7 rounds: without the switch %.3f s\n", medians[0]);
    std::printf("  with auto_speed: %.3f s, %+.0f %% (target at most +30 %%)\n", medians[1], percent(1));
    std::printf("  with auto_speed, bare Speed column judged against derived speeds: %.3f s, %+.0f %% (target at "
                "most +30 %%)\n",
                medians[2], percent(2));
    std::printf("  with auto_speed, every speed derived from the times (no speed column): %.3f s, %+.0f %%\n",
                medians[3], percent(3));
    std::filesystem::remove(bare);
    std::filesystem::remove(no_speed);
    if (!std::getenv("GTS_KEEP")) std::filesystem::remove(path);
    return 0;
}

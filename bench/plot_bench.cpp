// Times maybe_save_png on synthetic circuit tracks and prints the figures.
// plot_bench [OUT_DIR]   (pictures go to a temporary folder unless OUT_DIR is given)
#include "bench_support.hpp"
#include "gps_track_speed.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace {

using gps_track_speed::TrackData;

// Every stretch a different colour from its neighbours: no two may be joined.
TrackData alternating(std::size_t points)
{
    TrackData t = gts_bench::circuit_track(points);
    for (std::size_t i = 0; i < points; ++i) t.spd_kmh[i] = (i / 2) % 2 ? 0.0 : 300.0;
    return t;
}

struct Timing {
    double wall = 1e9, cpu = 1e9;
};

// Wall time, and the CPU time of this process, which other work on a busy machine inflates less.
Timing time_plot(const TrackData& t, const std::filesystem::path& out)
{
    const auto start = std::chrono::steady_clock::now();
    const std::clock_t cpu_start = std::clock();
    gps_track_speed::maybe_save_png(t.lat, t.lon, t.spd_kmh, out);
    return {gts_bench::seconds_since(start), static_cast<double>(std::clock() - cpu_start) / CLOCKS_PER_SEC};
}

Timing best_of(int runs, const TrackData& t, const std::filesystem::path& out)
{
    Timing best;
    for (int i = 0; i < runs; ++i) {
        const Timing one = time_plot(t, out);
        best = {std::min(best.wall, one.wall), std::min(best.cpu, one.cpu)};
    }
    return best;
}

void report(const char* what, const Timing& t, const char* note)
{
    std::printf("%-44s %.3f s wall, %.3f s CPU   %s\n", what, t.wall, t.cpu, note);
}

}  // namespace

int main(int argc, char** argv)
{
    const bool keep = argc > 1;
    const std::filesystem::path dir =
        keep ? std::filesystem::path(argv[1]) : std::filesystem::temp_directory_path() / "gts_plot_bench";
    std::filesystem::create_directories(dir);

    const TrackData small = gts_bench::circuit_track(10'000), large = gts_bench::circuit_track(1'000'000), worst = alternating(1'000'000);

    // The first call in a process also loads the fonts.
    report("first call, 10,000 points (fonts loaded):", time_plot(small, dir / "plot_10k.png"), "");
    report("10,000-point circuit (best of 5):", best_of(5, small, dir / "plot_10k.png"), "(target < 0.3 s)");
    report("1,000,000-point circuit (best of 3):", best_of(3, large, dir / "plot_1m.png"), "(target < 1.5 s)");
    report("1,000,000 points, new colour every stretch:", best_of(3, worst, dir / "plot_1m_alternating.png"), "");
    std::printf("%-44s %.0f KB\n", "PNG size, 1,000,000-point circuit:",
                static_cast<double>(std::filesystem::file_size(dir / "plot_1m.png")) / 1024.0);
    std::printf("%-44s %.0f MB\n", "peak memory:", gts_bench::peak_rss_mb());
    if (!keep) std::filesystem::remove_all(dir);
}

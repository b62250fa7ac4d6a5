// Times analyse_track (summary, laps and sectors, splits, best runs) on 1,000,000-point
// tracks with times and prints the figures: the first analysis of the process, whose
// arrays take fresh pages (as a command-line job's does), and the best of the next
// four, of which the third and later reuse the regions the ones before released (as
// the window's jobs do from its third on). `analysis_bench circuit` (or drive, untimed) times that track alone, so that
// its first analysis is the process's first.
#include "bench_support.hpp"
#include "gps_track_speed.hpp"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>

namespace {

using gps_track_speed::TrackData;

// Times every 250 ms from 2024-05-01 10:00:00 UTC, as a logger writes them.
void add_times(TrackData& t)
{
    using namespace std::chrono;
    const sys_days day0 = year{2024} / May / 1;
    t.time_str.emplace();
    t.time_str->reserve(t.lat.size(), t.lat.size() * 24);
    char text[40];
    for (std::size_t i = 0; i < t.lat.size(); ++i) {
        const long long ms = 36'000'000LL + static_cast<long long>(i) * 250;
        const year_month_day date{day0 + days(ms / 86'400'000)};
        const long long in_day = ms % 86'400'000;
        std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02lld:%02lld:%02lld.%03lldZ", static_cast<int>(date.year()),
                      static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), in_day / 3'600'000,
                      in_day / 60'000 % 60, in_day / 1000 % 60, in_day % 1000);
        t.time_str->push_back(text);
    }
}

struct Timing {
    double wall = 1e9, cpu = 1e9;
};

struct Timings {
    Timing first, rest;
};

// Wall time, and the CPU time of this process (both threads of a long track's
// analysis added up).
Timings time_analyses(int runs, const TrackData& t, gps_track_speed::TrackAnalysis* out = nullptr)
{
    Timings timings;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        const std::clock_t cpu_start = std::clock();
        auto a = gps_track_speed::analyse_track(t);
        Timing& best = i == 0 ? timings.first : timings.rest;
        best.wall = std::min(best.wall, gts_bench::seconds_since(start));
        best.cpu = std::min(best.cpu, static_cast<double>(std::clock() - cpu_start) / CLOCKS_PER_SEC);
        if (out) *out = std::move(a);
    }
    return timings;
}

void report(const char* what, const Timings& t, const char* note = "")
{
    std::printf("%-44s first %.3f s wall, %.3f s CPU; next 4 best %.3f s wall, %.3f s CPU   %s\n", what, t.first.wall,
                t.first.cpu, t.rest.wall, t.rest.cpu, note);
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string only = argc > 1 ? argv[1] : "";
    const auto wanted = [&](const char* name) { return only.empty() || only == name; };
    if (!only.empty() && !wanted("circuit") && !wanted("drive") && !wanted("untimed")) {
        std::fprintf(stderr, "usage: analysis_bench [circuit|drive|untimed]\n");
        return 2;
    }
    if (wanted("circuit") || wanted("untimed")) {
        TrackData circuit = gts_bench::circuit_track(1'000'000);
        if (wanted("circuit")) {
            add_times(circuit);
            gps_track_speed::TrackAnalysis laps;
            report("1,000,000-point circuit with times:", time_analyses(5, circuit, &laps), "(target < 0.2 s)");
            std::printf("%-44s %zu laps, best %d\n", "  found:", laps.laps.size(), laps.best_lap.value_or(-1));
            circuit.time_str.reset();
        }
        if (wanted("untimed")) report("1,000,000-point circuit without times:", time_analyses(5, circuit));
    }
    if (wanted("drive")) {
        TrackData drive = gts_bench::drive_track(1'000'000);
        add_times(drive);
        gps_track_speed::TrackAnalysis splits;
        report("1,000,000-point drive with times, no loop:", time_analyses(5, drive, &splits), "(target < 0.2 s)");
        std::printf("%-44s %zu splits\n", "  found:", splits.splits.size());
    }
    std::printf("%-44s %.0f MB\n", "peak memory:", gts_bench::peak_rss_mb());
}

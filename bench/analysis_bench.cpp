// Times analyse_track (summary, laps and sectors, splits, best runs) on 1,000,000-point
// tracks with times and prints the figures.
#include "bench_support.hpp"
#include "gps_track_speed.hpp"

#include <chrono>
#include <cstdio>
#include <string>

namespace {

using gps_track_speed::TrackData;

// Times every 250 ms from 2024-05-01 10:00:00 UTC, as a logger writes them.
void add_times(TrackData& t)
{
    using namespace std::chrono;
    const sys_days day0 = year{2024} / May / 1;
    t.time_str.emplace();
    t.time_str->reserve(t.lat.size());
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

double best_of(int runs, const TrackData& t, gps_track_speed::TrackAnalysis* out = nullptr)
{
    double best = 1e9;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        auto a = gps_track_speed::analyse_track(t);
        best = std::min(best, gts_bench::seconds_since(start));
        if (out) *out = std::move(a);
    }
    return best;
}

}  // namespace

int main()
{
    TrackData circuit = gts_bench::circuit_track(1'000'000);
    add_times(circuit);
    TrackData drive = gts_bench::drive_track(1'000'000);
    add_times(drive);
    TrackData untimed = circuit;
    untimed.time_str.reset();

    gps_track_speed::TrackAnalysis laps, splits;
    std::printf("%-52s %.3f s   (target < 0.2 s)\n", "1,000,000-point circuit with times (best of 3):", best_of(3, circuit, &laps));
    std::printf("%-52s %zu laps, best %d\n", "  found:", laps.laps.size(), laps.best_lap.value_or(-1));
    std::printf("%-52s %.3f s\n", "1,000,000-point drive with times, no loop:", best_of(3, drive, &splits));
    std::printf("%-52s %zu splits\n", "  found:", splits.splits.size());
    std::printf("%-52s %.3f s\n", "1,000,000-point circuit without times:", best_of(3, untimed));
    std::printf("%-52s %.0f MB\n", "peak memory:", gts_bench::peak_rss_mb());
}

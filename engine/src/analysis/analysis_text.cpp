// The analysis in words: a table for the command line, a line for the window.
#include "gps_track_speed.hpp"

#include "text/number_text.hpp"

#include <cmath>
#include <string>

namespace gps_track_speed {

namespace {

std::string fixed(std::optional<double> v, int decimals, const char* unit = "")
{
    if (!v || !std::isfinite(*v)) return "-";
    std::string out;
    detail::append_fixed(out, *v, decimals);
    out += unit;
    return out;
}

// 83.456 s as "1:23.456"; an hour and more as "1:02:03.456"; decimals as asked.
std::string clock_text(std::optional<double> seconds, int decimals = 3)
{
    if (!seconds || !std::isfinite(*seconds)) return "-";
    const double scale = std::pow(10.0, decimals);
    const long long units = std::llround(std::fabs(*seconds) * scale);
    const long long whole = units / static_cast<long long>(scale);
    const long long fraction = units % static_cast<long long>(scale);
    std::string out = *seconds < 0 ? "-" : "";
    const auto two = [&](long long v) {
        if (v < 10) out += '0';
        out += std::to_string(v);
    };
    if (whole >= 3600) {
        out += std::to_string(whole / 3600) + ":";
        two(whole / 60 % 60);
    } else {
        out += std::to_string(whole / 60);
    }
    out += ':';
    two(whole % 60);
    if (decimals > 0) {
        std::string digits = std::to_string(fraction);
        out += '.' + std::string(static_cast<std::size_t>(decimals) - digits.size(), '0') + digits;
    }
    return out;
}

std::string padded(std::string text, std::size_t width)
{
    if (text.size() < width) text.insert(0, width - text.size(), ' ');
    return text;
}

const char* kind_label(LapKind kind)
{
    switch (kind) {
    case LapKind::out: return "out";
    case LapKind::in: return "in";
    case LapKind::lap: break;
    }
    return "";
}

}  // namespace

std::string summary_table_text(const TrackAnalysis& a)
{
    const TrackSummary& s = a.summary;
    std::string out = "Summary\n";
    const auto row = [&](const char* label, const std::string& value) {
        out += "  ";
        out += label;
        out += std::string(22 - std::string(label).size(), ' ');
        out += value;
        out += '\n';
    };
    row("Distance", fixed(s.distance_m / 1000.0, 3, " km"));
    row("Duration", clock_text(s.duration_s, 1));
    row("Moving time", clock_text(s.moving_time_s, 1));
    row("Average speed", fixed(s.avg_speed_kmh, 2, " km/h"));
    row("Moving average", fixed(s.moving_avg_speed_kmh, 2, " km/h"));
    std::string top = fixed(s.max_speed_kmh, 2, " km/h");
    if (s.max_speed_index) top += " (point " + std::to_string(*s.max_speed_index + 1) + ")";
    row("Top speed", top);
    row("Ascent / descent", fixed(s.ascent_m, 1, " m") + " / " + fixed(s.descent_m, 1, " m"));
    row("Points", std::to_string(s.point_count) + (s.logging_rate_hz ? ", " + fixed(s.logging_rate_hz, 1, " Hz") : ""));
    if (a.start_line)
        row("Start line", fixed(a.start_line->lat, 7) + "," + fixed(a.start_line->lon, 7));

    if (!a.laps.empty()) {
        out += "\nLaps\n";
        std::size_t sectors = 0;
        for (const Lap& lap : a.laps) sectors = std::max(sectors, lap.sectors_s.size());
        std::optional<double> best;
        for (const Lap& lap : a.laps)
            if (a.best_lap && lap.number == *a.best_lap) best = lap.time_s;
        out += "  Lap      Time       Gap";
        for (std::size_t k = 0; k < sectors; ++k) out += padded("S" + std::to_string(k + 1), 11);
        out += "    Max km/h   Min km/h\n";
        for (const Lap& lap : a.laps) {
            std::string number = lap.kind == LapKind::lap ? std::to_string(lap.number) : kind_label(lap.kind);
            if (a.best_lap && lap.number == *a.best_lap) number += '*';
            out += "  " + padded(number, 3);
            out += padded(clock_text(lap.time_s), 10);
            out += padded(lap.kind == LapKind::lap && best ? "+" + fixed(lap.time_s - *best, 3) : "", 10);
            for (std::size_t k = 0; k < sectors; ++k)
                out += padded(k < lap.sectors_s.size() ? clock_text(lap.sectors_s[k]) : "", 11);
            out += padded(fixed(lap.max_speed_kmh, 2), 12) + padded(fixed(lap.min_speed_kmh, 2), 11) + "\n";
        }
        if (a.best_lap) out += "  Best lap: " + std::to_string(*a.best_lap) + " (" + clock_text(best) + ")\n";
        if (a.theoretical_best_s) out += "  Theoretical best: " + clock_text(a.theoretical_best_s) + "\n";
    }
    if (!a.splits.empty()) {
        out += "\nSplits\n  km    Distance      Time    Avg km/h\n";
        for (const Split& split : a.splits)
            out += "  " + padded(std::to_string(split.number), 3) + padded(fixed(split.distance_m, 0, " m"), 11) +
                   padded(clock_text(split.time_s, 1), 11) + padded(fixed(split.avg_speed_kmh, 2), 11) + "\n";
    }
    out += "\nBest runs\n";
    for (const BestRun& run : a.best_runs) {
        out += "  " + run.name + std::string(12 - run.name.size(), ' ');
        if (!run.speed_kmh) {
            out += "-\n";
            continue;
        }
        out += padded(fixed(run.speed_kmh, 2, " km/h"), 13) + padded(fixed(*run.speed_kmh / 1.852, 2, " kn"), 11);
        out += "  points " + std::to_string(run.start_index + 1) + "-" + std::to_string(run.end_index + 1) + "\n";
    }
    return out;
}

std::string summary_line_text(const TrackAnalysis& a)
{
    const TrackSummary& s = a.summary;
    std::string line = "거리 " + fixed(s.distance_m / 1000.0, 2, " km");
    if (s.duration_s) line += " · 시간 " + clock_text(s.duration_s, 0);
    if (s.avg_speed_kmh) line += " · 평균 " + fixed(s.avg_speed_kmh, 1, " km/h");
    if (s.max_speed_kmh) line += " · 최고 " + fixed(s.max_speed_kmh, 1, " km/h");
    if (a.best_lap) {
        for (const Lap& lap : a.laps)
            if (lap.number == *a.best_lap)
                line += " · 최고 랩 " + std::to_string(lap.number) + "랩 " + clock_text(lap.time_s);
    }
    return line;
}

}  // namespace gps_track_speed

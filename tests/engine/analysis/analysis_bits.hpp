// Every figure of an analysis as text, each double in hexadecimal (%a): two
// analyses agree to the last bit exactly when their texts are equal, and a
// difference reads as the figure's name.
#pragma once

#include "gps_track_speed.hpp"

#include <cstdio>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace gts_test {

namespace bits_detail {

// Writes one "name=value" line: floating values are widened to double and printed with %a, which
// shows every bit, so a float prints its exact value; integers go through std::to_string.
template <class T>
void put(std::string& out, const char* name, const T& v)
{
    if constexpr (std::is_floating_point_v<T>) {
        char text[64];
        // snprintf cuts the line at 63 characters rather than writing past the buffer; the names
        // passed below are short enough that this never happens.
        std::snprintf(text, sizeof text, "%s=%a\n", name, static_cast<double>(v));
        out += text;
    } else {
        out += std::string(name) + '=' + std::to_string(v) + '\n';
    }
}
// An empty optional prints "name=none", so a missing figure never reads the same as zero.
template <class T>
void put(std::string& out, const char* name, const std::optional<T>& v)
{
    if (v) put(out, name, *v);
    else out += std::string(name) + "=none\n";
}
// Partial ordering picks this overload over the optional<T> one for optional vectors. An absent
// vector prints "=none", an empty one prints nothing, and each element gets its own line under the
// same name.
template <class T>
void put(std::string& out, const char* name, const std::optional<std::vector<T>>& v)
{
    if (!v) {
        out += std::string(name) + "=none\n";
        return;
    }
    for (const T& x : *v) put(out, name, x);
}

}  // namespace bits_detail

// Lines follow a fixed order, so two texts line up and the first differing line names the figure.
inline std::string analysis_bits(const gps_track_speed::TrackAnalysis& a)
{
    using bits_detail::put;
    std::string out;
    const auto& s = a.summary;
    put(out, "points", s.point_count);
    put(out, "distance", s.distance_m);
    put(out, "duration", s.duration_s);
    put(out, "moving", s.moving_time_s);
    put(out, "avg", s.avg_speed_kmh);
    put(out, "moving_avg", s.moving_avg_speed_kmh);
    put(out, "max", s.max_speed_kmh);
    put(out, "max_at", s.max_speed_index);
    put(out, "ascent", s.ascent_m);
    put(out, "descent", s.descent_m);
    put(out, "rate", s.logging_rate_hz);
    // Without a start line nothing is written, not even "none".
    if (a.start_line) {
        put(out, "line_lat", a.start_line->lat);
        put(out, "line_lon", a.start_line->lon);
    }
    for (const auto& lap : a.laps) {
        put(out, "lap", lap.number);
        // The enum is cast to int because std::to_string takes only arithmetic types.
        put(out, "kind", static_cast<int>(lap.kind));
        put(out, "lap_start", lap.start_s);
        put(out, "lap_end", lap.end_s);
        put(out, "lap_time", lap.time_s);
        put(out, "lap_start_ms", lap.start_time_ms);
        for (const auto& sector : lap.sectors_s) put(out, "sector", sector);
        put(out, "lap_max", lap.max_speed_kmh);
        put(out, "lap_min", lap.min_speed_kmh);
        put(out, "lap_first", lap.start_index);
        put(out, "lap_last", lap.end_index);
        put(out, "lap_from_m", lap.start_distance_m);
        put(out, "lap_to_m", lap.end_distance_m);
    }
    put(out, "best_lap", a.best_lap);
    put(out, "theoretical", a.theoretical_best_s);
    // Metric splits come first, then mile splits, under the same keys, so the two lists are told
    // apart only by position.
    for (const auto* splits : {&a.splits, &a.mile_splits})
        for (const auto& split : *splits) {
            put(out, "split", split.number);
            put(out, "split_m", split.distance_m);
            put(out, "split_s", split.time_s);
            put(out, "split_kmh", split.avg_speed_kmh);
            put(out, "split_first", split.start_index);
            put(out, "split_last", split.end_index);
        }
    for (const auto& run : a.best_runs) {
        // The run name is appended as is.
        out += "run=" + run.name + '\n';
        put(out, "run_kmh", run.speed_kmh);
        put(out, "run_start_ms", run.start_time_ms);
        put(out, "run_first", run.start_index);
        put(out, "run_last", run.end_index);
        for (const auto& part : run.parts) {
            put(out, "part_kmh", part.speed_kmh);
            put(out, "part_start_ms", part.start_time_ms);
            put(out, "part_first", part.start_index);
            put(out, "part_last", part.end_index);
        }
    }
    // These top-level figures sit apart from the summary's ascent and descent and are written
    // after everything else.
    put(out, "moving_ms", a.moving_ms);
    put(out, "ascent_m", a.ascent_m);
    put(out, "descent_m", a.descent_m);
    put(out, "time_ms", a.time_ms);
    return out;
}

}  // namespace gts_test

/*
 * Times laps between forward crossings of a start gate, placed where the track passes nearest a
 * given start line or found by find_start_line, then splits each lap into sectors. time_laps
 * builds the gate, laps_from turns its crossings into an out lap, numbered laps and an in lap,
 * add_speed_range fills each lap's recorded speed extremes, and add_sectors picks the fastest lap
 * and times every lap through sector gates laid on it. The sector gates come from laps already
 * timed, so add_sectors must run last.
 */
#include "analysis/laps.hpp"

#include "analysis/gate.hpp"
#include "analysis/start_line.hpp"
#include "text/number_text.hpp"

#include <algorithm>
#include <cmath>

namespace gps_track_speed::detail {

namespace {

// The place as given, for the error messages: latitude and longitude with seven decimals,
// comma-separated.
std::string place_text(LatLon p)
{
    std::string text;
    append_fixed(text, p.lat, 7);
    text += ',';
    append_fixed(text, p.lon, 7);
    return text;
}

void add_speed_range(const TrackView& track, Lap& lap)
{
    // A lap without an index range has no speed range; points without a finite recorded speed are
    // skipped, so a lap may still end with none.
    if (!lap.start_index) return;
    for (std::size_t i = *lap.start_index; i <= *lap.end_index; ++i) {
        const double v = track.spd_kmh[i];
        if (!std::isfinite(v)) continue;
        if (!lap.max_speed_kmh || v > *lap.max_speed_kmh) lap.max_speed_kmh = v;
        if (!lap.min_speed_kmh || v < *lap.min_speed_kmh) lap.min_speed_kmh = v;
    }
}

Lap lap_between(const TrackSeries& s, LapKind kind, int number, double start_s, double start_m,
                std::size_t first, double end_s, double end_m, std::size_t last)
{
    Lap lap;
    lap.number = number;
    lap.kind = kind;
    lap.start_s = start_s;
    lap.end_s = end_s;
    lap.time_s = end_s - start_s;
    lap.start_time_ms = s.time_start_ms + std::llround(start_s * 1000.0);
    lap.start_distance_m = start_m;
    lap.end_distance_m = end_m;
    // Between two crossings with no point between them, first is last + 1 (before 41 then 41:
    // first 42, last 41), so the lap keeps its times but gets no indices.
    if (first <= last && last < s.count) {
        lap.start_index = first;
        lap.end_index = last;
    }
    return lap;
}

std::vector<Lap> laps_from(const TrackSeries& s, const std::vector<Crossing>& crossings)
{
    std::vector<Lap> laps;
    // With fewer than two crossings there is no whole lap, and no out or in lap is reported
    // either.
    if (crossings.size() < 2) return laps;
    const auto& t = *s.time_s;
    const Crossing& first = crossings.front();
    const Crossing& last = crossings.back();
    // The out lap, numbered 0, runs from the track's start to the first crossing; it is left out
    // when the log starts on the line.
    if (first.time_s > t.front())
        laps.push_back(lap_between(s, LapKind::out, 0, t.front(), 0.0, 0, first.time_s, first.distance_m, first.before));
    for (std::size_t i = 1; i < crossings.size(); ++i) {
        const Crossing& a = crossings[i - 1];
        const Crossing& b = crossings[i];
        // Lap i runs from crossing i - 1 to crossing i: from the first point after the line to the
        // last point before the next crossing.
        laps.push_back(lap_between(s, LapKind::lap, static_cast<int>(i), a.time_s, a.distance_m, a.before + 1,
                                   b.time_s, b.distance_m, b.before));
    }
    // The in lap takes the number after the last whole lap and runs to the track's last point.
    if (last.time_s < t.back())
        laps.push_back(lap_between(s, LapKind::in, static_cast<int>(crossings.size()), last.time_s, last.distance_m,
                                   last.before + 1, t.back(), s.distance_m.back(), s.count - 1));
    return laps;
}

// The gates that end each sector but the last, in the order a lap meets them.
std::vector<Gate> sector_gates(const TrackSeries& s, const AnalysisOptions& options, const Lap& best)
{
    std::vector<Gate> gates;
    // Without sector lines the best lap is cut into equal distances: with 3 sectors, a lap from
    // 1000 m to 2200 m gets gates at 1400 m and 1800 m.
    if (options.sector_lines.empty()) {
        const int n = std::clamp(options.sectors, 1, MAX_SECTORS);
        const double length = best.end_distance_m - best.start_distance_m;
        for (int k = 1; k < n; ++k)
            gates.push_back(gate_at_distance(s, best.start_distance_m + length * k / n));
        return gates;
    }
    std::vector<double> at;
    // Lines are matched to the best lap's points widened by one point on each side, covering the
    // points just outside its crossings; without indices the whole track is searched.
    const std::size_t first = best.start_index ? *best.start_index - (*best.start_index > 0) : 0;
    const std::size_t last = best.end_index ? std::min(*best.end_index + 1, s.count - 1) : s.count - 1;
    for (const LatLon& line : options.sector_lines) {
        const auto near = nearest_place(s, to_plane(s, line), first, last);
        // A line must lie within GATE_MAX_OFF_M of the lap and strictly inside its distance, so
        // that its gate falls between the lap's start and end.
        if (!near || near->off_m > GATE_MAX_OFF_M || near->distance_m <= best.start_distance_m ||
            near->distance_m >= best.end_distance_m)
            throw Error("구간선 위치에서 100 m 안에 가장 빠른 랩이 지나지 않습니다: " + place_text(line));
        at.push_back(near->distance_m);
    }
    // Sorting by distance puts the gates in the order a lap meets them, whatever order the lines
    // were given in.
    std::sort(at.begin(), at.end());
    for (double d : at) gates.push_back(gate_at_distance(s, d));
    return gates;
}

void add_sectors(const TrackSeries& s, const AnalysisOptions& options, TrackAnalysis& out)
{
    // Laps alike to the millisecond, as a lap timer shows them: the first set the time.
    const auto ms = [](double s) { return std::llround(s * 1000.0); };
    const Lap* best = nullptr;
    for (const Lap& lap : out.laps)
        if (lap.kind == LapKind::lap && (!best || ms(lap.time_s) < ms(best->time_s))) best = &lap;
    if (!best) return;
    out.best_lap = best->number;

    const std::vector<Gate> gates = sector_gates(s, options, *best);
    std::vector<std::vector<Crossing>> crossings;
    for (const Gate& g : gates) crossings.push_back(gate_crossings(s, g));

    const std::size_t sectors = gates.size() + 1;
    std::vector<std::optional<double>> best_sector(sectors);
    for (Lap& lap : out.laps) {
        if (lap.kind != LapKind::lap) continue;
        std::optional<double> from = lap.start_s;
        for (std::size_t g = 0; g < gates.size(); ++g) {
            const auto& list = crossings[g];
            // Each gate's first crossing after the previous sector's end and before the lap's end
            // closes a sector; after a missed gate the search starts again from the lap's start.
            const double after = from.value_or(lap.start_s);
            auto it = std::upper_bound(list.begin(), list.end(), after,
                                       [](double v, const Crossing& c) { return v < c.time_s; });
            if (it != list.end() && it->time_s < lap.end_s) {
                // A sector whose previous gate was missed has no start and so no time, though its
                // own crossing still starts the next sector.
                lap.sectors_s.push_back(from ? std::optional<double>(it->time_s - *from) : std::nullopt);
                from = it->time_s;
            } else {
                lap.sectors_s.push_back(std::nullopt);
                // A missed gate leaves this sector and the next one without a time.
                from.reset();
            }
        }
        lap.sectors_s.push_back(from ? std::optional<double>(lap.end_s - *from) : std::nullopt);
        for (std::size_t k = 0; k < sectors; ++k)
            if (lap.sectors_s[k] && (!best_sector[k] || *lap.sectors_s[k] < *best_sector[k]))
                best_sector[k] = lap.sectors_s[k];
    }
    double sum = 0.0;
    for (const auto& b : best_sector) {
        // The theoretical best is set only when every sector has been timed in at least one lap.
        if (!b) return;
        sum += *b;
    }
    out.theoretical_best_s = sum;
}

}  // namespace

void time_laps(const TrackView& track, const TrackSeries& s, const AnalysisOptions& options, TrackAnalysis& out)
{
    // Laps need times and at least two points; otherwise no laps are timed.
    if (!s.time_s || s.count < 2) return;
    std::optional<Gate> gate;
    if (options.start_line) {
        const auto near = nearest_place(s, to_plane(s, *options.start_line), 0, s.count - 1);
        if (!near || near->off_m > GATE_MAX_OFF_M)
            throw Error("출발선 위치에서 100 m 안에 트랙이 지나지 않습니다: " + place_text(*options.start_line));
        // The gate sits where the track passes nearest the given line, so its direction follows
        // the track there.
        gate = gate_at_distance(s, near->distance_m);
    } else {
        gate = find_start_line(s, options.cancel);
    }
    // When no start line is given and none is found, no laps are timed.
    if (!gate) return;
    out.start_line = from_plane(s, gate->centre);
    out.laps = laps_from(s, gate_crossings(s, *gate));
    for (Lap& lap : out.laps) add_speed_range(track, lap);
    add_sectors(s, options, out);
}

}  // namespace gps_track_speed::detail

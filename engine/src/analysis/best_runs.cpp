#include "analysis/best_runs.hpp"

#include "io/cancel_check.hpp"
#include "track/geo_distance.hpp"

#include <algorithm>
#include <cmath>

namespace gps_track_speed::detail {

namespace {

struct Run {
    double kmh = 0.0;
    std::size_t first = 0, last = 0;
};

// Speeds of runs between two points, from recorded speeds or from positions.
class RunSpeed {
public:
    RunSpeed(const TrackView& track, const TrackSeries& s, bool recorded) : s_(s), t_(*s.time_s)
    {
        if (!recorded) return;
        // Each step's share: its end point's recorded speed times its length; a point
        // without a speed lends its step the positions' speed.
        weighted_.resize(s.count, 0.0);
        for (std::size_t k = 1; k < s.count; ++k) {
            const double dt = t_[k] - t_[k - 1];
            const double v = track.spd_kmh[k];
            const double step = std::isfinite(v) ? v * dt : (s.distance_m[k] - s.distance_m[k - 1]) * 3.6;
            weighted_[k] = weighted_[k - 1] + step;
        }
    }

    // The speed of a run over its time (km/h); the run must take time.
    double over_time(std::size_t i, std::size_t j) const
    {
        const double dt = t_[j] - t_[i];
        if (weighted_.empty()) return (s_.distance_m[j] - s_.distance_m[i]) / dt * 3.6;
        return (weighted_[j] - weighted_[i]) / dt;
    }

    double over_distance(std::size_t i, std::size_t j) const
    {
        return (s_.distance_m[j] - s_.distance_m[i]) / (t_[j] - t_[i]) * 3.6;
    }

private:
    const TrackSeries& s_;
    const std::vector<double>& t_;
    std::vector<double> weighted_;
};

// From each point, the run to the first point `seconds` later; every run when `all` is given.
std::optional<Run> best_over_time(const TrackSeries& s, const RunSpeed& speed, double seconds,
                                  std::vector<Run>* all, const CancelFlag* cancel)
{
    const auto& t = *s.time_s;
    std::optional<Run> best;
    std::size_t j = 0;
    for (std::size_t i = 0; i < s.count; ++i) {
        stop_if_cancelled_at(cancel, i);
        j = std::max(j, i + 1);
        while (j < s.count && t[j] - t[i] < seconds) ++j;
        if (j >= s.count) break;
        if (t[j] - t[i] > seconds * RUN_MAX_STRETCH) continue;
        const Run run{speed.over_time(i, j), i, j};
        if (all) all->push_back(run);
        if (!best || run.kmh > best->kmh) best = run;
    }
    return best;
}

std::optional<Run> best_over_distance(const TrackSeries& s, const RunSpeed& speed, double metres,
                                      const CancelFlag* cancel)
{
    const auto& t = *s.time_s;
    std::optional<Run> best;
    std::size_t j = 0;
    for (std::size_t i = 0; i < s.count; ++i) {
        stop_if_cancelled_at(cancel, i);
        j = std::max(j, i + 1);
        while (j < s.count && s.distance_m[j] - s.distance_m[i] < metres) ++j;
        if (j >= s.count) break;
        if (t[j] <= t[i]) continue;
        const Run run{speed.over_distance(i, j), i, j};
        if (!best || run.kmh > best->kmh) best = run;
    }
    return best;
}

// The fastest runs that share no time, fastest first.
std::vector<Run> separate_fastest(const std::vector<Run>& runs, std::size_t wanted)
{
    std::vector<Run> chosen;
    while (chosen.size() < wanted) {
        const Run* best = nullptr;
        for (const Run& r : runs) {
            if (best && r.kmh <= best->kmh) continue;
            bool overlaps = false;
            for (const Run& c : chosen) overlaps = overlaps || (r.first < c.last && c.first < r.last);
            if (!overlaps) best = &r;
        }
        if (!best) break;
        chosen.push_back(*best);
    }
    return chosen;
}

std::optional<Run> best_alpha(const TrackView& track, const TrackSeries& s, const RunSpeed& speed,
                              const CancelFlag* cancel)
{
    const auto& t = *s.time_s;
    const auto& d = s.distance_m;
    std::optional<Run> best;
    std::size_t lo = 0, hi = 0;  // starts within ALPHA_MAX_M and beyond ALPHA_MIN_M of the end
    for (std::size_t j = 0; j < s.count; ++j) {
        stop_if_cancelled_at(cancel, j);
        while (d[j] - d[lo] > ALPHA_MAX_M) ++lo;
        while (hi + 1 <= j && d[j] - d[hi + 1] >= ALPHA_MIN_M) ++hi;
        if (!s.placed(j) || d[j] - d[lo] < ALPHA_MIN_M) continue;
        for (std::size_t i = lo; i <= hi && d[j] - d[i] >= ALPHA_MIN_M;) {
            if (!s.placed(i)) {
                ++i;
                continue;
            }
            const double apart = great_circle_m(track.lat[i], track.lon[i], track.lat[j], track.lon[j]);
            if (apart <= ALPHA_PROXIMITY_M) {
                if (t[j] > t[i]) {
                    const Run run{speed.over_time(i, j), i, j};
                    if (!best || run.kmh > best->kmh) best = run;
                }
                ++i;
                continue;
            }
            // The track runs no faster than straight: no start before it has come
            // (apart - 50) m further can lie within 50 m of the end.
            const double target = d[i] + (apart - ALPHA_PROXIMITY_M);
            auto next = std::lower_bound(d.begin() + static_cast<std::ptrdiff_t>(i + 1),
                                         d.begin() + static_cast<std::ptrdiff_t>(hi + 1), target);
            i = static_cast<std::size_t>(next - d.begin());
        }
    }
    return best;
}

BestRun result(const TrackSeries& s, std::string name, const std::optional<Run>& run)
{
    BestRun r;
    r.name = std::move(name);
    if (!run) return r;
    r.speed_kmh = run->kmh;
    r.start_time_ms = s.time_start_ms + std::llround((*s.time_s)[run->first] * 1000.0);
    r.start_index = run->first;
    r.end_index = run->last;
    return r;
}

}  // namespace

std::vector<BestRun> best_runs(const TrackView& track, const TrackSeries& s, bool recorded_speeds,
                               const CancelFlag* cancel)
{
    static const char* const NAMES[] = {"2 s", "10 s", "5x10 s", "100 m", "500 m", "1 km", "1 NM", "1 h", "alpha 500"};
    std::vector<BestRun> out;
    if (!s.time_s || s.count < 2) {
        for (const char* name : NAMES) out.push_back(result(s, name, std::nullopt));
        return out;
    }
    const RunSpeed speed(track, s, recorded_speeds);
    std::vector<Run> ten_s_runs;
    out.push_back(result(s, "2 s", best_over_time(s, speed, 2.0, nullptr, cancel)));
    out.push_back(result(s, "10 s", best_over_time(s, speed, 10.0, &ten_s_runs, cancel)));

    const std::vector<Run> five = separate_fastest(ten_s_runs, 5);
    BestRun five_by_ten = result(s, "5x10 s", five.size() == 5 ? std::optional<Run>(five.front()) : std::nullopt);
    if (five.size() == 5) {
        double sum = 0.0;
        for (const Run& r : five) {
            sum += r.kmh;
            five_by_ten.parts.push_back({r.kmh, s.time_start_ms + std::llround((*s.time_s)[r.first] * 1000.0), r.first, r.last});
        }
        five_by_ten.speed_kmh = sum / 5.0;
    }
    out.push_back(std::move(five_by_ten));
    ten_s_runs = {};

    out.push_back(result(s, "100 m", best_over_distance(s, speed, 100.0, cancel)));
    out.push_back(result(s, "500 m", best_over_distance(s, speed, 500.0, cancel)));
    out.push_back(result(s, "1 km", best_over_distance(s, speed, 1000.0, cancel)));
    out.push_back(result(s, "1 NM", best_over_distance(s, speed, 1852.0, cancel)));
    out.push_back(result(s, "1 h", best_over_time(s, speed, 3600.0, nullptr, cancel)));
    out.push_back(result(s, "alpha 500", best_alpha(track, s, speed, cancel)));
    return out;
}

}  // namespace gps_track_speed::detail

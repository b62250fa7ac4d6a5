#include "analysis/best_runs.hpp"

#include "io/bulk_memory.hpp"
#include "io/cancel_check.hpp"
#include "track/geo_distance.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <limits>
#include <optional>
#include <utility>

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
        weighted_.reserve(s.count);
        weighted_.push_back(0.0);
        for (std::size_t k = 1; k < s.count; ++k) {
            const double dt = t_[k] - t_[k - 1];
            const double v = track.spd_kmh[k];
            const double step = std::isfinite(v) ? v * dt : (s.distance_m[k] - s.distance_m[k - 1]) * 3.6;
            weighted_.push_back(weighted_.back() + step);
        }
    }

    // The speed of a run over its time (km/h); the run must take time.
    double over_time(std::size_t i, std::size_t j) const
    {
        const double dt = t_[j] - t_[i];
        if (weighted_.empty()) return (s_.distance_m[j] - s_.distance_m[i]) / dt * 3.6;
        return (weighted_[j] - weighted_[i]) / dt;
    }

    // The speed of the step from point k - 1 to point k in the measure of over_time: a
    // run's speed is the time-weighted mean of its steps', so never above the fastest.
    double step(std::size_t k) const
    {
        const double dt = t_[k] - t_[k - 1];
        const double amount = weighted_.empty() ? (s_.distance_m[k] - s_.distance_m[k - 1]) * 3.6
                                                : weighted_[k] - weighted_[k - 1];
        if (dt > 0.0) return amount / dt;
        return amount > 0.0 ? std::numeric_limits<double>::infinity() : 0.0;
    }

    double over_distance(std::size_t i, std::size_t j) const
    {
        return (s_.distance_m[j] - s_.distance_m[i]) / (t_[j] - t_[i]) * 3.6;
    }

    // Whether over_time(i, j) or over_distance(i, j) may exceed kmh: told without a
    // division by a margin far wider than their rounding, so that a run it passes over
    // is slower for certain and only the few that may win are worked out.
    bool over_time_may_exceed(std::size_t i, std::size_t j, double kmh) const
    {
        const double amount = weighted_.empty() ? (s_.distance_m[j] - s_.distance_m[i]) * 3.6 : weighted_[j] - weighted_[i];
        return may_exceed(amount, t_[j] - t_[i], kmh);
    }
    bool over_distance_may_exceed(std::size_t i, std::size_t j, double kmh) const
    {
        return may_exceed((s_.distance_m[j] - s_.distance_m[i]) * 3.6, t_[j] - t_[i], kmh);
    }

private:
    // amount / seconds > kmh, for seconds > 0, unless it falls short by more than rounding.
    static bool may_exceed(double amount, double seconds, double kmh)
    {
        const double bar = kmh * seconds;
        return !(amount < bar - std::fabs(bar) * 1e-12);
    }

    const TrackSeries& s_;
    const HugeVector<double>& t_;
    HugeVector<double> weighted_;
};

// The fastest run over a time from each block of RUN_BLOCK starts, kept in the first
// walk so that later searches for separate runs read only the blocks that can win.
constexpr std::size_t RUN_BLOCK = 256;

// Every run of `seconds` from the starts `first` up to `last`, in order: from each
// point, the run to the first point `seconds` later, where it is not stretched by a gap.
template <class F>
void each_run_over_time(const TrackSeries& s, const RunSpeed& speed, double seconds, std::size_t first,
                        std::size_t last, F&& visit)
{
    const auto& t = *s.time_s;
    std::size_t e = first + 1;
    for (std::size_t i = first; i < last; ++i) {
        e = std::max(e, i + 1);
        while (e < s.count && t[e] - t[i] < seconds) ++e;
        if (e >= s.count) return;
        if (t[e] - t[i] > seconds * RUN_MAX_STRETCH) continue;
        visit(Run{speed.over_time(i, e), i, e});
    }
}

// One walk over the track for several run lengths: from each point, the run to the
// first point `seconds[k]` later; for length `keep_blocks`, each block's fastest into
// `block_best` (-infinity for a block without a run).
template <std::size_t N>
std::array<std::optional<Run>, N> best_over_times(const TrackSeries& s, const RunSpeed& speed,
                                                  const std::array<double, N>& seconds, std::size_t keep_blocks,
                                                  std::vector<double>& block_best, const CancelFlag* cancel)
{
    const auto& t = *s.time_s;
    std::array<std::optional<Run>, N> best;
    std::array<std::size_t, N> j{};
    std::array<bool, N> done{};
    std::size_t running = N;
    block_best.assign(s.count / RUN_BLOCK + 1, -std::numeric_limits<double>::infinity());
    for (std::size_t i = 0; i < s.count && running > 0; ++i) {
        stop_if_cancelled_at(cancel, i);
        for (std::size_t k = 0; k < N; ++k) {
            if (done[k]) continue;
            std::size_t e = std::max(j[k], i + 1);
            while (e < s.count && t[e] - t[i] < seconds[k]) ++e;
            j[k] = e;
            if (e >= s.count) {
                done[k] = true;
                --running;
                continue;
            }
            if (t[e] - t[i] > seconds[k] * RUN_MAX_STRETCH) continue;
            // Only a run that may be faster than the best so far (and its block's) is worked out.
            double bar = best[k] ? best[k]->kmh : -std::numeric_limits<double>::infinity();
            if (k == keep_blocks) bar = std::min(bar, block_best[i / RUN_BLOCK]);
            if (!speed.over_time_may_exceed(i, e, bar)) continue;
            const Run run{speed.over_time(i, e), i, e};
            if (k == keep_blocks) block_best[i / RUN_BLOCK] = std::max(block_best[i / RUN_BLOCK], run.kmh);
            if (!best[k] || run.kmh > best[k]->kmh) best[k] = run;
        }
    }
    return best;
}

// One walk over the track for several run distances: from each point, the run to the
// first point `metres[k]` further along.
template <std::size_t N>
std::array<std::optional<Run>, N> best_over_distances(const TrackSeries& s, const RunSpeed& speed,
                                                      const std::array<double, N>& metres, const CancelFlag* cancel)
{
    const auto& t = *s.time_s;
    const auto& d = s.distance_m;
    std::array<std::optional<Run>, N> best;
    std::array<std::size_t, N> j{};
    std::array<bool, N> done{};
    std::size_t running = N;
    for (std::size_t i = 0; i < s.count && running > 0; ++i) {
        stop_if_cancelled_at(cancel, i);
        for (std::size_t k = 0; k < N; ++k) {
            if (done[k]) continue;
            std::size_t e = std::max(j[k], i + 1);
            // From one start to the next the end mostly moves on by none or one point,
            // unpredictably: that step is taken without a branch, and the loop is for the rest.
            if (e < s.count) e += static_cast<std::size_t>(d[e] - d[i] < metres[k]);
            while (e < s.count && d[e] - d[i] < metres[k]) ++e;
            j[k] = e;
            if (e >= s.count) {
                done[k] = true;
                --running;
                continue;
            }
            if (t[e] <= t[i] || (best[k] && !speed.over_distance_may_exceed(i, e, best[k]->kmh))) continue;
            const Run run{speed.over_distance(i, e), i, e};
            if (!best[k] || run.kmh > best[k]->kmh) best[k] = run;
        }
    }
    return best;
}

// The fastest runs of `seconds` that share no time, fastest first: each the fastest
// (the earliest of equals) of the runs that share no time with those taken before.
// Blocks are read fastest first, and none slower than the run in hand.
std::vector<Run> separate_fastest(const TrackSeries& s, const RunSpeed& speed, double seconds,
                                  const std::vector<double>& block_best, std::size_t wanted)
{
    std::vector<std::size_t> order(block_best.size());
    for (std::size_t b = 0; b < order.size(); ++b) order[b] = b;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return block_best[a] > block_best[b]; });
    std::vector<Run> chosen;
    while (chosen.size() < wanted) {
        std::optional<Run> best;
        for (std::size_t b : order) {
            if (block_best[b] == -std::numeric_limits<double>::infinity() || (best && block_best[b] < best->kmh)) break;
            each_run_over_time(s, speed, seconds, b * RUN_BLOCK, std::min(s.count, (b + 1) * RUN_BLOCK),
                               [&](const Run& r) {
                                   if (best && (r.kmh < best->kmh || (r.kmh == best->kmh && r.first > best->first)))
                                       return;
                                   for (const Run& c : chosen)
                                       if (r.first < c.last && c.first < r.last) return;
                                   best = r;
                               });
        }
        if (!best) break;
        chosen.push_back(*best);
    }
    return chosen;
}

// The track cut into stretches of less than ALPHA_STRETCH_M along it, each told by
// its first placed point. The ends of a stretch can only close an alpha if a start
// 250 to 500 m back lies within 50 m of one of them; the track runs no shorter than
// straight, so none does where the first points of the two stretches lie further
// apart than 50 m and both stretches' lengths. A handful of distances per stretch
// rules out nearly every end of a track that doesn't turn back on itself (a circuit,
// a drive), and only the ends of the stretches left are searched one by one.
constexpr double ALPHA_STRETCH_M = 50.0;

struct Stretch {
    std::size_t first = 0, last = 0;  // its first and last placed point
    double from_m = 0.0;              // the distance at its first point ...
    double length_m = 0.0;            // ... and to its last
};

// The index ranges (first, last inclusive) of the stretches whose ends may close an alpha.
std::vector<std::pair<std::size_t, std::size_t>> alpha_end_ranges(const TrackView& track, const TrackSeries& s,
                                                                  const CancelFlag* cancel)
{
    const auto& d = s.distance_m;
    // Rounding in the distances and bounds stays far below this.
    constexpr double SLACK_M = 0.01;
    std::vector<std::pair<std::size_t, std::size_t>> ranges;
    // The stretches before the one judged that its starts may lie in: their first points
    // lie ALPHA_STRETCH_M apart or more, so a dozen at most.
    std::deque<Stretch> recent;
    // The cosine of the end's latitude from one worked out nearby: a cosine changes no
    // faster than its angle, so lowered by the change of latitude it stays at or below
    // the end's own, and the distances taken with it stay lower bounds.
    double known_lat = NAN, known_cos = 0.0;
    const auto judge = [&](const Stretch& end) {
        // The starts of its ends lie between these distances.
        const double lo = end.from_m - ALPHA_MAX_M - SLACK_M;
        const double hi = end.from_m + end.length_m - ALPHA_MIN_M + SLACK_M;
        while (!recent.empty() && recent.front().from_m + recent.front().length_m < lo) recent.pop_front();
        const double lat = track.lat[end.first], lon = track.lon[end.first];
        double shift = std::fabs(lat - known_lat) * RAD_PER_DEG;
        if (!(shift <= 1e-3)) {
            known_lat = lat;
            known_cos = std::cos(lat * RAD_PER_DEG);
            shift = 0.0;
        }
        const double cos_end = known_cos - shift;
        bool open = false;
        for (std::size_t a = 0; a < recent.size() && recent[a].from_m <= hi;) {
            const Stretch& start = recent[a];
            const double apart = great_circle_at_least_m(track.lat[start.first], track.lon[start.first], lat, lon, cos_end);
            // No start less than this far along the track from this one lies within 50 m of an end.
            const double clear = apart - end.length_m - ALPHA_PROXIMITY_M - SLACK_M;
            if (clear <= start.length_m) {
                open = true;
                break;
            }
            const double reach = start.from_m + clear;
            for (++a; a < recent.size() && recent[a].from_m + recent[a].length_m < reach; ++a) {
            }
        }
        if (!open) return;
        if (!ranges.empty() && ranges.back().second + 1 >= end.first) ranges.back().second = end.last;
        else ranges.push_back({end.first, end.last});
    };
    std::optional<Stretch> current;
    for (std::size_t j = 0; j < s.count; ++j) {
        stop_if_cancelled_at(cancel, j);
        if (!s.placed(j)) continue;
        if (current && d[j] - current->from_m < ALPHA_STRETCH_M) {
            current->last = j;
            current->length_m = d[j] - current->from_m;
            continue;
        }
        if (current) {
            judge(*current);
            recent.push_back(*current);
        }
        current = Stretch{j, j, d[j], 0.0};
    }
    if (current) judge(*current);
    return ranges;
}

// No alpha can beat the fastest step in the 500 m before its end: an end whose fastest
// step is no faster than the best alpha found is passed over. The ends with the
// faster steps go first, so an hour on the beach with the logger on costs nothing.
std::optional<Run> best_alpha(const TrackView& track, const TrackSeries& s, const RunSpeed& speed,
                              const CancelFlag* cancel)
{
    const auto& t = *s.time_s;
    const auto& d = s.distance_m;
    const auto ranges = alpha_end_ranges(track, s, cancel);
    if (ranges.empty()) return std::nullopt;
    // For each end, the fastest step since the first start within ALPHA_MAX_M; in
    // single precision rounded up, so that it stays a ceiling in half the memory.
    HugeVector<float> ceiling(s.count, 0.0F);
    const auto float_above = [](double v) {
        const auto f = static_cast<float>(v);
        return static_cast<double>(f) >= v ? f : std::nextafter(f, std::numeric_limits<float>::infinity());
    };
    struct Step {
        std::size_t end;
        double kmh;
    };
    // A falling run of step speeds from `head` on: the window's maximum first. Steps
    // left behind the head are dropped once they are most of the list.
    std::vector<Step> steps;
    std::size_t head = 0, lo = 0;
    for (std::size_t j = 1; j < s.count; ++j) {
        stop_if_cancelled_at(cancel, j);
        while (d[j] - d[lo] > ALPHA_MAX_M) ++lo;
        const double own = speed.step(j);
        while (steps.size() > head && steps.back().kmh <= own) steps.pop_back();
        steps.push_back({j, own});
        while (steps[head].end <= lo && ++head < steps.size()) {
        }
        ceiling[j] = head < steps.size() ? float_above(steps[head].kmh) : 0.0F;
        if (head >= 4096 && head * 2 >= steps.size()) {
            steps.erase(steps.begin(), steps.begin() + static_cast<std::ptrdiff_t>(head));
            head = 0;
        }
    }
    std::optional<Run> best;
    // The ends' starts run from `first` to `last` (exclusive), the last one at least
    // ALPHA_MIN_M back.
    const auto try_end = [&](std::size_t j, std::size_t first, std::size_t last) {
        if (best && ceiling[j] <= best->kmh) return;
        const double cos_end = std::cos(track.lat[j] * RAD_PER_DEG);
        for (std::size_t i = first; i < last;) {
            if (!s.placed(i)) {
                ++i;
                continue;
            }
            // Most starts lie far from the end: a bound below their distance that
            // needs no cosine of their own tells them, and the exact distance is
            // worked out for the few that may lie near.
            double apart = great_circle_at_least_m(track.lat[i], track.lon[i], track.lat[j], track.lon[j], cos_end);
            if (apart <= ALPHA_PROXIMITY_M)
                apart = haversine_m(track.lat[i], track.lon[i], std::cos(track.lat[i] * RAD_PER_DEG), track.lat[j],
                                    track.lon[j], cos_end);
            if (apart <= ALPHA_PROXIMITY_M) {
                if (t[j] > t[i]) {
                    const Run run{speed.over_time(i, j), i, j};
                    if (!best || run.kmh > best->kmh || (run.kmh == best->kmh && run.last < best->last)) best = run;
                }
                ++i;
                continue;
            }
            // The track runs no faster than straight: no start before it has come
            // (apart - 50) m further can lie within 50 m of the end.
            const double target = d[i] + (apart - ALPHA_PROXIMITY_M);
            i = static_cast<std::size_t>(std::lower_bound(d.begin() + static_cast<std::ptrdiff_t>(i + 1),
                                                          d.begin() + static_cast<std::ptrdiff_t>(last), target) -
                                         d.begin());
        }
    };
    // The ends with the faster half of the ceilings first (the half as a sample of them
    // tells), then the others, each in the track's order, which keeps reads near each other.
    std::vector<float> sample;
    for (std::size_t j = 1; j < s.count; j += std::max<std::size_t>(1, s.count / 4096)) sample.push_back(ceiling[j]);
    auto middle = sample.begin() + static_cast<std::ptrdiff_t>(sample.size() / 2);
    std::nth_element(sample.begin(), middle, sample.end());
    const float median = sample.empty() ? 0.0F : *middle;
    for (bool faster_half : {true, false}) {
        std::size_t first = 0, last = 0;
        for (const auto& [from, to] : ranges)
            for (std::size_t j = std::max<std::size_t>(from, 1); j <= to; ++j) {
                stop_if_cancelled_at(cancel, j);
                while (d[j] - d[first] > ALPHA_MAX_M) ++first;
                if (!s.placed(j) || d[j] - d[first] < ALPHA_MIN_M || (ceiling[j] >= median) != faster_half) continue;
                while (last < j && d[last] <= d[j] - ALPHA_MIN_M) ++last;
                try_end(j, first, last);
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
    std::vector<double> ten_s_blocks;
    const auto timed = best_over_times<3>(s, speed, {2.0, 10.0, 3600.0}, 1, ten_s_blocks, cancel);
    out.push_back(result(s, "2 s", timed[0]));
    out.push_back(result(s, "10 s", timed[1]));

    const std::vector<Run> five = separate_fastest(s, speed, 10.0, ten_s_blocks, 5);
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

    const auto far = best_over_distances<4>(s, speed, {100.0, 500.0, 1000.0, 1852.0}, cancel);
    out.push_back(result(s, "100 m", far[0]));
    out.push_back(result(s, "500 m", far[1]));
    out.push_back(result(s, "1 km", far[2]));
    out.push_back(result(s, "1 NM", far[3]));
    out.push_back(result(s, "1 h", timed[2]));
    out.push_back(result(s, "alpha 500", best_alpha(track, s, speed, cancel)));
    return out;
}

}  // namespace gps_track_speed::detail

#include "analysis/summary.hpp"

#include "analysis/plane_length.hpp"
#include "io/bulk_memory.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

namespace gps_track_speed::detail {

namespace {

void add_climb(const std::vector<double>& ele, std::size_t n, TrackAnalysis& out)
{
    std::vector<double> ascent = huge_vector(n, 0.0), descent = huge_vector(n, 0.0);
    bool any = false;
    int direction = 0;  // +1 climbing, -1 descending, 0 not yet known
    double level = 0.0, up = 0.0, down = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double e = i < ele.size() ? ele[i] : NAN;
        if (std::isfinite(e)) {
            if (!any) {
                level = e;
                any = true;
            } else if (direction > 0 ? e > level : e - level >= CLIMB_THRESHOLD_M) {
                up += e - level;
                level = e;
                direction = 1;
            } else if (direction < 0 ? e < level : level - e >= CLIMB_THRESHOLD_M) {
                down += level - e;
                level = e;
                direction = -1;
            }
        }
        ascent[i] = up;
        descent[i] = down;
    }
    if (!any) return;
    out.summary.ascent_m = up;
    out.summary.descent_m = down;
    out.ascent_m = std::move(ascent);
    out.descent_m = std::move(descent);
}

// How fast the track gets anywhere in a straight line over the MOVING_WINDOW_S before
// a step and over as long after it (km/h, the slower of the two); none where the
// ends have no position.
class WindowSpeed {
public:
    explicit WindowSpeed(const TrackSeries& s) : s_(s), t_(*s.time_s) {}

    // For the step ending at point i; steps are asked for in order.
    std::optional<double> around(std::size_t i)
    {
        while (t_[lo_] < t_[i - 1] - MOVING_WINDOW_S) ++lo_;
        hi_ = std::max(hi_, i);
        while (hi_ + 1 < s_.count && t_[hi_ + 1] <= t_[i] + MOVING_WINDOW_S) ++hi_;
        const auto before = over(lo_, i), after = over(i - 1, hi_);
        if (!before || !after) return before ? before : after;
        return std::min(*before, *after);
    }

private:
    std::optional<double> over(std::size_t a, std::size_t b) const
    {
        while (a < b && !s_.placed(a)) ++a;
        while (b > a && !s_.placed(b)) --b;
        if (a >= b || !s_.placed(a) || t_[b] <= t_[a]) return std::nullopt;
        return plane_length(s_.x_m(b) - s_.x_m(a), s_.y_m(b) - s_.y_m(a)) / (t_[b] - t_[a]) * 3.6;
    }

    const TrackSeries& s_;
    const HugeVector<double>& t_;
    std::size_t lo_ = 0, hi_ = 0;
};

// std::llround for a finite x >= 0, without a call into the maths library: truncation
// is its floor, and the fraction left is exact (for x below 2^53; above, x is whole).
std::int64_t round_non_negative(double x)
{
    const auto whole = static_cast<std::int64_t>(x);
    return whole + static_cast<std::int64_t>(x - static_cast<double>(whole) >= 0.5);
}

void add_times(const TrackView& track, const TrackSeries& s, bool recorded_speeds, TrackAnalysis& out)
{
    const auto& t = *s.time_s;
    const std::size_t n = s.count;
    std::vector<std::int64_t> moving_ms;
    reserve_huge(moving_ms, n);
    moving_ms.push_back(0);
    double moving_s = 0.0, moving_m = 0.0;
    WindowSpeed window(s);
    for (std::size_t i = 1; i < n; ++i) {
        const double dt = t[i] - t[i - 1];
        const double dd = s.distance_m[i] - s.distance_m[i - 1];
        if (dt > 0.0) {
            const double v0 = track.spd_kmh[i - 1], v1 = track.spd_kmh[i];
            const bool use_recorded = recorded_speeds && dt <= RECORDED_STEP_MAX_S && std::isfinite(v0) && std::isfinite(v1);
            double kmh = use_recorded ? (v0 + v1) / 2.0 : dd / dt * 3.6;
            if (!use_recorded && kmh >= MOVING_MIN_KMH) kmh = std::min(kmh, window.around(i).value_or(kmh));
            if (kmh >= MOVING_MIN_KMH) {
                moving_s += dt;
                moving_m += dd;
            }
        }
        moving_ms.push_back(round_non_negative(moving_s * 1000.0));
    }
    TrackSummary& sum = out.summary;
    sum.duration_s = t.back();
    sum.moving_time_s = moving_s;
    if (t.back() > 0.0) sum.avg_speed_kmh = sum.distance_m / t.back() * 3.6;
    if (moving_s > 0.0) sum.moving_avg_speed_kmh = moving_m / moving_s * 3.6;
    sum.logging_rate_hz = logging_rate_hz(t);
    out.moving_ms = std::move(moving_ms);
}

// logging_rate_hz for times whose steps are too many kinds to count: every step
// kept, and the middle one picked out.
std::optional<double> median_rate_hz(const HugeVector<double>& time_s)
{
    std::vector<std::int64_t> steps;
    for (std::size_t i = 1; i < time_s.size(); ++i)
        if (time_s[i] > time_s[i - 1]) steps.push_back(std::llround((time_s[i] - time_s[i - 1]) * 1000.0));
    if (steps.empty()) return std::nullopt;
    auto middle = steps.begin() + static_cast<std::ptrdiff_t>(steps.size() / 2);
    std::nth_element(steps.begin(), middle, steps.end());
    return 1000.0 / static_cast<double>(*middle);
}

}  // namespace

std::optional<double> logging_rate_hz(const HugeVector<double>& time_s)
{
    // The times are whole milliseconds, so are the steps; a log has few distinct ones
    // (one, give or take its clock's jitter). Counting them finds the median without a
    // copy of every step, and a run of equal steps costs one comparison each.
    constexpr std::size_t MAX_DISTINCT = 4096;
    std::vector<std::pair<std::int64_t, std::size_t>> counts;  // step (ms), how often; by step
    std::size_t steps = 0, last_at = 0;
    std::int64_t last_step = -1;
    for (std::size_t i = 1; i < time_s.size(); ++i) {
        if (!(time_s[i] > time_s[i - 1])) continue;
        const std::int64_t step = round_non_negative((time_s[i] - time_s[i - 1]) * 1000.0);
        ++steps;
        if (step != last_step) {
            auto it = std::lower_bound(counts.begin(), counts.end(), std::pair<std::int64_t, std::size_t>{step, 0});
            if (it == counts.end() || it->first != step) {
                if (counts.size() == MAX_DISTINCT) return median_rate_hz(time_s);
                it = counts.insert(it, {step, 0});
            }
            last_step = step;
            last_at = static_cast<std::size_t>(it - counts.begin());
        }
        ++counts[last_at].second;
    }
    if (steps == 0) return std::nullopt;
    // The step at position steps / 2 in ascending order.
    std::size_t seen = 0;
    for (const auto& [step, count] : counts) {
        seen += count;
        if (seen > steps / 2) return 1000.0 / static_cast<double>(step);
    }
    return std::nullopt;
}

void summarise_track(const TrackView& track, const TrackSeries& s, bool recorded_speeds, TrackAnalysis& out)
{
    TrackSummary& sum = out.summary;
    sum.point_count = s.count;
    sum.distance_m = s.count ? s.distance_m.back() : 0.0;
    for (std::size_t i = 0; i < s.count; ++i) {
        const double v = track.spd_kmh[i];
        if (std::isfinite(v) && (!sum.max_speed_kmh || v > *sum.max_speed_kmh)) {
            sum.max_speed_kmh = v;
            sum.max_speed_index = i;
        }
    }
    if (track.ele) add_climb(*track.ele, s.count, out);
    if (s.time_s) add_times(track, s, recorded_speeds, out);
}

}  // namespace gps_track_speed::detail

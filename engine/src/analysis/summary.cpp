#include "analysis/summary.hpp"

#include <algorithm>
#include <cmath>

namespace gps_track_speed::detail {

namespace {

void add_climb(const std::vector<double>& ele, std::size_t n, TrackAnalysis& out)
{
    std::vector<double> ascent(n, 0.0), descent(n, 0.0);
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

void add_times(const TrackView& track, const TrackSeries& s, bool recorded_speeds, TrackAnalysis& out)
{
    const auto& t = *s.time_s;
    const std::size_t n = s.count;
    std::vector<std::int64_t> moving_ms(n, 0);
    double moving_s = 0.0, moving_m = 0.0;
    for (std::size_t i = 1; i < n; ++i) {
        const double dt = t[i] - t[i - 1];
        const double dd = s.distance_m[i] - s.distance_m[i - 1];
        if (dt > 0.0) {
            const double v0 = track.spd_kmh[i - 1], v1 = track.spd_kmh[i];
            const bool use_recorded = recorded_speeds && dt <= RECORDED_STEP_MAX_S && std::isfinite(v0) && std::isfinite(v1);
            const double kmh = use_recorded ? (v0 + v1) / 2.0 : dd / dt * 3.6;
            if (kmh >= MOVING_MIN_KMH) {
                moving_s += dt;
                moving_m += dd;
            }
        }
        moving_ms[i] = std::llround(moving_s * 1000.0);
    }
    TrackSummary& sum = out.summary;
    sum.duration_s = t.back();
    sum.moving_time_s = moving_s;
    if (t.back() > 0.0) sum.avg_speed_kmh = sum.distance_m / t.back() * 3.6;
    if (moving_s > 0.0) sum.moving_avg_speed_kmh = moving_m / moving_s * 3.6;
    sum.logging_rate_hz = logging_rate_hz(t);
    out.moving_ms = std::move(moving_ms);
}

}  // namespace

std::optional<double> logging_rate_hz(const std::vector<double>& time_s)
{
    std::vector<double> steps;
    steps.reserve(time_s.size());
    for (std::size_t i = 1; i < time_s.size(); ++i)
        if (time_s[i] > time_s[i - 1]) steps.push_back(time_s[i] - time_s[i - 1]);
    if (steps.empty()) return std::nullopt;
    auto middle = steps.begin() + static_cast<std::ptrdiff_t>(steps.size() / 2);
    std::nth_element(steps.begin(), middle, steps.end());
    return 1.0 / *middle;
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

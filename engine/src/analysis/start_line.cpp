#include "analysis/start_line.hpp"

#include "io/bulk_memory.hpp"
#include "io/cancel_check.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace gps_track_speed::detail {

namespace {

constexpr double CELL_M = 20.0;
constexpr std::size_t COARSE_CANDIDATES = 500;
constexpr std::size_t LOOP_CANDIDATES = 5000;
constexpr std::size_t STRAIGHT_HALF_SPAN = 3;   // samples each side: 60 m in all
constexpr std::size_t MIN_STRAIGHT_SAMPLES = 5; // 50 m

// Single precision: places within a few thousand kilometres of the track's centre
// keep better than a metre, far finer than the 15 m a pass is sought in, and a long
// drive's samples take half the memory.
struct Sample {
    float x = 0.0F, y = 0.0F;
    float hx = 0.0F, hy = 0.0F;  // heading, a unit vector
    float kmh = 0.0F;
    bool usable = false;  // running on, with a direction
};

// Places every LINE_SAMPLE_STEP_M along the track, found in one walk. A sample's
// heading and speed come from the samples on either side, so each is finished when
// the one after it is placed.
std::vector<Sample> sample_track(const TrackSeries& s, const CancelFlag* cancel)
{
    std::vector<Sample> out;
    if (s.count < 2) return out;
    const auto& t = *s.time_s;
    const double total = s.distance_m.back();
    reserve_huge(out, static_cast<std::size_t>(total / LINE_SAMPLE_STEP_M) + 2);
    // The last three samples' places (whether placed) and times: [0] two back, [2] the newest.
    std::array<PlanePoint, 3> p{};
    std::array<double, 3> time{};
    std::array<bool, 3> placed{};
    const auto finish = [&](Sample& m) {
        m.usable = false;
        if (!placed[0] || !placed[1] || !placed[2]) return;
        const double dx = p[2].x - p[0].x, dy = p[2].y - p[0].y;
        const double chord = std::hypot(dx, dy);
        const double dt = time[2] - time[0];
        // Noise on the spot wanders to and fro: its 20 m of track span far less.
        if (chord < 0.75 * 2.0 * LINE_SAMPLE_STEP_M || dt <= 0.0) return;
        m.hx = static_cast<float>(dx / chord);
        m.hy = static_cast<float>(dy / chord);
        m.kmh = static_cast<float>(2.0 * LINE_SAMPLE_STEP_M / dt * 3.6);
        m.usable = true;
    };
    std::size_t a = 0;
    for (double d = 0.0; d <= total; d += LINE_SAMPLE_STEP_M) {
        stop_if_cancelled_at(cancel, out.size());
        while (a + 1 < s.count && s.distance_m[a + 1] <= d) ++a;
        // Between the placed points around the distance.
        std::size_t lo = a, hi = a + 1;
        while (lo > 0 && !s.placed(lo)) --lo;
        while (hi < s.count && !s.placed(hi)) ++hi;
        p[0] = p[1];
        p[1] = p[2];
        time[0] = time[1];
        time[1] = time[2];
        placed[0] = placed[1];
        placed[1] = placed[2];
        p[2] = {};
        time[2] = t[a];
        placed[2] = false;
        if (s.placed(lo) && hi < s.count && s.distance_m[hi] > s.distance_m[lo]) {
            const double u = std::clamp((d - s.distance_m[lo]) / (s.distance_m[hi] - s.distance_m[lo]), 0.0, 1.0);
            p[2] = {s.x_m(lo) + u * (s.x_m(hi) - s.x_m(lo)), s.y_m(lo) + u * (s.y_m(hi) - s.y_m(lo))};
            time[2] = t[lo] + u * (t[hi] - t[lo]);
            placed[2] = true;
        }
        if (out.size() >= 2) finish(out.back());
        Sample sample;
        sample.x = static_cast<float>(p[2].x);
        sample.y = static_cast<float>(p[2].y);
        out.push_back(sample);
    }
    // The first and last samples, with a side missing, were never finished: unusable.
    return out;
}

std::int64_t cell_key(std::int64_t cx, std::int64_t cy) { return cx * 4'000'000'000LL + cy; }
std::int64_t cell_of(double v) { return static_cast<std::int64_t>(std::floor(v / CELL_M)); }

class PassFinder {
public:
    // Indexes the samples that the passes by the places `asked` can find: those in
    // the cells around them. On a long drive a few hundred places ask, and the index
    // stays small; where they would take most samples (a circuit), it takes all, and
    // serves any place.
    PassFinder(const std::vector<Sample>& samples, const std::vector<std::size_t>& asked) : samples_(samples)
    {
        std::vector<std::int64_t> wanted;
        wanted.reserve(asked.size() * 9);
        for (std::size_t k : asked) {
            const std::int64_t cx = cell_of(samples[k].x), cy = cell_of(samples[k].y);
            for (std::int64_t ix = cx - 1; ix <= cx + 1; ++ix)
                for (std::int64_t iy = cy - 1; iy <= cy + 1; ++iy) wanted.push_back(cell_key(ix, iy));
        }
        std::sort(wanted.begin(), wanted.end());
        wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
        std::size_t usable = 0;
        for (std::size_t k = 0; k < samples.size(); ++k) {
            if (!samples[k].usable) continue;
            ++usable;
            const std::int64_t key = cell_key(cell_of(samples[k].x), cell_of(samples[k].y));
            if (std::binary_search(wanted.begin(), wanted.end(), key)) cells_.push_back({key, k});
        }
        if (cells_.size() * 2 > usable) {
            cells_.clear();
            reserve_huge(cells_, usable);
            for (std::size_t k = 0; k < samples.size(); ++k)
                if (samples[k].usable) cells_.push_back({cell_key(cell_of(samples[k].x), cell_of(samples[k].y)), k});
            complete_ = true;
        }
        std::sort(cells_.begin(), cells_.end());
    }

    // Whether every usable sample is indexed, so any place may ask.
    bool complete() const { return complete_; }

    // The passes by sample k's place in its direction: for each, the sample nearest it.
    std::vector<std::size_t> passes(std::size_t k) const
    {
        const Sample& c = samples_[k];
        const double min_cos = std::cos(PASS_MAX_TURN_DEG * 3.14159265358979323846 / 180.0);
        std::vector<std::size_t> near;
        const std::int64_t cx = cell_of(c.x), cy = cell_of(c.y);
        for (std::int64_t ix = cx - 1; ix <= cx + 1; ++ix)
            for (std::int64_t iy = cy - 1; iy <= cy + 1; ++iy) {
                const std::int64_t key = cell_key(ix, iy);
                auto it = std::lower_bound(cells_.begin(), cells_.end(), std::pair<std::int64_t, std::size_t>{key, 0});
                for (; it != cells_.end() && it->first == key; ++it) {
                    const Sample& q = samples_[it->second];
                    const double dx = q.x - c.x, dy = q.y - c.y;
                    if (dx * dx + dy * dy > PASS_RADIUS_M * PASS_RADIUS_M) continue;
                    if (q.hx * c.hx + q.hy * c.hy < min_cos) continue;
                    near.push_back(it->second);
                }
            }
        std::sort(near.begin(), near.end());
        std::vector<std::size_t> out;
        const auto gap = static_cast<std::size_t>(MIN_PASS_GAP_M / LINE_SAMPLE_STEP_M);
        double best_off = 0.0;
        for (std::size_t i = 0; i < near.size(); ++i) {
            const Sample& q = samples_[near[i]];
            const double off = (q.x - c.x) * (q.x - c.x) + (q.y - c.y) * (q.y - c.y);
            if (i == 0 || near[i] - near[i - 1] > gap) {
                out.push_back(near[i]);
                best_off = off;
            } else if (off < best_off) {
                out.back() = near[i];
                best_off = off;
            }
        }
        return out;
    }

private:
    const std::vector<Sample>& samples_;
    std::vector<std::pair<std::int64_t, std::size_t>> cells_;
    bool complete_ = false;
};

double mean_kmh(const std::vector<Sample>& samples, const std::vector<std::size_t>& passes)
{
    double sum = 0.0;
    for (std::size_t q : passes) sum += samples[q].kmh;
    return passes.empty() ? 0.0 : sum / static_cast<double>(passes.size());
}

bool straight_at(const std::vector<Sample>& samples, std::size_t k)
{
    if (k < STRAIGHT_HALF_SPAN || k + STRAIGHT_HALF_SPAN >= samples.size()) return false;
    const Sample& a = samples[k - STRAIGHT_HALF_SPAN];
    const Sample& b = samples[k + STRAIGHT_HALF_SPAN];
    if (!a.usable || !b.usable) return false;
    const double cos_turn = a.hx * b.hx + a.hy * b.hy;
    return cos_turn >= std::cos(STRAIGHT_MAX_TURN_DEG * 3.14159265358979323846 / 180.0);
}

}  // namespace

std::optional<Gate> find_start_line(const TrackSeries& s, const CancelFlag* cancel)
{
    if (!s.time_s) return std::nullopt;
    const std::vector<Sample> samples = sample_track(s, cancel);
    std::size_t usable = 0;
    for (const Sample& sample : samples) usable += sample.usable;
    if (usable == 0) return std::nullopt;

    // The loop passed most often, from a spread of places along the whole track:
    // every stride-th usable sample.
    const std::size_t stride = std::max<std::size_t>(1, usable / COARSE_CANDIDATES);
    std::vector<std::size_t> spread;
    for (std::size_t k = 0, nth = 0; k < samples.size(); ++k)
        if (samples[k].usable && nth++ % stride == 0) spread.push_back(k);
    std::vector<std::size_t> best_passes;
    std::optional<PassFinder> spread_finder(std::in_place, samples, spread);
    for (std::size_t k : spread) {
        stop_if_cancelled(cancel);
        auto passes = spread_finder->passes(k);
        if (passes.size() > best_passes.size()) best_passes = std::move(passes);
    }
    if (!spread_finder->complete()) spread_finder.reset();
    if (best_passes.size() < static_cast<std::size_t>(MIN_PASSES)) return std::nullopt;

    // Every place of one round of that loop, from one pass to the next.
    struct Place {
        std::size_t k;
        std::vector<std::size_t> passes;
        double kmh;
        bool straight;
    };
    std::vector<Place> places;
    const std::size_t first = best_passes[0], last = best_passes[1];
    const std::size_t loop_stride = std::max<std::size_t>(1, (last - first) / LOOP_CANDIDATES);
    std::vector<std::size_t> round;
    for (std::size_t k = first; k < last; k += loop_stride)
        if (samples[k].usable) round.push_back(k);
    if (!spread_finder) spread_finder.emplace(samples, round);
    const PassFinder& finder = *spread_finder;
    std::size_t most = 0;
    for (std::size_t k : round) {
        stop_if_cancelled_at(cancel, k - first);
        auto passes = finder.passes(k);
        most = std::max(most, passes.size());
        const double kmh = mean_kmh(samples, passes);
        places.push_back({k, std::move(passes), kmh, straight_at(samples, k)});
    }

    // The straights among the places passed most often, and the fastest of them. The
    // places make one round, so the scan starts off a straight and wraps around.
    // Where the log begins and ends adds a pass to part of the round: one pass less
    // still counts as the loop.
    const std::size_t loop_passes = std::max<std::size_t>(MIN_PASSES, most - 1);
    const auto on_straight = [&](std::size_t i) { return places[i].passes.size() >= loop_passes && places[i].straight; };
    const std::size_t count = places.size();
    std::size_t start = 0;
    while (start < count && on_straight(start)) ++start;
    const Place* chosen = nullptr;
    double chosen_kmh = -1.0;
    bool chosen_long = false;
    for (std::size_t i = 0; start < count && i < count;) {
        if (!on_straight((start + i) % count)) {
            ++i;
            continue;
        }
        std::size_t j = i;
        double sum = 0.0;
        while (j < count && on_straight((start + j) % count)) sum += places[(start + j++) % count].kmh;
        const bool is_long = (j - i) * loop_stride >= MIN_STRAIGHT_SAMPLES;
        const double kmh = sum / static_cast<double>(j - i);
        if ((is_long && !chosen_long) || (is_long == chosen_long && kmh > chosen_kmh)) {
            chosen = &places[(start + (i + j - 1) / 2) % count];
            chosen_kmh = kmh;
            chosen_long = is_long;
        }
        i = j;
    }
    if (!chosen) {
        for (const Place& p : places)
            if (p.passes.size() >= loop_passes && (!chosen || p.kmh > chosen->kmh)) chosen = &p;
    }
    if (!chosen) return std::nullopt;

    Gate gate;
    PlanePoint heading;
    for (std::size_t q : chosen->passes) {
        gate.centre.x += samples[q].x;
        gate.centre.y += samples[q].y;
        heading.x += samples[q].hx;
        heading.y += samples[q].hy;
    }
    const double n = static_cast<double>(chosen->passes.size());
    gate.centre = {gate.centre.x / n, gate.centre.y / n};
    const double len = std::hypot(heading.x, heading.y);
    const Sample& at = samples[chosen->k];
    gate.direction = len > 0.0 ? PlanePoint{heading.x / len, heading.y / len} : PlanePoint{at.hx, at.hy};
    return gate;
}

}  // namespace gps_track_speed::detail

#include "analysis/start_line.hpp"

#include "analysis/plane_length.hpp"
#include "io/bulk_memory.hpp"
#include "io/cancel_check.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

namespace gps_track_speed::detail {

namespace {

constexpr double CELL_M = 20.0;
constexpr double GAP_M = 1000.0;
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
    float kmh = 0.0F;  // above 0 only for a usable sample

    // Running on, with a direction.
    bool usable() const { return kmh > 0.0F; }
};

// The samples, and how many of them are usable and the box they lie in, told as
// they are made so that no walk over them is needed for it.
struct Samples {
    HugeVector<Sample> all;
    std::size_t usable = 0;
    float x0 = 0.0F, x1 = 0.0F, y0 = 0.0F, y1 = 0.0F;  // the usable ones' box

    void count(const Sample& m)
    {
        if (!m.usable()) return;
        if (usable++ == 0) {
            x0 = x1 = m.x;
            y0 = y1 = m.y;
        }
        x0 = std::min(x0, m.x);
        x1 = std::max(x1, m.x);
        y0 = std::min(y0, m.y);
        y1 = std::max(y1, m.y);
    }
};

// Places every LINE_SAMPLE_STEP_M along the track, found in one walk. A sample's
// heading and speed come from the samples on either side, so each is finished when
// the one after it is placed.
Samples sample_track(const TrackSeries& s, const CancelFlag* cancel)
{
    Samples made;
    HugeVector<Sample>& out = made.all;
    if (s.count < 2) return made;
    const auto& t = *s.time_s;
    const double total = s.distance_m.back();
    // A track that jumps thousands of kilometres between fixes (a logger's glitch to 0,0
    // and back) would take millions of samples per jump, on a straight that is no road:
    // past this many samples the insides of steps longer than GAP_M are left out, and a
    // track that needs more even so gets no line.
    const double budget = 8.0 * static_cast<double>(s.count) + 1e6;
    const bool skip_gaps = total / LINE_SAMPLE_STEP_M > budget;
    out.reserve(static_cast<std::size_t>(std::min(total / LINE_SAMPLE_STEP_M, budget)) + 2);
    // The last three samples' places (whether placed) and times: [0] two back, [2] the newest.
    std::array<PlanePoint, 3> p{};
    std::array<double, 3> time{};
    std::array<bool, 3> placed{};
    const auto finish = [&](Sample& m) {
        if (!placed[0] || !placed[1] || !placed[2]) return;
        const double dx = p[2].x - p[0].x, dy = p[2].y - p[0].y;
        const double chord = plane_length(dx, dy);
        const double dt = time[2] - time[0];
        // Noise on the spot wanders to and fro: its 20 m of track span far less.
        if (chord < 0.75 * 2.0 * LINE_SAMPLE_STEP_M || dt <= 0.0) return;
        m.hx = static_cast<float>(dx / chord);
        m.hy = static_cast<float>(dy / chord);
        m.kmh = static_cast<float>(2.0 * LINE_SAMPLE_STEP_M / dt * 3.6);
    };
    std::size_t a = 0;
    for (double d = 0.0; d <= total; d += LINE_SAMPLE_STEP_M) {
        stop_if_cancelled_at(cancel, out.size());
        while (a + 1 < s.count && s.distance_m[a + 1] <= d) ++a;
        if (skip_gaps && a + 1 < s.count && s.distance_m[a + 1] - s.distance_m[a] > GAP_M &&
            s.distance_m[a + 1] - d > 2.0 * LINE_SAMPLE_STEP_M) {
            // On to the last sample before the step's far end; no sample is finished across it.
            d += std::floor((s.distance_m[a + 1] - d) / LINE_SAMPLE_STEP_M - 1.0) * LINE_SAMPLE_STEP_M;
            placed = {};
        }
        if (static_cast<double>(out.size()) > budget) return {};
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
        if (out.size() >= 2) {
            finish(out.back());
            made.count(out.back());
        }
        Sample sample;
        sample.x = static_cast<float>(p[2].x);
        sample.y = static_cast<float>(p[2].y);
        out.push_back(sample);
    }
    // The first and last samples, with a side missing, were never finished: unusable.
    return made;
}

std::int64_t cell_key(std::int64_t cx, std::int64_t cy) { return cx * 4'000'000'000LL + cy; }

// floor(v / CELL_M) without a call into the maths library, once or twice for every
// sample: truncation, one lower for a negative quotient with a fraction. Exact for
// any place a sample can have (quotients far below 2^63).
std::int64_t cell_of(double v)
{
    const double q = v / CELL_M;
    const auto whole = static_cast<std::int64_t>(q);
    return whole - static_cast<std::int64_t>(q < static_cast<double>(whole));
}

// A set of cells asked for by every sample of a long drive: open addressing, so that
// each sample costs one hash and a probe or two instead of a binary search.
class CellSet {
public:
    explicit CellSet(const std::vector<std::int64_t>& keys)
    {
        std::size_t size = 16;
        while (size < keys.size() * 2) size *= 2;
        mask_ = size - 1;
        slots_.assign(size, EMPTY);
        for (std::int64_t key : keys) {
            std::size_t i = slot(key);
            while (slots_[i] != EMPTY && slots_[i] != key) i = (i + 1) & mask_;
            slots_[i] = key;
        }
    }

    bool contains(std::int64_t key) const
    {
        for (std::size_t i = slot(key);; i = (i + 1) & mask_) {
            if (slots_[i] == key) return true;
            if (slots_[i] == EMPTY) return false;
        }
    }

private:
    // No cell has this key: cells lie within a few hundred thousand kilometres of the centre.
    static constexpr std::int64_t EMPTY = std::numeric_limits<std::int64_t>::min();

    std::size_t slot(std::int64_t key) const
    {
        return static_cast<std::size_t>((static_cast<std::uint64_t>(key) * 0x9E3779B97F4A7C15ULL) >> 32) & mask_;
    }

    std::vector<std::int64_t> slots_;
    std::size_t mask_ = 0;
};

// A grid over the samples' places no larger than this many cells per usable sample
// (plus a few) is held whole: a circuit's laps fill a small one.
constexpr std::size_t DENSE_CELLS_PER_SAMPLE = 4;

class PassFinder {
public:
    // Indexes the samples that the passes by the places `asked` can find, by cell, each
    // cell's in track order. Where the samples lie in a small area (a circuit), a grid
    // over it takes them all and serves any place. Otherwise (a long drive) only the
    // samples in the cells around the asked places are taken, a few hundred places ask,
    // and the index stays small; where they would take most samples, it takes all.
    PassFinder(const Samples& made, const std::vector<std::size_t>& asked) : samples_(made.all)
    {
        const std::size_t usable = made.usable;
        // A cell grows with its place, so the box's cells are the cells of its corners.
        std::int64_t x0 = 0, x1 = -1, y0 = 0, y1 = -1;
        if (usable > 0) {
            x0 = cell_of(made.x0);
            x1 = cell_of(made.x1);
            y0 = cell_of(made.y0);
            y1 = cell_of(made.y1);
        }
        const auto cols = static_cast<std::uint64_t>(x1 - x0 + 1), rows = static_cast<std::uint64_t>(y1 - y0 + 1);
        if (usable > 0 && cols <= usable * DENSE_CELLS_PER_SAMPLE + 1024 && rows <= usable * DENSE_CELLS_PER_SAMPLE + 1024 &&
            cols * rows <= usable * DENSE_CELLS_PER_SAMPLE + 1024)
            index_grid(usable, x0, y0, cols, rows);
        else
            index_cells(usable, asked);
    }

    // Whether every usable sample is indexed, so any place may ask.
    bool complete() const { return complete_; }

    // The passes by sample k's place in its direction: for each, the sample nearest it.
    std::vector<std::size_t> passes(std::size_t k) const
    {
        const Sample& c = samples_[k];
        const double min_cos = std::cos(PASS_MAX_TURN_DEG * 3.14159265358979323846 / 180.0);
        // Each cell's hits are in track order; merged, all are.
        near_.clear();
        std::array<std::size_t, 10> ends{};
        std::size_t runs = 0;
        const std::int64_t cx = cell_of(c.x), cy = cell_of(c.y);
        for (std::int64_t ix = cx - 1; ix <= cx + 1; ++ix)
            for (std::int64_t iy = cy - 1; iy <= cy + 1; ++iy) {
                const auto [from, to] = cell_entries(ix, iy);
                for (const Entry* q = from; q != to; ++q) {
                    const double dx = q->x - c.x, dy = q->y - c.y;
                    if (dx * dx + dy * dy > PASS_RADIUS_M * PASS_RADIUS_M) continue;
                    if (q->hx * c.hx + q->hy * c.hy < min_cos) continue;
                    near_.push_back({q->k, (q->x - c.x) * (q->x - c.x) + (q->y - c.y) * (q->y - c.y)});
                }
                if (near_.size() > (runs ? ends[runs - 1] : 0)) ends[runs++] = near_.size();
            }
        merge_runs(ends, runs);
        const auto gap = static_cast<std::size_t>(MIN_PASS_GAP_M / LINE_SAMPLE_STEP_M);
        const auto starts_pass = [&](std::size_t i) { return i == 0 || near_[i].k - near_[i - 1].k > gap; };
        // Counted first, so the list is made once rather than grown pass by pass,
        // copying itself into fresh memory at every place asked.
        std::size_t count = 0;
        for (std::size_t i = 0; i < near_.size(); ++i) count += starts_pass(i);
        std::vector<std::size_t> out;
        out.reserve(count);
        double best_off = 0.0;
        for (std::size_t i = 0; i < near_.size(); ++i) {
            const Hit& q = near_[i];
            if (starts_pass(i)) {
                out.push_back(q.k);
                best_off = q.off;
            } else if (q.off < best_off) {
                out.back() = q.k;
                best_off = q.off;
            }
        }
        return out;
    }

private:
    // A usable sample's place and heading, copied where its cell's samples lie together.
    struct Entry {
        float x, y, hx, hy;
        std::size_t k;
    };
    struct Hit {
        std::size_t k;
        float off;  // squared distance from the asking place
    };

    // Every usable sample, by a counting sort over the grid's cells.
    void index_grid(std::size_t usable, std::int64_t x0, std::int64_t y0, std::uint64_t cols, std::uint64_t rows)
    {
        x0_ = x0;
        y0_ = y0;
        cols_ = static_cast<std::int64_t>(cols);
        rows_ = static_cast<std::int64_t>(rows);
        starts_.assign(cols * rows + 1, 0);
        const auto cell = [&](const Sample& m) {
            return static_cast<std::size_t>((cell_of(m.x) - x0_) * rows_ + (cell_of(m.y) - y0_));
        };
        for (const Sample& m : samples_)
            if (m.usable()) ++starts_[cell(m) + 1];
        for (std::size_t c = 1; c < starts_.size(); ++c) starts_[c] += starts_[c - 1];
        entries_ = HugeVector<Entry>(usable);
        std::vector<std::size_t> fill(starts_.begin(), starts_.end() - 1);
        for (std::size_t k = 0; k < samples_.size(); ++k) {
            const Sample& m = samples_[k];
            if (m.usable()) entries_[fill[cell(m)]++] = {m.x, m.y, m.hx, m.hy, k};
        }
        complete_ = true;
    }

    // The samples in the cells around the asked places, or all where that is most.
    void index_cells(std::size_t usable, const std::vector<std::size_t>& asked)
    {
        std::vector<std::int64_t> wanted;
        wanted.reserve(asked.size() * 9);
        for (std::size_t k : asked) {
            const std::int64_t cx = cell_of(samples_[k].x), cy = cell_of(samples_[k].y);
            for (std::int64_t ix = cx - 1; ix <= cx + 1; ++ix)
                for (std::int64_t iy = cy - 1; iy <= cy + 1; ++iy) wanted.push_back(cell_key(ix, iy));
        }
        const CellSet wanted_set(wanted);
        HugeVector<std::pair<std::int64_t, std::size_t>> cells;
        for (std::size_t k = 0; k < samples_.size(); ++k) {
            if (!samples_[k].usable()) continue;
            const std::int64_t key = cell_key(cell_of(samples_[k].x), cell_of(samples_[k].y));
            if (wanted_set.contains(key)) cells.push_back({key, k});
        }
        if (cells.size() * 2 > usable) {
            cells.clear();
            cells.reserve(usable);
            for (std::size_t k = 0; k < samples_.size(); ++k)
                if (samples_[k].usable()) cells.push_back({cell_key(cell_of(samples_[k].x), cell_of(samples_[k].y)), k});
            complete_ = true;
        }
        std::sort(cells.begin(), cells.end());
        keys_.reserve(cells.size());
        entries_.reserve(cells.size());
        for (const auto& [key, k] : cells) {
            const Sample& m = samples_[k];
            keys_.push_back(key);
            entries_.push_back({m.x, m.y, m.hx, m.hy, k});
        }
    }

    std::pair<const Entry*, const Entry*> cell_entries(std::int64_t ix, std::int64_t iy) const
    {
        if (keys_.empty() && !starts_.empty()) {
            if (ix < x0_ || iy < y0_ || ix >= x0_ + cols_ || iy >= y0_ + rows_) return {nullptr, nullptr};
            const auto c = static_cast<std::size_t>((ix - x0_) * rows_ + (iy - y0_));
            return {entries_.data() + starts_[c], entries_.data() + starts_[c + 1]};
        }
        const std::int64_t key = cell_key(ix, iy);
        const auto [lo, hi] = std::equal_range(keys_.begin(), keys_.end(), key);
        return {entries_.data() + (lo - keys_.begin()), entries_.data() + (hi - keys_.begin())};
    }

    // Merges near_'s runs (each in track order, ending at `ends`) into one.
    void merge_runs(std::array<std::size_t, 10>& ends, std::size_t runs) const
    {
        const auto by_k = [](const Hit& a, const Hit& b) { return a.k < b.k; };
        while (runs > 1) {
            merged_.resize(near_.size());
            std::size_t from = 0, out = 0, r = 0;
            for (; r + 1 < runs; r += 2) {
                std::merge(near_.begin() + static_cast<std::ptrdiff_t>(from), near_.begin() + static_cast<std::ptrdiff_t>(ends[r]),
                           near_.begin() + static_cast<std::ptrdiff_t>(ends[r]),
                           near_.begin() + static_cast<std::ptrdiff_t>(ends[r + 1]),
                           merged_.begin() + static_cast<std::ptrdiff_t>(from), by_k);
                from = ends[r + 1];
                ends[out++] = from;
            }
            if (r < runs) {
                std::copy(near_.begin() + static_cast<std::ptrdiff_t>(from), near_.begin() + static_cast<std::ptrdiff_t>(ends[r]),
                          merged_.begin() + static_cast<std::ptrdiff_t>(from));
                ends[out++] = ends[r];
            }
            near_.swap(merged_);
            runs = out;
        }
    }

    const HugeVector<Sample>& samples_;
    HugeVector<Entry> entries_;
    // The grid: cell (ix, iy)'s entries from starts_[c] to starts_[c + 1], c = (ix - x0_) * rows_ + (iy - y0_).
    std::vector<std::size_t> starts_;
    std::int64_t x0_ = 0, y0_ = 0, cols_ = 0, rows_ = 0;
    // Or the cells' keys, one per entry, in order.
    std::vector<std::int64_t> keys_;
    bool complete_ = false;
    mutable std::vector<Hit> near_, merged_;
};

double mean_kmh(const HugeVector<Sample>& samples, const std::vector<std::size_t>& passes)
{
    double sum = 0.0;
    for (std::size_t q : passes) sum += samples[q].kmh;
    return passes.empty() ? 0.0 : sum / static_cast<double>(passes.size());
}

bool straight_at(const HugeVector<Sample>& samples, std::size_t k)
{
    if (k < STRAIGHT_HALF_SPAN || k + STRAIGHT_HALF_SPAN >= samples.size()) return false;
    const Sample& a = samples[k - STRAIGHT_HALF_SPAN];
    const Sample& b = samples[k + STRAIGHT_HALF_SPAN];
    if (!a.usable() || !b.usable()) return false;
    const double cos_turn = a.hx * b.hx + a.hy * b.hy;
    return cos_turn >= std::cos(STRAIGHT_MAX_TURN_DEG * 3.14159265358979323846 / 180.0);
}

}  // namespace

std::optional<Gate> find_start_line(const TrackSeries& s, const CancelFlag* cancel)
{
    if (!s.time_s) return std::nullopt;
    const Samples made = sample_track(s, cancel);
    const HugeVector<Sample>& samples = made.all;
    const std::size_t usable = made.usable;
    if (usable == 0) return std::nullopt;

    // The loop passed most often, from a spread of places along the whole track:
    // every stride-th usable sample.
    const std::size_t stride = std::max<std::size_t>(1, usable / COARSE_CANDIDATES);
    std::vector<std::size_t> spread;
    for (std::size_t k = 0, nth = 0; k < samples.size(); ++k)
        if (samples[k].usable() && nth++ % stride == 0) spread.push_back(k);
    std::vector<std::size_t> best_passes;
    std::optional<PassFinder> spread_finder(std::in_place, made, spread);
    for (std::size_t k : spread) {
        stop_if_cancelled(cancel);
        auto passes = spread_finder->passes(k);
        if (passes.size() > best_passes.size()) best_passes = std::move(passes);
    }
    if (!spread_finder->complete()) spread_finder.reset();
    if (best_passes.size() < static_cast<std::size_t>(MIN_PASSES)) return std::nullopt;

    // Every place of one round of that loop, from one pass to the next. Its passes
    // are counted, not kept: a long session's thousands of laps at thousands of places
    // made tens of megabytes of fresh memory, and only the chosen place's are used.
    struct Place {
        std::size_t k;
        std::size_t pass_count;
        double kmh;
        bool straight;
    };
    std::vector<Place> places;
    const std::size_t first = best_passes[0], last = best_passes[1];
    const std::size_t loop_stride = std::max<std::size_t>(1, (last - first) / LOOP_CANDIDATES);
    std::vector<std::size_t> round;
    for (std::size_t k = first; k < last; k += loop_stride)
        if (samples[k].usable()) round.push_back(k);
    if (!spread_finder) spread_finder.emplace(made, round);
    places.reserve(round.size());
    const PassFinder& finder = *spread_finder;
    std::size_t most = 0;
    for (std::size_t k : round) {
        stop_if_cancelled_at(cancel, k - first);
        const auto passes = finder.passes(k);
        most = std::max(most, passes.size());
        places.push_back({k, passes.size(), mean_kmh(samples, passes), straight_at(samples, k)});
    }

    // The straights among the places passed most often, and the fastest of them. The
    // places make one round, so the scan starts off a straight and wraps around.
    // Where the log begins and ends adds a pass to part of the round: one pass less
    // still counts as the loop.
    const std::size_t loop_passes = std::max<std::size_t>(MIN_PASSES, most - 1);
    const auto on_straight = [&](std::size_t i) { return places[i].pass_count >= loop_passes && places[i].straight; };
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
            if (p.pass_count >= loop_passes && (!chosen || p.kmh > chosen->kmh)) chosen = &p;
    }
    if (!chosen) return std::nullopt;

    Gate gate;
    PlanePoint heading;
    const std::vector<std::size_t> chosen_passes = finder.passes(chosen->k);
    for (std::size_t q : chosen_passes) {
        gate.centre.x += samples[q].x;
        gate.centre.y += samples[q].y;
        heading.x += samples[q].hx;
        heading.y += samples[q].hy;
    }
    const double n = static_cast<double>(chosen_passes.size());
    gate.centre = {gate.centre.x / n, gate.centre.y / n};
    const double len = std::hypot(heading.x, heading.y);
    const Sample& at = samples[chosen->k];
    gate.direction = len > 0.0 ? PlanePoint{heading.x / len, heading.y / len} : PlanePoint{at.hx, at.hy};
    return gate;
}

}  // namespace gps_track_speed::detail

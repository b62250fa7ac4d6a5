#include "track/speed_derivation.hpp"

#include "io/cancel_check.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <limits>
#include <utility>

namespace gps_track_speed::detail {

namespace {

constexpr double EARTH_RADIUS_M = EARTH_MEAN_RADIUS_M;
constexpr double DEG = RAD_PER_DEG;
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// A detour is a spike when going through the point is more than three times as
// long as going past it, and the extra way would take faster than this: GPS
// jitter at a standstill makes detours too, but slow ones that do little harm.
constexpr double SPIKE_MIN_EXCESS_M_PER_S = 3.0;

// How far (0.036 km/h) a fit may be from the exact one where the fixes of a window
// lie on one line at one pace and the fit is taken from its ends.
constexpr double LINE_TOLERANCE_M_PER_S = 0.01;

// Batcher's odd-even merge sort on SORT_NETWORK_SIZE values: the comparators in
// order, each putting the lower value first. Shorter lists are padded with +inf.
constexpr std::size_t SORT_NETWORK_SIZE = 16;
constexpr std::size_t SORT_NETWORK_COMPARATORS = 63;

constexpr auto SORT_NETWORK = [] {
    std::array<std::pair<std::uint8_t, std::uint8_t>, SORT_NETWORK_COMPARATORS> network{};
    constexpr std::size_t n = SORT_NETWORK_SIZE;
    std::size_t count = 0;
    for (std::size_t p = 1; p < n; p += p)
        for (std::size_t k = p; k >= 1; k /= 2)
            for (std::size_t j = k % p; j + k < n; j += 2 * k)
                for (std::size_t i = 0; i < k && i + j + k < n; ++i)
                    if ((i + j) / (2 * p) == (i + j + k) / (2 * p))
                        network[count++] = {static_cast<std::uint8_t>(i + j), static_cast<std::uint8_t>(i + j + k)};
    if (count != SORT_NETWORK_COMPARATORS) throw "the network has another size";
    return network;
}();

class PieceDeriver {
public:
    PieceDeriver(const TimedTrack& t, std::vector<double>& out, const CancelFlag* cancel)
        : t_(t), out_(out), cancel_(cancel) {}

    // Points [begin, end) form one piece: times present, no segment start inside,
    // no gap beyond MAX_GAP_MS between the latest time so far and the next.
    void derive(std::size_t begin, std::size_t end)
    {
        // Anchors: the points whose time is later than every earlier one of the piece.
        anchors_.clear();
        std::int64_t latest = NO_TIME;
        for (std::size_t i = begin; i < end; ++i)
            if (t_.time_ms[i] > latest) {
                anchors_.push_back(i);
                latest = t_.time_ms[i];
            }
        cos_.resize(anchors_.size());
        for (std::size_t k = 0; k < anchors_.size(); ++k) {
            stop_if_cancelled_at(cancel_, k);
            cos_[k] = std::cos(t_.lat[anchors_[k]] * DEG);
        }

        // Kept: the anchors that are not position spikes.
        kept_.clear();
        for (std::size_t k = 0; k < anchors_.size(); ++k) {
            stop_if_cancelled_at(cancel_, k);
            if (k == 0 || k + 1 == anchors_.size() || !is_spike(k)) kept_.push_back(k);
        }

        // Anchor speeds over the window around each kept anchor; a spike takes the
        // speed of the kept anchor before it.
        anchor_kmh_.assign(anchors_.size(), NaN);
        std::size_t lo = 0, hi = 0;
        for (std::size_t m = 0; m < kept_.size(); ++m) {
            stop_if_cancelled_at(cancel_, m);
            const std::int64_t tm = time_of(kept_[m]);
            while (lo < m && time_of(kept_[lo]) < tm - HALF_WINDOW_MS) ++lo;
            if (hi < m) hi = m;
            while (hi + 1 < kept_.size() && time_of(kept_[hi + 1]) <= tm + HALF_WINDOW_MS) ++hi;
            const std::size_t a = std::min(lo, m > MIN_FIXES_EACH_SIDE ? m - MIN_FIXES_EACH_SIDE : 0);
            const std::size_t b = std::max(hi, std::min(m + MIN_FIXES_EACH_SIDE, kept_.size() - 1));
            if (a == b) continue;
            anchor_kmh_[kept_[m]] = robust_speed_mps(m, a, b) * 3.6;
        }
        for (std::size_t k = 1; k < anchors_.size(); ++k)
            if (std::isnan(anchor_kmh_[k])) anchor_kmh_[k] = anchor_kmh_[k - 1];

        // Points that repeat a time share the speed of the anchor before them.
        std::size_t k = 0;
        for (std::size_t i = begin; i < end; ++i) {
            if (k + 1 < anchors_.size() && anchors_[k + 1] == i) ++k;
            out_[i] = anchor_kmh_[k];
        }
    }

private:
    std::int64_t time_of(std::size_t k) const { return t_.time_ms[anchors_[k]]; }


    // Theil-Sen velocity over the kept anchors a..b: the median, east and north
    // apart, of the velocities between the fixes of the window's first half and
    // those of its second half. Such pairs span the middle, so their time bases are
    // long and a fix off by a few metres spoils only its own pairs, which the
    // median outvotes. A long window is thinned evenly to MAX_FIT_FIXES, so each
    // point costs a few dozen operations and no allocation.
    double robust_speed_mps(std::size_t m, std::size_t a, std::size_t b) const
    {
        constexpr std::size_t HALF = MAX_FIT_FIXES / 2;
        std::size_t picked[MAX_FIT_FIXES];
        const std::size_t count = std::min(b - a + 1, MAX_FIT_FIXES);
        // Fix p is a + floor(p * (b - a) / (count - 1)), stepped without a division per fix.
        const std::size_t span = b - a, steps = count - 1, whole = span / steps, part = span % steps;
        for (std::size_t p = 0, at = a, carry = 0; p < count; ++p) {
            picked[p] = anchors_[kept_[at]];
            at += whole;
            carry += part;
            if (carry >= steps) {
                carry -= steps;
                ++at;
            }
        }

        const double metres_per_degree = DEG * EARTH_RADIUS_M;
        double e = 0, n = 0;
        if (on_one_line(picked, count, e, n)) {
            e *= cos_[kept_[m]];
            return std::sqrt(e * e + n * n) * metres_per_degree;
        }

        // Degrees per second first: the median commutes with the scaling to metres.
        double east[(HALF + 1) * (HALF + 1)] = {}, north[std::size(east)] = {};
        static_assert(std::size(east) <= SORT_NETWORK_SIZE);
        std::size_t pairs = 0;
        const std::size_t middle = count / 2;
        for (std::size_t p = 0; p < count - middle; ++p)
            for (std::size_t q = std::max(middle, p + 1); q < count; ++q) {
                const std::size_t i = picked[p], j = picked[q];
                const double per_second = 1000.0 / static_cast<double>(t_.time_ms[j] - t_.time_ms[i]);
                east[pairs] = lon_difference(t_.lon[j], t_.lon[i]) * per_second;
                north[pairs] = (t_.lat[j] - t_.lat[i]) * per_second;
                ++pairs;
            }
        e = median(east, pairs) * cos_[kept_[m]];
        n = median(north, pairs);
        return std::sqrt(e * e + n * n) * metres_per_degree;
    }

    // Fixes on one straight line at one pace, as simulated or heavily smoothed tracks
    // have them: then every pair's velocity, and so their median, is within
    // LINE_TOLERANCE_M_PER_S of the velocity from the first fix to the last (a pair
    // at least one step apart sees two deviations of at most half the tolerance times
    // that step), which is returned in degrees per second without the fit.
    bool on_one_line(const std::size_t* picked, std::size_t count, double& east, double& north) const
    {
        const std::size_t first = picked[0], last = picked[count - 1];
        const double span_ms = static_cast<double>(t_.time_ms[last] - t_.time_ms[first]);
        const double east_per_ms = lon_difference(t_.lon[last], t_.lon[first]) / span_ms;
        const double north_per_ms = (t_.lat[last] - t_.lat[first]) / span_ms;
        std::int64_t shortest_step_ms = t_.time_ms[last] - t_.time_ms[first];
        for (std::size_t p = 1; p < count; ++p)
            shortest_step_ms = std::min(shortest_step_ms, t_.time_ms[picked[p]] - t_.time_ms[picked[p - 1]]);
        // Degrees, of latitude or of longitude: the latter are never longer.
        const double tolerance =
            LINE_TOLERANCE_M_PER_S * static_cast<double>(shortest_step_ms) / 1000.0 / 2 / (DEG * EARTH_RADIUS_M);
        for (std::size_t p = 1; p + 1 < count; ++p) {
            const std::size_t i = picked[p];
            const double ms = static_cast<double>(t_.time_ms[i] - t_.time_ms[first]);
            if (std::abs(lon_difference(t_.lon[i], t_.lon[first]) - east_per_ms * ms) > tolerance ||
                std::abs(t_.lat[i] - t_.lat[first] - north_per_ms * ms) > tolerance)
                return false;
        }
        east = east_per_ms * 1000.0;
        north = north_per_ms * 1000.0;
        return true;
    }

    // The lists are short and their order is random when fixes are noisy, so a
    // sorting network (no branches to mispredict) beats comparison sorts.
    static double median(double* v, std::size_t n)
    {
        double sorted[SORT_NETWORK_SIZE];
        std::copy(v, v + n, sorted);
        std::fill(sorted + n, sorted + SORT_NETWORK_SIZE, std::numeric_limits<double>::infinity());
#pragma GCC unroll 64
        for (const auto& [i, j] : SORT_NETWORK) {
            const double low = std::min(sorted[i], sorted[j]), high = std::max(sorted[i], sorted[j]);
            sorted[i] = low;
            sorted[j] = high;
        }
        const std::size_t h = n / 2;
        return n % 2 ? sorted[h] : (sorted[h - 1] + sorted[h]) / 2;
    }

    // Metres between two anchors a few seconds apart, on the plane tangent at the
    // first: within the few hundred metres a spike spans, this differs from the
    // great circle by far less than GPS noise, at a fraction of its cost.
    double local_distance(std::size_t k1, std::size_t k2) const
    {
        const std::size_t i = anchors_[k1], j = anchors_[k2];
        const double east = lon_difference(t_.lon[j], t_.lon[i]) * cos_[k1], north = t_.lat[j] - t_.lat[i];
        return std::sqrt(east * east + north * north) * (DEG * EARTH_RADIUS_M);
    }

    bool is_spike(std::size_t k) const
    {
        const double in = local_distance(k, k - 1), out = local_distance(k, k + 1);
        const double past = local_distance(k - 1, k + 1);
        const double excess = in + out - past;
        const double seconds = static_cast<double>(time_of(k + 1) - time_of(k - 1)) / 1000.0;
        return excess > 2 * past && excess > SPIKE_MIN_EXCESS_M_PER_S * seconds;
    }

    const TimedTrack& t_;
    std::vector<double>& out_;
    const CancelFlag* cancel_;
    std::vector<std::size_t> anchors_, kept_;
    std::vector<double> cos_, anchor_kmh_;
};

}  // namespace

std::vector<double> derive_speeds_kmh(const TimedTrack& t, const CancelFlag* cancel)
{
    const std::size_t n = std::min({t.lat.size(), t.lon.size(), t.time_ms.size()});
    std::vector<double> out(n, NaN);
    PieceDeriver deriver(t, out, cancel);
    // A damaged row can hold a position no fix can have; it gets no speed and,
    // like a missing time, breaks the track, so no distance is measured to it.
    const auto usable = [&t](std::size_t i) {
        return t.time_ms[i] != NO_TIME && usable_position(t.lat[i], t.lon[i]);
    };
    std::size_t i = 0;
    while (i < n) {
        if (!usable(i)) {
            ++i;
            continue;
        }
        const std::size_t begin = i;
        std::int64_t latest = t.time_ms[i];
        for (++i; i < n; ++i) {
            const std::int64_t ti = t.time_ms[i];
            if (!usable(i) || (t.starts_piece && (*t.starts_piece)[i])) break;
            // A long pause, or a jump back in time: the clock or the recording restarted.
            if (ti - latest > MAX_GAP_MS || latest - ti > MAX_GAP_MS) break;
            latest = std::max(latest, ti);
        }
        deriver.derive(begin, i);
        stop_if_cancelled(cancel);
    }
    return out;
}

std::vector<double> derive_sample_speeds_kmh(const TimedTrack& t)
{
    const std::size_t n = std::min({t.lat.size(), t.lon.size(), t.time_ms.size()});
    if (n <= SAMPLE_STRETCHES * SAMPLE_STRETCH_POINTS) return derive_speeds_kmh(t);
    std::vector<double> out(n, NaN);
    std::vector<double> lat, lon;
    std::vector<std::int64_t> time_ms;
    std::vector<std::uint8_t> starts_piece;
    for (std::size_t s = 0; s < SAMPLE_STRETCHES; ++s) {
        const std::size_t begin = s * (n - SAMPLE_STRETCH_POINTS) / (SAMPLE_STRETCHES - 1);
        const auto from = static_cast<std::ptrdiff_t>(begin), to = from + std::ptrdiff_t{SAMPLE_STRETCH_POINTS};
        lat.assign(t.lat.begin() + from, t.lat.begin() + to);
        lon.assign(t.lon.begin() + from, t.lon.begin() + to);
        time_ms.assign(t.time_ms.begin() + from, t.time_ms.begin() + to);
        if (t.starts_piece) starts_piece.assign(t.starts_piece->begin() + from, t.starts_piece->begin() + to);
        const std::vector<double> stretch =
            derive_speeds_kmh({lat, lon, time_ms, t.starts_piece ? &starts_piece : nullptr});
        std::copy(stretch.begin(), stretch.end(), out.begin() + from);
    }
    return out;
}

}  // namespace gps_track_speed::detail

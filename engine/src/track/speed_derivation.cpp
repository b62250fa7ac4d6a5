#include "track/speed_derivation.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace gps_track_speed::detail {

namespace {

constexpr double EARTH_RADIUS_M = 6'371'008.8;  // mean radius
constexpr double DEG = 3.14159265358979323846 / 180.0;
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Haversine with the cosines of both latitudes given, as every point's cosine is
// used for both of its stretches.
double haversine_m(double lat1, double lon1, double cos1, double lat2, double lon2, double cos2)
{
    const double s_lat = std::sin((lat2 - lat1) * DEG / 2);
    const double s_lon = std::sin((lon2 - lon1) * DEG / 2);
    const double h = std::min(1.0, s_lat * s_lat + cos1 * cos2 * s_lon * s_lon);
    return 2 * EARTH_RADIUS_M * std::asin(std::sqrt(h));
}

// A detour is a spike when going through the point is more than three times as
// long as going past it, and the extra way would take faster than this: GPS
// jitter at a standstill makes detours too, but slow ones that do little harm.
constexpr double SPIKE_MIN_EXCESS_M_PER_S = 3.0;

class PieceDeriver {
public:
    PieceDeriver(const TimedTrack& t, std::vector<double>& out) : t_(t), out_(out) {}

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
        for (std::size_t k = 0; k < anchors_.size(); ++k) cos_[k] = std::cos(t_.lat[anchors_[k]] * DEG);

        // Kept: the anchors that are not position spikes.
        kept_.clear();
        for (std::size_t k = 0; k < anchors_.size(); ++k)
            if (k == 0 || k + 1 == anchors_.size() || !is_spike(k)) kept_.push_back(k);

        // Anchor speeds over the window around each kept anchor; a spike takes the
        // speed of the kept anchor before it.
        anchor_kmh_.assign(anchors_.size(), NaN);
        std::size_t lo = 0, hi = 0;
        for (std::size_t m = 0; m < kept_.size(); ++m) {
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

    double distance(std::size_t k1, std::size_t k2) const
    {
        const std::size_t i = anchors_[k1], j = anchors_[k2];
        return haversine_m(t_.lat[i], t_.lon[i], cos_[k1], t_.lat[j], t_.lon[j], cos_[k2]);
    }

    // Theil-Sen velocity over the kept anchors a..b: the median, east and north
    // apart, of the velocities between every pair of fixes. A fix that is off by a
    // few metres spoils only its own pairs, which the median outvotes; a long
    // window is thinned evenly to MAX_FIT_FIXES so the work per point stays small.
    double robust_speed_mps(std::size_t m, std::size_t a, std::size_t b) const
    {
        std::size_t picked[MAX_FIT_FIXES];
        const std::size_t count = std::min(b - a + 1, MAX_FIT_FIXES);
        for (std::size_t p = 0; p < count; ++p) picked[p] = a + p * (b - a) / (count - 1);

        // Degrees per second first: the median commutes with the scaling to metres.
        double east[MAX_FIT_FIXES * (MAX_FIT_FIXES - 1) / 2] = {}, north[std::size(east)] = {};
        std::size_t pairs = 0;
        for (std::size_t p = 0; p < count; ++p)
            for (std::size_t q = p + 1; q < count; ++q) {
                const std::size_t i = anchors_[kept_[picked[p]]], j = anchors_[kept_[picked[q]]];
                const double per_second =
                    1000.0 / static_cast<double>(time_of(kept_[picked[q]]) - time_of(kept_[picked[p]]));
                east[pairs] = (t_.lon[j] - t_.lon[i]) * per_second;
                north[pairs] = (t_.lat[j] - t_.lat[i]) * per_second;
                ++pairs;
            }
        const double metres_per_degree = DEG * EARTH_RADIUS_M;
        const double e = median(east, pairs) * cos_[kept_[m]], n = median(north, pairs);
        return std::sqrt(e * e + n * n) * metres_per_degree;
    }

    // Insertion sort: the lists are a few dozen values at most.
    static double median(double* v, std::size_t n)
    {
        for (std::size_t i = 1; i < n; ++i) {
            const double x = v[i];
            std::size_t j = i;
            for (; j > 0 && v[j - 1] > x; --j) v[j] = v[j - 1];
            v[j] = x;
        }
        const std::size_t h = n / 2;
        return n % 2 ? v[h] : (v[h - 1] + v[h]) / 2;
    }

    bool is_spike(std::size_t k) const
    {
        const double in = distance(k - 1, k), out = distance(k, k + 1);
        const double past = distance(k - 1, k + 1);
        const double excess = in + out - past;
        const double seconds = static_cast<double>(time_of(k + 1) - time_of(k - 1)) / 1000.0;
        return excess > 2 * past && excess > SPIKE_MIN_EXCESS_M_PER_S * seconds;
    }

    const TimedTrack& t_;
    std::vector<double>& out_;
    std::vector<std::size_t> anchors_, kept_;
    std::vector<double> cos_, anchor_kmh_;
};

}  // namespace

double great_circle_m(double lat1, double lon1, double lat2, double lon2)
{
    return haversine_m(lat1, lon1, std::cos(lat1 * DEG), lat2, lon2, std::cos(lat2 * DEG));
}

std::vector<double> derive_speeds_kmh(const TimedTrack& t)
{
    const std::size_t n = std::min({t.lat.size(), t.lon.size(), t.time_ms.size()});
    std::vector<double> out(n, NaN);
    PieceDeriver deriver(t, out);
    std::size_t i = 0;
    while (i < n) {
        if (t.time_ms[i] == NO_TIME) {
            ++i;
            continue;
        }
        const std::size_t begin = i;
        std::int64_t latest = t.time_ms[i];
        for (++i; i < n; ++i) {
            const std::int64_t ti = t.time_ms[i];
            if (ti == NO_TIME || (t.starts_piece && (*t.starts_piece)[i])) break;
            // A long pause, or a jump back in time: the clock or the recording restarted.
            if (ti - latest > MAX_GAP_MS || latest - ti > MAX_GAP_MS) break;
            latest = std::max(latest, ti);
        }
        deriver.derive(begin, i);
    }
    return out;
}

}  // namespace gps_track_speed::detail

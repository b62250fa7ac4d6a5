/*
 * Settles each point's speed after a reader has run. settle_speeds counts how the file gives its
 * speeds and derives speeds from times only when a point needs one or a unit needs judging. It
 * lets unit_from_motion overrule a conventional unit, then rewrites the values in km/h in place.
 * Each point lands in exactly one of recorded_kmh, recorded_other, derived or without_speed.
 */
#include "track/speed_sources.hpp"

#include "io/cancel_check.hpp"
#include "track/speed_derivation.hpp"
#include "track/speed_unit.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace gps_track_speed::detail {

// Example: values logged in m/s against derived km/h give a median ratio near 1/3.6, and 3.6 times
// that is about 1, so its log is near 0 and m/s is chosen. Knots and mph lie 0.14 apart on the log
// scale, so their ±0.07 windows never both hold.
std::optional<SpeedUnit> unit_from_motion(const std::vector<double>& values, const std::vector<std::uint8_t>& count,
                                          const std::vector<double>& derived_kmh)
{
    std::vector<double> ratios;
    for (std::size_t i = 0; i < values.size() && i < derived_kmh.size(); ++i)
        if (count[i] && derived_kmh[i] > MOVING_KMH && values[i] > 0) ratios.push_back(values[i] / derived_kmh[i]);
    if (ratios.size() < ENOUGH_MOVING_POINTS) return std::nullopt;
    // nth_element only partly orders the ratios, and for an even count this takes the upper of the
    // two middle ones.
    std::nth_element(ratios.begin(), ratios.begin() + static_cast<std::ptrdiff_t>(ratios.size() / 2), ratios.end());
    const double median = ratios[ratios.size() / 2];
    for (SpeedUnit unit : {SpeedUnit::kmh, SpeedUnit::m_per_s, SpeedUnit::knots, SpeedUnit::mph})
        if (std::abs(std::log(median * kmh_per(unit))) < RATIO_TOLERANCE) return unit;
    return std::nullopt;
}

LoadReport settle_speeds(const std::vector<double>& lat, const std::vector<double>& lon, const ReadSpeeds& read,
                         bool derive, const CancelFlag* cancel)
{
    std::vector<double>& speed = *read.values;
    std::vector<std::uint8_t>& source = *read.sources;
    const std::size_t n = speed.size();
    LoadReport report;
    report.beyond_max_speed = read.beyond_max;

    // The conventional unit of this file's unstated values (the most common, should
    // a reader ever mix them).
    std::array<std::size_t, 4> conventional_counts{};
    bool any_missing = false;
    for (std::uint8_t code : source) {
        if (code == SpeedSource::NONE) any_missing = true;
        else if (SpeedSource::is_conventional(code)) ++conventional_counts[static_cast<std::size_t>(SpeedSource::unit_of(code))];
    }
    // max_element returns the first of equal counts, so a tie goes to the lower index. With no
    // conventional code at all, conventional is unit 0 and goes unused.
    const auto most = std::max_element(conventional_counts.begin(), conventional_counts.end());
    const bool any_conventional = *most > 0;
    const auto conventional = static_cast<SpeedUnit>(most - conventional_counts.begin());

    // Points without speed need every derived speed; unstated units only need enough
    // of them to be judged.
    std::vector<double> derived;
    const bool has_times = read.time_ms && read.time_ms->size() == n;
    // Every point is derived only when some point lacks a speed; otherwise sampled stretches are
    // enough to judge the unit. Without derive, or with times not one per point, derived stays
    // empty.
    if (derive && has_times && (any_missing || any_conventional)) {
        const TimedTrack timed{lat, lon, *read.time_ms, read.starts_piece};
        derived = any_missing ? derive_speeds_kmh(timed, cancel) : derive_sample_speeds_kmh(timed);
    }

    SpeedUnit unstated_unit = conventional;
    if (any_conventional && derive) {
        if (!derived.empty()) {
            std::vector<std::uint8_t> judged(n);
            for (std::size_t i = 0; i < n; ++i) judged[i] = SpeedSource::is_conventional(source[i]);
            if (auto unit = unit_from_motion(speed, judged, derived)) unstated_unit = *unit;
        }
        // The report names both units only when the motion overruled the convention.
        if (unstated_unit != conventional) {
            report.conventional_unit = conventional;
            report.judged_unit = unstated_unit;
        }
        // A bare speed column is the one unstated source in km/h by convention.
        if (conventional == SpeedUnit::kmh) report.bare_column_unit = unstated_unit;
    }

    std::array<std::size_t, 4> other_units{};
    for (std::size_t i = 0; i < n; ++i) {
        stop_if_cancelled_at(cancel, i);
        std::uint8_t code = source[i];
        if (code != SpeedSource::NONE) {
            const SpeedUnit unit = SpeedSource::is_conventional(code) ? unstated_unit : SpeedSource::unit_of(code);
            const double kmh = speed[i] * kmh_per(unit);
            if (std::abs(kmh) <= MAX_SPEED_KMH) {
                speed[i] = kmh;
                if (unit == SpeedUnit::kmh) {
                    ++report.recorded_kmh;
                } else {
                    ++report.recorded_other;
                    ++other_units[static_cast<std::size_t>(unit)];
                }
                continue;
            }
            // A converted value beyond MAX_SPEED_KMH loses its source and falls through, to be
            // derived or set to 0 like a missing one.
            ++report.beyond_max_speed;
            source[i] = SpeedSource::NONE;
        }
        if (!derived.empty() && !std::isnan(derived[i])) {
            speed[i] = derived[i];
            ++report.derived;
        } else {
            speed[i] = 0.0;
            ++report.without_speed;
        }
    }
    if (report.recorded_other > 0) {
        // other_units is raised only for units other than km/h. The search leaves index 0 out and
        // keeps the lower index on a tie.
        std::size_t best = 1;
        for (std::size_t u = 2; u < other_units.size(); ++u)
            if (other_units[u] > other_units[best]) best = u;
        report.other_unit = static_cast<SpeedUnit>(best);
    }
    return report;
}

}  // namespace gps_track_speed::detail

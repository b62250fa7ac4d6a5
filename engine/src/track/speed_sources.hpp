// The one place that decides a read track's speeds, for every format. A reader
// reports what the file says: positions, each point's recorded speed with its unit
// and how the file tells the unit, times and segment starts. This judges the units
// the file doesn't state in words, converts to km/h, derives the speeds that are
// missing and counts where each point's speed came from.
#pragma once

#include "gps_track_speed.hpp"

#include <cstdint>
#include <optional>
#include <vector>

namespace gps_track_speed::detail {

// A point's recorded speed: none, in a unit the file states in words (a column
// named "Speed(m/s)", an element named speed_kmh, "3.5 kn" in a cell), or in the
// unit such a value conventionally has (a GPX speed element in m/s, a SOG column in
// knots, a bare Speed column in km/h), which the track's own motion may overrule.
class SpeedSource {
public:
    static constexpr std::uint8_t NONE = 0;
    static constexpr std::uint8_t stated(SpeedUnit unit) { return static_cast<std::uint8_t>(1 + static_cast<int>(unit)); }
    static constexpr std::uint8_t conventional(SpeedUnit unit) { return static_cast<std::uint8_t>(5 + static_cast<int>(unit)); }
    static constexpr bool is_conventional(std::uint8_t code) { return code >= 5; }
    static constexpr SpeedUnit unit_of(std::uint8_t code) { return static_cast<SpeedUnit>((code - 1) % 4); }
};

// Everything a reader hands over besides the positions.
struct ReadSpeeds {
    // Per point: the recorded value as written, in its own unit (NaN where none).
    std::vector<double>* values = nullptr;
    // Per point: a SpeedSource code.
    std::vector<std::uint8_t>* sources = nullptr;
    // Per point: milliseconds since 1970 UTC, NO_TIME where a point has none; empty
    // when the file has no times this reading understood.
    const std::vector<std::int64_t>* time_ms = nullptr;
    // Per point: 1 where a new track segment begins; may be null.
    const std::vector<std::uint8_t>* starts_piece = nullptr;
    // Recorded speeds the reader already read as missing, beyond MAX_SPEED_KMH.
    std::size_t beyond_max = 0;
};

// The rule that judges an unstated unit: the median, over the moving points, of the
// recorded value divided by the speed derived from positions and times. A unit
// whose factor makes that median 1 within RATIO_TOLERANCE (on a log scale, so
// ±7 %: knots and mph lie 15 % apart, m/s and km/h 260 %) is the one the values are
// in. Points count as moving above MOVING_KMH, as GPS jitter at a standstill derives
// speeds from nothing; fewer than ENOUGH_MOVING_POINTS of them judge nothing, and
// the conventional unit stands, as it does where no unit fits.
inline constexpr double MOVING_KMH = 5.0;
inline constexpr std::size_t ENOUGH_MOVING_POINTS = 10;
inline constexpr double RATIO_TOLERANCE = 0.07;

// The unit the recorded values are in by that rule, or nullopt where it can't tell.
// `count` says which points' values to judge.
std::optional<SpeedUnit> unit_from_motion(const std::vector<double>& values, const std::vector<std::uint8_t>& count,
                                          const std::vector<double>& derived_kmh);

// Turns `values` into km/h in place (0 where nothing gives a speed) and returns the
// report. With `derive`, units taken by convention are judged against the motion and
// missing speeds derived from the times; without it (the plain readings) recorded
// values are taken as they are and missing ones are 0.
LoadReport settle_speeds(const std::vector<double>& lat, const std::vector<double>& lon, const ReadSpeeds& read,
                         bool derive, const CancelFlag* cancel);

}  // namespace gps_track_speed::detail

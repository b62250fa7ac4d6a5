// Speeds derived from where and when a track's points were recorded, for files
// that record no speed. Kept apart from the readers: a reader reports what the
// file says; this computes what the times and positions imply.
#pragma once

#include "gps_track_speed.hpp"

#include "track/geo_distance.hpp"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace gps_track_speed::detail {

// A point without a usable time.
inline constexpr std::int64_t NO_TIME = std::numeric_limits<std::int64_t>::min();

struct TimedTrack {
    const std::vector<double>& lat;
    const std::vector<double>& lon;
    const std::vector<std::int64_t>& time_ms;       // NO_TIME where a point has none
    const std::vector<std::uint8_t>* starts_piece;  // 1 where a new track segment begins; may be null
};

// One speed per point in km/h, NaN where the times and positions give none (a
// point without time, or alone in its piece of track). Pieces are never bridged:
// a new segment, a missing time or a gap of more than MAX_GAP_MS starts a new one.
// Points whose time is not later than the one before share its speed. A point that
// jumps away and straight back (a position spike) is left out of the distances.
// With a flag, stops with Cancelled soon after it is set.
std::vector<double> derive_speeds_kmh(const TimedTrack& track, const CancelFlag* cancel = nullptr);

// The same, but only over SAMPLE_STRETCHES evenly spread stretches of
// SAMPLE_STRETCH_POINTS consecutive points (NaN elsewhere): enough to judge which
// unit a recorded speed is in, at a small fraction of the cost on a long track.
std::vector<double> derive_sample_speeds_kmh(const TimedTrack& track);

inline constexpr std::size_t SAMPLE_STRETCHES = 64;
inline constexpr std::size_t SAMPLE_STRETCH_POINTS = 256;

inline constexpr std::int64_t MAX_GAP_MS = 60'000;
// Each point's speed is a robust velocity fit (Theil-Sen) over the fixes within
// this many milliseconds either side of it, and at least MIN_FIXES_EACH_SIDE of
// them where the piece has them: fixes logged every few seconds need the wider
// count, fixes logged many times a second the time span, to even out jitter.
inline constexpr std::int64_t HALF_WINDOW_MS = 2'000;
inline constexpr std::size_t MIN_FIXES_EACH_SIDE = 3;
// At most this many fixes of a window enter the fit, spread evenly over it.
inline constexpr std::size_t MAX_FIT_FIXES = 7;

}  // namespace gps_track_speed::detail

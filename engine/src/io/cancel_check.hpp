// The checks that let a caller stop a long call (the CancelFlag of the public header).
#pragma once

#include "gps_track_speed.hpp"

#include <cstddef>

namespace gps_track_speed::detail {

// One relaxed load: the flag only has to be seen soon, not in any order with other memory.
inline void stop_if_cancelled(const CancelFlag* cancel)
{
    if (cancel && cancel->load(std::memory_order_relaxed)) [[unlikely]]
        throw Cancelled();
}

// For loops over points: a check every POINTS_PER_CHECK iterations, a few
// milliseconds of work at most, so a loop costs no measurable time for it.
inline constexpr std::size_t POINTS_PER_CHECK = 1 << 14;

inline void stop_if_cancelled_at(const CancelFlag* cancel, std::size_t i)
{
    if (i % POINTS_PER_CHECK == 0) stop_if_cancelled(cancel);
}

}  // namespace gps_track_speed::detail

// Numbers to text for the writers: locale-independent and correctly rounded.
#pragma once

#include <string>

namespace gps_track_speed::detail {

// Appends v with exactly `decimals` decimals, correctly rounded from the binary value
// (0.25 with one decimal is "0.2"). v must be finite.
void append_fixed(std::string& out, double v, int decimals);

// Appends v in the shortest form that reads back as the same double ("0.5",
// "1e-06", "1e+300"; JSON reads each). v must be finite.
void append_shortest(std::string& out, double v);

// Appends an integer in decimal.
void append_int(std::string& out, long long v);

}  // namespace gps_track_speed::detail

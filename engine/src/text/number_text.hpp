// Numbers to text for the writers: locale-independent and correctly rounded.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace gps_track_speed::detail {

// The longest text write_fixed makes: a sign, 309 integer digits, a point and the
// decimals the writers ask for.
inline constexpr std::size_t FIXED_TEXT_ROOM = 400;

// |v| × 10^decimals correctly rounded to an integer (ties to even, as the text of
// append_fixed rounds them), for finite v, decimals 0 to 9 and a result below 10^18;
// nullopt otherwise. The writers' numbers (positions, speeds, elevations) all take
// this way, one integer multiplication and a shift, where the general conversion
// works out each digit.
std::optional<std::uint64_t> fixed_units(double v, int decimals);

// Writes v with exactly `decimals` decimals at out, correctly rounded from the binary
// value, as append_fixed does, and returns the end; out has FIXED_TEXT_ROOM bytes.
char* write_fixed(char* out, double v, int decimals);

// Appends v with exactly `decimals` decimals, correctly rounded from the binary value
// (0.25 with one decimal is "0.2"). v must be finite.
void append_fixed(std::string& out, double v, int decimals);

// Appends v in the shortest form that reads back as the same double ("0.5",
// "1e-06", "1e+300"; JSON reads each). v must be finite.
void append_shortest(std::string& out, double v);

// Appends an integer in decimal.
void append_int(std::string& out, long long v);

}  // namespace gps_track_speed::detail

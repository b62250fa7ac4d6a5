// ASCII character helpers for file formats whose keywords are ASCII: the
// locale never decides what a digit or an upper-case letter is.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>

namespace gps_track_speed::detail {

constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }

constexpr char to_lower_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

inline std::string lower_ascii(std::string_view s)
{
    std::string out(s);
    for (char& c : out) c = to_lower_ascii(c);
    return out;
}

constexpr bool equals_ignoring_case(std::string_view a, std::string_view b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](char x, char y) { return to_lower_ascii(x) == to_lower_ascii(y); });
}

// Hexadecimal digits for escapes (lower case) and colour texts (upper case).
inline constexpr char HEX_LOWER[] = "0123456789abcdef";
inline constexpr char HEX_UPPER[] = "0123456789ABCDEF";

}  // namespace gps_track_speed::detail

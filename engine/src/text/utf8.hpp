// UTF-8 validity, for texts that must stay readable wherever they are written.
#pragma once

#include <cstddef>
#include <string_view>

namespace gps_track_speed::detail {

// Length of the well-formed UTF-8 sequence of two or more bytes at the start of
// `s` (no overlong forms, no surrogates, at most U+10FFFF), or 0. ASCII gives 0:
// callers handle single bytes themselves.
constexpr std::size_t utf8_sequence(std::string_view s)
{
    if (s.empty()) return 0;
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char lead = b(0);
    std::size_t len = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) len = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) { len = 3; if (lead == 0xE0) lo = 0xA0; if (lead == 0xED) hi = 0x9F; }
    else if (lead >= 0xF0 && lead <= 0xF4) { len = 4; if (lead == 0xF0) lo = 0x90; if (lead == 0xF4) hi = 0x8F; }
    else return 0;
    if (s.size() < len || b(1) < lo || b(1) > hi) return 0;
    for (std::size_t i = 2; i < len; ++i)
        if ((b(i) & 0xC0) != 0x80) return 0;
    return len;
}

}  // namespace gps_track_speed::detail

#include "quoted_text.hpp"

namespace gps_track_speed::detail {

namespace {

// Length of the well-formed UTF-8 sequence at the start of `s`, or 0.
std::size_t utf8_sequence(std::string_view s)
{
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

}  // namespace

std::string quoted_text(std::string_view text, std::size_t max_chars)
{
    bool cut = false;
    if (text.size() > max_chars) {
        std::size_t end = max_chars;
        // Don't split a UTF-8 sequence: back up to the start of a character.
        while (end > 0 && max_chars - end < 3 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
        text = text.substr(0, end);
        cut = true;
    }
    static constexpr char hex[] = "0123456789abcdef";
    std::string out = "'";
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x80) {
            // Bytes of another encoding (Latin-1, CP949, binary) are shown as escapes,
            // so that the message itself stays valid UTF-8.
            if (std::size_t len = utf8_sequence(text.substr(i)); len > 0) {
                out.append(text.substr(i, len));
                i += len - 1;
            } else {
                out += "\\x";
                out += hex[u >> 4];
                out += hex[u & 15];
            }
            continue;
        }
        switch (c) {
        case '\'': out += "\\'"; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (u < 0x20 || u == 0x7F) {
                out += "\\x";
                out += hex[u >> 4];
                out += hex[u & 15];
            } else {
                out += c;
            }
        }
    }
    out += cut ? "...'" : "'";
    return out;
}

}  // namespace gps_track_speed::detail

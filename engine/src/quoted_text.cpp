#include "quoted_text.hpp"

namespace gps_track_speed::detail {

std::string quoted_text(std::string_view text, std::size_t max_chars)
{
    bool cut = false;
    if (text.size() > max_chars) {
        std::size_t end = max_chars;
        // Don't split a UTF-8 sequence: back up to the start of a character.
        while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
        text = text.substr(0, end);
        cut = true;
    }
    static constexpr char hex[] = "0123456789abcdef";
    std::string out = "'";
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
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

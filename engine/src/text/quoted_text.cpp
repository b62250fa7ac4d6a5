#include "text/quoted_text.hpp"

#include "text/ascii.hpp"
#include "text/utf8.hpp"

namespace gps_track_speed::detail {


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
                out += HEX_LOWER[u >> 4];
                out += HEX_LOWER[u & 15];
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
                out += HEX_LOWER[u >> 4];
                out += HEX_LOWER[u & 15];
            } else {
                out += c;
            }
        }
    }
    out += cut ? "...'" : "'";
    return out;
}

}  // namespace gps_track_speed::detail

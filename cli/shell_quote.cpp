#include "shell_quote.hpp"

#include <algorithm>

namespace gts_cli {

namespace {

bool is_control(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }

// A control character inside $'...': its C escape, or three octal digits.
void append_escape(std::string& out, char c)
{
    switch (c) {
    case '\a': out += "\\a"; return;
    case '\b': out += "\\b"; return;
    case '\t': out += "\\t"; return;
    case '\n': out += "\\n"; return;
    case '\v': out += "\\v"; return;
    case '\f': out += "\\f"; return;
    case '\r': out += "\\r"; return;
    default: break;
    }
    const auto byte = static_cast<unsigned char>(c);
    out += '\\';
    out += static_cast<char>('0' + (byte >> 6));
    out += static_cast<char>('0' + ((byte >> 3) & 7));
    out += static_cast<char>('0' + (byte & 7));
}

}  // namespace

std::string shell_escaped_where_needed(std::string_view path)
{
    if (std::none_of(path.begin(), path.end(), is_control)) return std::string(path);
    std::string out;
    for (std::size_t i = 0; i < path.size();) {
        const bool control = is_control(path[i]);
        std::size_t end = i;
        while (end < path.size() && is_control(path[end]) == control) ++end;
        if (control) {
            out += "$'";
            for (std::size_t k = i; k < end; ++k) append_escape(out, path[k]);
            out += '\'';
        } else {
            out += '\'';
            for (std::size_t k = i; k < end; ++k) {
                if (path[k] == '\'') out += "'\\''";
                else out += path[k];
            }
            out += '\'';
        }
        i = end;
    }
    return out;
}

}  // namespace gts_cli

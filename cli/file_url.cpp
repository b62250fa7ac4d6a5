#include "file_url.hpp"

namespace gts_cli {

namespace {

bool is_drive_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Windows' shell turns a file URL back into a path one escaped byte per character,
// not as UTF-8, so "%EA%B9%80" would name a file that isn't there. A Windows path's
// URL keeps the characters beyond ASCII as they are, as UrlCreateFromPathW writes them.
void append_encoded(std::string& url, std::string_view path, char separator, bool keep_non_ascii)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    for (unsigned char c : path) {
        if (c == static_cast<unsigned char>(separator)) c = '/';
        const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                          c == '.' || c == '_' || c == '~' || c == '/' || (keep_non_ascii && c >= 0x80);
        if (keep) {
            url += static_cast<char>(c);
        } else {
            url += '%';
            url += hex[c >> 4];
            url += hex[c & 15];
        }
    }
}

}  // namespace

std::string file_url(std::string_view absolute_path, PathStyle style)
{
    if (style == PathStyle::posix) {
        std::string url = "file://";
        append_encoded(url, absolute_path, '/', false);
        return url;
    }
    // A share's server is the URL's host: \\server\share\a → file://server/share/a.
    if (absolute_path.starts_with("\\\\") || absolute_path.starts_with("//")) {
        std::string url = "file:";
        append_encoded(url, absolute_path, '\\', true);
        return url;
    }
    std::string url = "file:///";
    if (absolute_path.size() >= 2 && is_drive_letter(absolute_path[0]) && absolute_path[1] == ':') {
        url += absolute_path.substr(0, 2);  // the drive's colon stays as it is, as browsers write it
        url += '/';
        absolute_path.remove_prefix(2);
    }
    if (!absolute_path.empty() && (absolute_path[0] == '\\' || absolute_path[0] == '/')) absolute_path.remove_prefix(1);
    append_encoded(url, absolute_path, '\\', true);
    return url;
}

}  // namespace gts_cli

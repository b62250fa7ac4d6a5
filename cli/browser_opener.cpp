#include "browser_opener.hpp"

#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace gts_cli {

std::string file_url(const std::string& absolute_path)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string url = "file://";
    // Each byte other than ASCII letters, digits, '-', '.', '_', '~' and '/' is percent-encoded,
    // so a space becomes "%20" and a UTF-8 byte 0xC3 becomes "%C3".
    for (unsigned char c : absolute_path) {
        const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                          c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
        if (keep) {
            url += static_cast<char>(c);
        } else {
            url += '%';
            url += hex[c >> 4];
            url += hex[c & 15];
        }
    }
    return url;
}

bool open_in_browser(const std::string& url)
{
    pid_t pid = 0;
    std::string program = "xdg-open";
    char* argv[] = {program.data(), const_cast<char*>(url.c_str()), nullptr};
    // posix_spawnp looks xdg-open up on PATH; if it can't be started, no child exists and false is
    // returned at once.
    if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ) != 0) return false;
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace gts_cli

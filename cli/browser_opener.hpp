// Opens a written page in the desktop's web browser.
#pragma once

#include <string>

namespace gts_cli {

// A file:// URL for a local path, with every byte outside the unreserved set
// percent-encoded, so blanks, '#' and '%' in names survive.
std::string file_url(const std::string& absolute_path);

// Hands the URL to xdg-open without a shell; returns whether it could be started.
bool open_in_browser(const std::string& url);

}  // namespace gts_cli

// Written paths as the command line prints them, one per line.
#pragma once

#include <string>
#include <string_view>

namespace gts_cli {

// `path` as it is, unless it holds a control character (a line break would split
// the printed list): then quoted as `ls --quoting-style=shell-escape` quotes it,
// so that a shell reads it back whole: "a\nb" gives 'a'$'\n''b'.
std::string shell_escaped_where_needed(std::string_view path);

}  // namespace gts_cli

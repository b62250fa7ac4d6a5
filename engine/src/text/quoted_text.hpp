// Text from a file, quoted for a message: in single quotes, with quotes, backslashes
// and control characters escaped so that the message stays one readable line.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace gps_track_speed::detail {

// At most max_chars bytes of the text are shown; a longer text ends in "...".
std::string quoted_text(std::string_view text, std::size_t max_chars = 200);

}  // namespace gps_track_speed::detail

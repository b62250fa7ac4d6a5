// The CSV reader for files as devices and apps write them (the auto_speed option):
// the separator sniffed from the header line (",", ";" or tab), decimal commas in
// ";" and tab files, preamble lines before the header (the header is the first line
// that names a latitude and a longitude column), a units row after it, hemisphere
// letters, NUL-padded fields, a trailing separator on every line, speeds with units,
// and speeds derived from times where the file records none.
#pragma once

#include "gps_track_speed.hpp"

#include <string>
#include <string_view>

namespace gps_track_speed::detail {

// `where` names the file in messages.
LoadResult read_device_csv(std::string data, std::string_view where, bool return_full,
                           const CancelFlag* cancel = nullptr);

}  // namespace gps_track_speed::detail

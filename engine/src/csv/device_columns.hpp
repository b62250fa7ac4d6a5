// What a device's CSV column holds, from its header name: loggers name the same
// quantity in many ways and often state a unit or a hemisphere in the name
// ("Speed(m/s)", "speed_kn", "GndSpd", "LATITUDE N/S", "Lcl Date").
#pragma once

#include "gps_track_speed.hpp"

#include <optional>
#include <string_view>

namespace gps_track_speed::detail {

enum class ColumnRole {
    none,
    lat,
    lon,
    lat_hemisphere,  // a column of N/S letters beside the latitude
    lon_hemisphere,  // a column of E/W letters beside the longitude
    speed,
    ele,
    time,        // a date and time, a time of day, or an epoch time: the values tell
    date,        // a calendar date, with the time of day in a time column
    utc_offset,  // the offset of local date and time columns from UTC
    rtk,
};

struct ColumnMeaning {
    ColumnRole role = ColumnRole::none;
    std::optional<SpeedUnit> unit;  // speed columns: the unit the name states ...
    bool unit_conventional = false;  // ... or, when true, the unit such a column has by convention
};

// The position fields of a FIT record as FIT-to-CSV converters name them; their
// values are semicircles (degrees = semicircles * 180 / 2^31), or degrees in
// converters that already turned them.
inline constexpr std::string_view FIT_LATITUDE = "position_lat", FIT_LONGITUDE = "position_long";

ColumnMeaning column_meaning(std::string_view header);

// True when the line, split at `separator`, names a latitude and a longitude column:
// the header of a device's CSV, after any preamble lines.
bool names_position_columns(std::string_view line, char separator);

}  // namespace gps_track_speed::detail

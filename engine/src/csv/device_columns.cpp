#include "csv/device_columns.hpp"

#include "text/ascii.hpp"
#include "text/blank_text.hpp"
#include "track/speed_unit.hpp"

#include <array>
#include <string>

namespace gps_track_speed::detail {

namespace {

bool is_one_of(std::string_view s, std::initializer_list<std::string_view> names)
{
    for (auto name : names)
        if (s == name) return true;
    return false;
}

// Splits "speed (m/s)", "speed[kn]", "speed_mps", "speed km/h" and "latitude n/s"
// into the quantity and the stated unit or hemisphere.
void split_unit(std::string_view name, std::string_view& base, std::string_view& unit)
{
    base = name;
    unit = {};
    if (auto open = name.find_first_of("(["); open != std::string_view::npos && open > 0) {
        base = strip(name.substr(0, open));
        std::string_view rest = name.substr(open + 1);
        unit = strip(rest.substr(0, rest.find_first_of(")]")));
        return;
    }
    if (auto cut = name.find_last_of("_ "); cut != std::string_view::npos && cut > 0) {
        std::string_view tail = name.substr(cut + 1);
        if (speed_unit_named(tail) || is_one_of(tail, {"n/s", "e/w", "m", "ft", "deg"})) {
            base = strip(name.substr(0, cut));
            unit = tail;
        }
    }
}

}  // namespace

ColumnMeaning column_meaning(std::string_view header)
{
    header = strip(header);
    // The common case in a header of thousands of columns that is no track table.
    if (header.empty()) return {};
    std::string lowered = lower_ascii(header);
    std::string_view base, unit;
    split_unit(lowered, base, unit);

    if (is_one_of(base, {"latitude", "lat", FIT_LATITUDE})) return {ColumnRole::lat, {}};
    if (is_one_of(base, {"longitude", "lon", "lng", "long", FIT_LONGITUDE})) return {ColumnRole::lon, {}};
    if (is_one_of(base, {"n/s", "ns"})) return {ColumnRole::lat_hemisphere, {}};
    if (is_one_of(base, {"e/w", "ew"})) return {ColumnRole::lon_hemisphere, {}};
    // A column named only by its unit ("kph", "mph") holds a speed.
    if (auto named_unit = speed_unit_named(base); named_unit && base != "ms" && base != "kn" && base != "kt")
        return {ColumnRole::speed, named_unit};
    if (is_one_of(base, {"speed", "spd", "velocity", "ground speed", "groundspeed", "gps speed"}))
        return {ColumnRole::speed, speed_unit_named(unit)};
    // Speed over ground in marine and avionics logs is in knots unless stated.
    if (is_one_of(base, {"sog", "gndspd", "gs"})) return {ColumnRole::speed, speed_unit_named(unit).value_or(SpeedUnit::knots)};
    if (is_one_of(base, {"altitude", "alt", "ele", "elevation", "height"})) return {ColumnRole::ele, {}};
    if (is_one_of(base, {"rtk", "fix", "status"})) return {ColumnRole::rtk, {}};
    if (is_one_of(base, {"utcofst", "utc offset", "utcoffset", "utc_offset"})) return {ColumnRole::utc_offset, {}};
    const bool has_date = base.find("date") != std::string_view::npos;
    const bool has_time = base.find("time") != std::string_view::npos;
    if (has_time) return {ColumnRole::time, {}};
    if (has_date) return {ColumnRole::date, {}};
    return {};
}

bool names_position_columns(std::string_view line, char separator)
{
    bool lat = false, lon = false;
    while (true) {
        const std::size_t cut = line.find(separator);
        std::string_view field = line.substr(0, cut);
        if (field.size() >= 2 && field.front() == '"' && field.back() == '"') field = field.substr(1, field.size() - 2);
        const ColumnRole role = column_meaning(field).role;
        lat = lat || role == ColumnRole::lat;
        lon = lon || role == ColumnRole::lon;
        if (cut == std::string_view::npos) break;
        line.remove_prefix(cut + 1);
    }
    return lat && lon;
}

}  // namespace gps_track_speed::detail

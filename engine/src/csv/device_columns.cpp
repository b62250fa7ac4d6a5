#include "csv/device_columns.hpp"

#include "text/ascii.hpp"
#include "text/blank_text.hpp"
#include "track/speed_unit.hpp"

#include <algorithm>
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

namespace {

// A name of a quantity, in English, the common European languages or Korean, with
// an optional unit from the name or from a logger's unit cell.
ColumnMeaning meaning_of_name(std::string_view base, std::string_view unit)
{
    if (is_one_of(base, {"latitude", "lat", FIT_LATITUDE, "latitudine", "latitud", "breite", "breitengrad", "위도"}))
        return {ColumnRole::lat, {}};
    if (is_one_of(base, {"longitude", "lon", "lng", "long", FIT_LONGITUDE, "longitudine", "longitud", "laenge",
                         "l\xC3\xA4nge", "l\xC3\xA4ngengrad", "laengengrad", "경도"}))
        return {ColumnRole::lon, {}};
    if (is_one_of(base, {"n/s", "ns"})) return {ColumnRole::lat_hemisphere, {}};
    if (is_one_of(base, {"e/w", "ew"})) return {ColumnRole::lon_hemisphere, {}};
    // A column named only by its unit ("kph", "mph") holds a speed.
    if (auto named_unit = speed_unit_named(base); named_unit && base != "ms" && base != "kn" && base != "kt")
        return {ColumnRole::speed, named_unit};
    if (is_one_of(base, {"speed", "spd", "velocity", "ground speed", "groundspeed", "velocit\xC3\xA0", "velocita",
                         "velocidad", "geschwindigkeit", "vitesse", "snelheid", "속도"}))
        return {ColumnRole::speed, speed_unit_named(unit)};
    // Speed over ground in marine and avionics logs is in knots unless stated.
    if (is_one_of(base, {"sog", "gndspd", "gs", "speed over ground"})) {
        if (auto stated = speed_unit_named(unit)) return {ColumnRole::speed, stated};
        return {ColumnRole::speed, SpeedUnit::knots, true};
    }
    if (is_one_of(base, {"altitude", "alt", "ele", "elevation", "height", "altitudine", "altitud", "h\xC3\xB6he",
                         "hoehe", "고도"}))
        return {ColumnRole::ele, {}};
    if (is_one_of(base, {"rtk", "fix", "status"})) return {ColumnRole::rtk, {}};
    if (is_one_of(base, {"utcofst", "utc offset", "utcoffset", "utc_offset"})) return {ColumnRole::utc_offset, {}};
    if (is_one_of(base, {"utc", "epoch", "tempo", "ora", "zeit", "uhrzeit", "tiempo", "hora", "heure", "시간", "시각",
                         "일시"}))
        return {ColumnRole::time, {}};
    if (is_one_of(base, {"data", "datum", "fecha", "날짜", "일자"})) return {ColumnRole::date, {}};
    const bool has_date = base.find("date") != std::string_view::npos;
    const bool has_time = base.find("time") != std::string_view::npos;
    if (has_time) return {ColumnRole::time, {}};
    if (has_date) return {ColumnRole::date, {}};
    return {};
}

// Words that qualify a quantity's name without changing it: "gps_lat",
// "Ext_SOG", "location.latitude", "GPS Speed".
bool is_qualifier(std::string_view word)
{
    return is_one_of(word, {"gps", "gnss", "ext", "external", "location", "loc", "position", "pos", "current", "cur",
                            "raw", "filtered", "smoothed", "corrected", "avg", "average", "mean", "device", "vehicle",
                            "boat", "car", "bike", "track", "point", "record", "computed", "calculated", "phone",
                            "sensor", "nmea", "rmc", "gga", "actual", "value"});
}

// The name without its qualifying words, joined by single spaces; the name itself
// where nothing else would remain.
std::string without_qualifiers(std::string_view name)
{
    std::string kept;
    std::size_t at = 0;
    while (at <= name.size()) {
        const std::size_t end = std::min(name.find_first_of("_ .-:", at), name.size());
        const std::string_view word = name.substr(at, end - at);
        at = end + 1;
        if (word.empty() || is_qualifier(word)) continue;
        if (!kept.empty()) kept += ' ';
        kept += word;
    }
    return kept.empty() ? std::string(name) : kept;
}

std::string_view unquoted(std::string_view text)
{
    text = strip(text);
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') text = text.substr(1, text.size() - 2);
    return strip(text);
}

}  // namespace

ColumnMeaning column_meaning(std::string_view header)
{
    header = strip(header);
    // The common case in a header of thousands of columns that is no track table.
    if (header.empty()) return {};
    // A motorsport logger's header cell: "Name"|"Unit"|min|max|rate.
    std::string cell_unit;
    if (const std::size_t bar = header.find('|'); bar != std::string_view::npos) {
        const std::string_view rest = header.substr(bar + 1);
        cell_unit = lower_ascii(unquoted(rest.substr(0, rest.find('|'))));
        header = unquoted(header.substr(0, bar));
    }
    std::string lowered = lower_ascii(header);
    std::string_view base, unit;
    split_unit(lowered, base, unit);
    if (unit.empty()) unit = cell_unit;

    ColumnMeaning meaning = meaning_of_name(base, unit);
    if (meaning.role != ColumnRole::none) return meaning;
    const std::string core = without_qualifiers(base);
    if (core == base) return meaning;
    // The qualified name again with its unit split off: "gps_speed_kmh".
    std::string_view core_base, core_unit;
    split_unit(core, core_base, core_unit);
    return meaning_of_name(core_base, core_unit.empty() ? unit : core_unit);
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

// Values in device CSV cells: decimal commas, hemisphere letters, units after numbers.
#pragma once

#include "gps_track_speed.hpp"

#include "text/blank_text.hpp"
#include "track/speed_unit.hpp"

#include <charconv>
#include <cmath>
#include <optional>
#include <string_view>

namespace gps_track_speed::detail {

// The number at the start of `text` (blanks skipped; a decimal comma read as a
// point when `decimal_comma`), and in `rest` what follows it.
inline std::optional<double> leading_number(std::string_view text, bool decimal_comma, std::string_view& rest)
{
    text = strip(text);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    char buffer[64];
    std::string_view digits = text;
    if (decimal_comma && text.find(',') != std::string_view::npos) {
        const std::size_t n = std::min(text.size(), sizeof buffer);
        for (std::size_t i = 0; i < n; ++i) buffer[i] = text[i] == ',' ? '.' : text[i];
        digits = std::string_view(buffer, n);
    }
    double v = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
    if (ec != std::errc() || !std::isfinite(v)) return std::nullopt;
    rest = strip(text.substr(static_cast<std::size_t>(end - digits.data())));
    return v;
}

inline std::optional<double> device_number(std::string_view text, bool decimal_comma)
{
    std::string_view rest;
    auto v = leading_number(text, decimal_comma, rest);
    if (!v || !rest.empty()) return std::nullopt;
    return v;
}

// NMEA's degrees and minutes (DDMM.mmmm, DDDMM.mmmm) as degrees; nullopt where the
// minutes are 60 or more.
inline std::optional<double> degrees_of_nmea(double value)
{
    const double magnitude = std::abs(value);
    const double whole_degrees = std::trunc(magnitude / 100);
    const double minutes = magnitude - whole_degrees * 100;
    if (!(minutes < 60)) return std::nullopt;
    return std::copysign(whole_degrees + minutes / 60, value);
}

// Whether a coordinate's text has four or more digits before its decimal point:
// no position in degrees has, NMEA's degrees and minutes always have.
inline bool has_degree_minute_digits(std::string_view text)
{
    std::size_t digits = 0;
    for (char c : text) {
        if (c >= '0' && c <= '9') ++digits;
        else if (c == '.' || c == ',') break;
        else if (digits > 0) break;
    }
    return digits >= 4;
}

// A latitude or longitude, optionally with its hemisphere letter before or after
// it (49.0733336N, W125.76); S and W make it negative. A value with a hemisphere
// letter and four or more digits before its point is NMEA's degrees and minutes
// (4540.8145N, 01341.0614E) and is read as such.
inline std::optional<double> device_coordinate(std::string_view text, bool decimal_comma)
{
    text = strip(text);
    double sign = 1;
    const auto hemisphere = [&](char c) {
        switch (c) {
        case 'N': case 'n': case 'E': case 'e': return true;
        case 'S': case 's': case 'W': case 'w': sign = -1; return true;
        default: return false;
        }
    };
    bool lettered = true;
    if (!text.empty() && hemisphere(text.back())) text.remove_suffix(1);
    else if (!text.empty() && hemisphere(text.front())) text.remove_prefix(1);
    else lettered = false;
    auto v = device_number(text, decimal_comma);
    if (!v) return std::nullopt;
    if (lettered && has_degree_minute_digits(text)) v = degrees_of_nmea(*v);
    if (!v) return std::nullopt;
    return sign * *v;
}

// A speed cell: a number, optionally followed by its unit ("0.865 km/h", "1.0mps",
// "3.5 kn"). `unit` is set when the cell states one.
inline std::optional<double> device_speed(std::string_view text, bool decimal_comma, std::optional<SpeedUnit>& unit)
{
    std::string_view rest;
    auto v = leading_number(text, decimal_comma, rest);
    unit.reset();
    if (!v) return std::nullopt;
    if (rest.empty()) return v;
    unit = speed_unit_named(rest);
    if (!unit) return std::nullopt;
    return v;
}

}  // namespace gps_track_speed::detail

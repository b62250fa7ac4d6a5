// Speed units as devices write them, and their factors to km/h.
#pragma once

#include "gps_track_speed.hpp"

#include "text/ascii.hpp"

#include <optional>
#include <string_view>

namespace gps_track_speed::detail {

constexpr double kmh_per(SpeedUnit unit)
{
    switch (unit) {
    case SpeedUnit::m_per_s: return 3.6;
    case SpeedUnit::knots: return 1.852;
    case SpeedUnit::mph: return 1.609344;
    case SpeedUnit::kmh: break;
    }
    return 1.0;
}

// A unit as written after a number or in a column name ("km/h", "kph", "m/s",
// "mps", "kn", "kt", "knots", "mph", ...), any case; nullopt for anything else.
inline std::optional<SpeedUnit> speed_unit_named(std::string_view text)
{
    struct Name {
        std::string_view text;
        SpeedUnit unit;
    };
    static constexpr Name NAMES[] = {
        {"km/h", SpeedUnit::kmh}, {"kmh", SpeedUnit::kmh}, {"kph", SpeedUnit::kmh}, {"kmph", SpeedUnit::kmh},
        {"km/hr", SpeedUnit::kmh}, {"m/s", SpeedUnit::m_per_s}, {"mps", SpeedUnit::m_per_s},
        {"ms", SpeedUnit::m_per_s}, {"m/sec", SpeedUnit::m_per_s}, {"kn", SpeedUnit::knots},
        {"kt", SpeedUnit::knots}, {"kts", SpeedUnit::knots}, {"knot", SpeedUnit::knots},
        {"knots", SpeedUnit::knots}, {"mph", SpeedUnit::mph}, {"mi/h", SpeedUnit::mph},
    };
    for (const Name& name : NAMES)
        if (equals_ignoring_case(text, name.text)) return name.unit;
    return std::nullopt;
}

}  // namespace gps_track_speed::detail

// Shared by the fuzz targets: the readers parse bytes, so each input goes to them
// as it is, and every track that comes back is checked for the record's invariants.
#pragma once

#include "gps_track_speed.hpp"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace gts_fuzz {

inline std::string bytes_of(const std::uint8_t* data, std::size_t size)
{
    return std::string(reinterpret_cast<const char*>(data), size);
}

[[noreturn]] inline void broken(const char* what)
{
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

// lat, lon and spd_kmh are equally long; an optional field is absent or just as long.
inline void check_track(const gps_track_speed::TrackData& t, bool full)
{
    const std::size_t n = t.lat.size();
    if (t.lon.size() != n || t.spd_kmh.size() != n) broken("required sequences differ in length");
    if (t.ele && t.ele->size() != n) broken("ele has another length");
    if (t.time_str && t.time_str->size() != n) broken("time_str has another length");
    if (t.rtk && t.rtk->size() != n) broken("rtk has another length");
    if (!full && (t.ele || t.time_str || t.rtk)) broken("short mode filled an optional field");
    for (std::size_t i = 0; i < n; ++i)
        if (!std::isfinite(t.lat[i]) || !std::isfinite(t.lon[i]) || !std::isfinite(t.spd_kmh[i]))
            broken("a kept point has a non-finite value");
        else if (std::abs(t.lat[i]) > 90 || std::abs(t.lon[i]) > 180)
            broken("a kept point lies outside the range of latitudes and longitudes");
}

// With the auto_speed switch: the track as above, and every point counted once in
// the report. A speed the file records in km/h is kept as written, a negative one too,
// so only speeds the switch makes (converted or derived) are known to be non-negative.
inline void check_result(const gps_track_speed::LoadResult& r, bool full)
{
    check_track(r.track, full);
    const auto& report = r.report;
    if (report.recorded_kmh + report.recorded_other + report.derived + report.without_speed != r.track.lat.size())
        broken("the report does not count every point once");
    if (report.recorded_kmh == 0)
        for (double v : r.track.spd_kmh)
            if (v < 0) broken("a negative speed");
}

}  // namespace gts_fuzz

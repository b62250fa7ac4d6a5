// read_gpx on arbitrary bytes, with the auto_speed switch off and on: either at
// least two well-formed points or an Error, never a crash, a hang or any other
// exception.
#include "fuzz_support.hpp"

#include <cmath>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string bytes = gts_fuzz::bytes_of(data, size);
    const bool full = size > 0 && (data[0] & 1) == 0;
    try {
        const auto t = gps_track_speed::read_gpx(bytes, "track.gpx", {.full = full, .tell_auto_speed = true}).track;
        gts_fuzz::check_track(t, full);
        if (t.lat.size() < 2) gts_fuzz::broken("fewer than two points returned");
        if (t.rtk) gts_fuzz::broken("GPX gave rtk");
    } catch (const gps_track_speed::Error&) {
    }
    try {
        const auto r = gps_track_speed::read_gpx(bytes, "track.gpx", {.full = full, .auto_speed = true});
        gts_fuzz::check_result(r, full);
        if (r.track.lat.size() < 2) gts_fuzz::broken("fewer than two points returned with auto_speed");
        if (r.report.bare_column_unit) gts_fuzz::broken("GPX gave a bare column unit");
    } catch (const gps_track_speed::Error&) {
    }
    return 0;
}

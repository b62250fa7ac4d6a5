// read_csv on arbitrary bytes, with the auto_speed switch off and on: either a
// well-formed track or an Error, never a crash, a hang or any other exception.
#include "fuzz_support.hpp"

#include <cmath>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string bytes = gts_fuzz::bytes_of(data, size);
    // The first byte chooses the mode so that both paths get explored.
    const bool full = size > 0 && (data[0] & 1) == 0;
    try {
        gts_fuzz::check_track(gps_track_speed::read_csv(bytes, "track.csv", {.full = full, .tell_auto_speed = true}).track, full);
    } catch (const gps_track_speed::Error&) {
    }
    try {
        gts_fuzz::check_result(gps_track_speed::read_csv(bytes, "track.csv", {.full = full, .auto_speed = true}), full);
    } catch (const gps_track_speed::Error&) {
    }
    return 0;
}

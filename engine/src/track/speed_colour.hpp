// The speed colour scale as numbers, for pages that draw it themselves, and as
// packed colours for writers that name a colour per point.
#pragma once

#include <cstdint>

namespace gps_track_speed::detail {

// Blue at 0 km/h, pure red at cut_kmh, black at vmax_kmh, linear in each channel
// between them: the stops speed_to_hex interpolates, after its fallbacks.
struct SpeedScale {
    double vmax_kmh;
    double cut_kmh;
};

SpeedScale speed_scale(double vmax, double threshold);

// The colour speed_to_hex names, as 0xRRGGBB, with the scale worked out once.
std::uint32_t speed_rgb(double speed_kmh, const SpeedScale& scale);

// Writes "#RRGGBB", seven characters, from a table of the 256 digit pairs.
void write_hex_colour(char* out, std::uint32_t rgb);

}  // namespace gps_track_speed::detail

// The speed colour scale as numbers, for pages that draw it themselves.
#pragma once

namespace gps_track_speed::detail {

// Blue at 0 km/h, pure red at cut_kmh, black at vmax_kmh, linear in each channel
// between them: the stops speed_to_hex interpolates, after its fallbacks.
struct SpeedScale {
    double vmax_kmh;
    double cut_kmh;
};

SpeedScale speed_scale(double vmax, double threshold);

}  // namespace gps_track_speed::detail

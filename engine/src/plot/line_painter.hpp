// Paints thick antialiased straight lines straight into 32-bit RGB pixels.
#pragma once

#include <array>
#include <cstdint>

namespace gps_track_speed::detail {

// Each line is the set of points within half the width of its segment (round
// ends), in one opaque colour; a pixel's coverage comes from the distance of its
// centre to the segment over a one-pixel ramp, and the colour is laid over what
// is there. A track of a million stretches whose colour changes at nearly every
// point costs one small loop per stretch, where a vector stroke costs a path,
// a pen and a composite each.
class LinePainter {
public:
    // pixels: rows of `stride` 32-bit 0x00RRGGBB values (cairo's RGB24); painting
    // stays inside the clip [x0, x1) × [y0, y1).
    LinePainter(std::uint32_t* pixels, int stride, int x0, int y0, int x1, int y1, double width_px);

    // Coordinates in pixels, (0, 0) the top left corner of the top left pixel.
    void line(double ax, double ay, double bx, double by, std::uint32_t rgb);

private:
    void span(int y, int from, int to, double ax, double ay, double dx, double dy, double inv_len2, std::uint32_t rgb);

    std::uint32_t* pixels_;
    int stride_;
    int clip_x0_, clip_y0_, clip_x1_, clip_y1_;
    double outer_;  // half width + half a pixel: no coverage beyond
    double inner_;  // half width - half a pixel: full coverage within
    // Coverage (0 to 256) by squared distance between inner_² and outer_², so that
    // the edge pixels need no square root.
    static constexpr int RAMP_STEPS = 1024;
    std::array<std::uint16_t, RAMP_STEPS + 1> ramp_{};
    double ramp_scale_ = 0.0;
};

}  // namespace gps_track_speed::detail

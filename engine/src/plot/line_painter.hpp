// Paints thick antialiased straight lines into 32-bit RGB pixels, last line first.
#pragma once

#include "io/bulk_memory.hpp"

#include <array>
#include <cstdint>
#include <vector>

namespace gps_track_speed::detail {

// Each line is the set of points within half the width of its segment (round
// ends), in one opaque colour; a pixel's coverage comes from the distance of its
// centre to the segment over a one-pixel ramp. A track of a million stretches
// whose colour changes at nearly every point costs one small loop per stretch,
// where a vector stroke costs a path, a pen and a composite each.
//
// Lines are given from the topmost down: each new line goes beneath those given
// before, and finish() lays the whole stack over the pixels once. The laps of a
// circuit lie on each other, so most pixels are soon covered by lines above, and
// the lines of the earlier laps skip them without a distance test. Laying lines beneath
// gives what painting them in the opposite order over each other gives, each
// pixel rounded down once at the end instead of once per line.
class LinePainter {
public:
    // pixels: rows of `stride` 32-bit 0x00RRGGBB values (cairo's RGB24); painting
    // stays inside the clip [x0, x1) × [y0, y1).
    LinePainter(std::uint32_t* pixels, int stride, int x0, int y0, int x1, int y1, double width_px);

    // Coordinates in pixels, (0, 0) the top left corner of the top left pixel.
    // The line goes beneath every line given before it.
    void line(double ax, double ay, double bx, double by, std::uint32_t rgb);

    // Lays the lines over the pixels; called once, after the last line.
    void finish();

private:
    // What the lines have laid on one pixel so far: the share of it they cover
    // (COVER_FULL for all of it) and their colours weighted by their shares.
    struct Cell {
        std::uint32_t cover, r, g, b;
    };
    static constexpr std::uint32_t COVER_FULL = 1u << 16;
    // Coverage beyond which what lies beneath changes the pixel by less than a
    // quarter of a colour step: lines beneath skip it.
    static constexpr std::uint32_t COVER_DONE = COVER_FULL - 64;

    // The cells lie in square tiles of one memory page each, row by row inside a
    // tile, and a tile takes memory only once a line reaches it: a track covers a
    // small part of the plot area.
    static constexpr int TILE_SHIFT = 4;
    static constexpr int TILE = 1 << TILE_SHIFT;
    static constexpr int TILE_CELLS = TILE * TILE;

    void span(int y, int from, int to, double ax, double ay, double dx, double dy, double inv_len2, std::uint32_t rgb);

    std::uint32_t* pixels_;
    int stride_;
    int clip_x0_, clip_y0_, clip_x1_, clip_y1_;
    int tiles_across_, tiles_down_;
    double outer_;  // half width + half a pixel: no coverage beyond
    double inner_;  // half width - half a pixel: full coverage within
    // Coverage (0 to 256) by squared distance between inner_² and outer_², so that
    // the edge pixels need no square root.
    static constexpr int RAMP_STEPS = 1024;
    std::array<std::uint16_t, RAMP_STEPS + 1> ramp_{};
    // How far across a pixel of a row may lie from a line's box, by the row's gap
    // from the box, in steps of 1/REACH_SCALE pixel: at least the true reach.
    static constexpr double REACH_SCALE = 64.0;
    // A row's span is widened by this against rounding: pixels that close to a line's
    // edge get no coverage (the ramp rounds them to 0) either way.
    static constexpr double ROUNDING_SLACK_PX = 1e-6;
    std::vector<double> reach_ = std::vector<double>(static_cast<std::size_t>(outer_ * REACH_SCALE) + 2);
    double ramp_scale_ = 0.0;
    BulkRegion region_;  // zero-filled: nothing laid yet
    Cell* cells_ = nullptr;
    std::vector<std::uint8_t> tile_used_;
    // A bit per pixel of the clip, row by row, set once its cell reaches COVER_DONE:
    // a row of a line visits only the pixels whose bits are clear, a word at a time,
    // without touching the cells of the others. On a circuit most pixels beneath the
    // last laps are done.
    int done_words_ = 0;  // per row
    std::vector<std::uint64_t> done_;
};

}  // namespace gps_track_speed::detail

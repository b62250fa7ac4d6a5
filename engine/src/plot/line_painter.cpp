#include "plot/line_painter.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

namespace gps_track_speed::detail {

LinePainter::LinePainter(std::uint32_t* pixels, int stride, int x0, int y0, int x1, int y1, double width_px)
    : pixels_(pixels), stride_(stride), clip_x0_(x0), clip_y0_(y0), clip_x1_(x1), clip_y1_(y1),
      tiles_across_((std::max(0, x1 - x0) + TILE - 1) / TILE), tiles_down_((std::max(0, y1 - y0) + TILE - 1) / TILE),
      outer_(width_px / 2.0 + 0.5), inner_(std::max(0.0, width_px / 2.0 - 0.5)),
      region_(static_cast<std::size_t>(tiles_across_) * static_cast<std::size_t>(tiles_down_) * TILE_CELLS * sizeof(Cell),
              BulkRegion::Pages::small),
      cells_(reinterpret_cast<Cell*>(region_.data())),
      tile_used_(static_cast<std::size_t>(tiles_across_) * static_cast<std::size_t>(tiles_down_)),
      done_words_((std::max(0, x1 - x0) + 63) / 64),
      done_(static_cast<std::size_t>(done_words_) * static_cast<std::size_t>(std::max(0, y1 - y0)))
{
    static_assert(TILE_CELLS * sizeof(Cell) == 4096, "a tile is one small memory page");
    // The reach at the table's step below a gap is at least the reach at the gap.
    for (std::size_t i = 0; i < reach_.size(); ++i) {
        const double gap = static_cast<double>(i) / REACH_SCALE;
        reach_[i] = std::sqrt(std::max(0.0, outer_ * outer_ - gap * gap));
    }
    const double inner2 = inner_ * inner_, outer2 = outer_ * outer_;
    ramp_scale_ = RAMP_STEPS / (outer2 - inner2);
    for (int i = 0; i <= RAMP_STEPS; ++i) {
        const double d = std::sqrt(inner2 + (i + 0.5) / ramp_scale_);
        ramp_[static_cast<std::size_t>(i)] =
            static_cast<std::uint16_t>(std::lround(std::clamp(outer_ - d, 0.0, 1.0) * 256.0));
    }
}

namespace {

// The first and last pixels (or rows) whose centres lie within [low, high], for
// coordinates inside the picture or a little beyond it: a pixel whose centre lies
// outside the reach of a line is beyond it, so it is not visited at all. Beyond
// -1 and the picture nothing is painted either way. Without a branch (which way
// a line's edge falls within a pixel is a coin toss): truncation of a number not
// below 0 is its floor, and the ceiling is the floor counted down from FAR. A
// rounding in FAR − v or v + 1 can only take in one more pixel, whose centre lies a
// rounding beyond the edge (where the ramp gives nothing), never leave one out.
constexpr double FAR = 1 << 21;

int first_centre_at_or_after(double low)
{
    const double v = std::clamp(low - 0.5, -1.0, 1e6);
    return static_cast<int>(FAR) - static_cast<int>(FAR - v);
}

int last_centre_at_or_before(double high)
{
    const double v = std::clamp(high - 0.5, -1.0, 1e6);
    return static_cast<int>(v + 1.0) - 1;
}

}  // namespace

[[gnu::always_inline]] inline void LinePainter::span(int y, int from, int to, double ax, double ay, double dx, double dy, double inv_len2,
                              std::uint32_t rgb)
{
    const int ly = y - clip_y0_;
    const std::size_t tile_row = static_cast<std::size_t>(ly >> TILE_SHIFT) * static_cast<std::size_t>(tiles_across_);
    Cell* row = cells_ + tile_row * TILE_CELLS + static_cast<std::size_t>(ly & (TILE - 1)) * TILE;
    const double py = y + 0.5 - ay;
    const double outer2 = outer_ * outer_, inner2 = inner_ * inner_;
    const std::uint32_t red = rgb >> 16, green = (rgb >> 8) & 0xFF, blue = rgb & 0xFF;
    std::uint64_t* done_row = done_.data() + static_cast<std::size_t>(ly) * static_cast<std::size_t>(done_words_);
    const int lx_from = from - clip_x0_, lx_to = to - clip_x0_;
    // Only the pixels not yet done, found a word of the row's bits at a time.
    for (int w = lx_from >> 6; w <= lx_to >> 6; ++w)
    for (std::uint64_t open = ~done_row[w] & (~std::uint64_t{0} << (w == lx_from >> 6 ? lx_from & 63 : 0)) &
                              (~std::uint64_t{0} >> (w == lx_to >> 6 ? 63 - (lx_to & 63) : 0));
         open != 0; open &= open - 1) {
        const int lx = (w << 6) + std::countr_zero(open);
        Cell& c = row[static_cast<std::size_t>(lx >> TILE_SHIFT) * TILE_CELLS + static_cast<std::size_t>(lx & (TILE - 1))];
        const double px = lx + clip_x0_ + 0.5 - ax;
        const double t = std::clamp((px * dx + py * dy) * inv_len2, 0.0, 1.0);
        const double ex = px - t * dx, ey = py - t * dy;
        const double d2 = ex * ex + ey * ey;
        if (d2 >= outer2) continue;
        std::uint32_t share = COVER_FULL - c.cover;  // all that is left, for a pixel fully covered
        if (d2 > inner2) {
            const auto step = static_cast<std::size_t>((d2 - inner2) * ramp_scale_);
            share = (share * ramp_[std::min<std::size_t>(step, RAMP_STEPS)]) >> 8;
        }
        tile_used_[tile_row + static_cast<std::size_t>(lx >> TILE_SHIFT)] = 1;
        c.cover += share;
        if (c.cover >= COVER_DONE) done_row[w] |= std::uint64_t{1} << (lx & 63);
        c.r += red * share;
        c.g += green * share;
        c.b += blue * share;
    }
}

void LinePainter::line(double ax, double ay, double bx, double by, std::uint32_t rgb)
{
    // Only the rows and pixels whose centres are within reach: the others would fail
    // span's distance test, and as no line ever covers them they would be tested
    // again by every line beneath. A track's band of laps is bordered by such pixels,
    // and a box around a slanted line holds more of them than pixels within its reach.
    const double top = std::min(ay, by) - outer_, bottom = std::max(ay, by) + outer_;
    const int y_first = std::max(clip_y0_, first_centre_at_or_after(top));
    const int y_last = std::min(clip_y1_ - 1, last_centre_at_or_before(bottom));
    const double dx = bx - ax, dy = by - ay;
    const double len2 = dx * dx + dy * dy;
    const double inv_len2 = len2 > 0.0 ? 1.0 / len2 : 0.0;
    // A row's pixels within reach lie within reach of the line's box (its rows found
    // from a table by their gap from the box) and within reach of its straight line
    // (a band across the row, as wide as the line is across a row).
    const double x_low = std::min(ax, bx), x_high = std::max(ax, bx);
    const double y_low = std::min(ay, by), y_high = std::max(ay, by);
    const bool slanted = dy != 0.0;
    const double across_per_row = slanted ? dx / dy : 0.0;
    const double half_band = slanted ? outer_ * std::sqrt(len2) / std::abs(dy) : 0.0;
    for (int y = y_first; y <= y_last; ++y) {
        const double cy = y + 0.5;
        const double gap = std::max({0.0, y_low - cy, cy - y_high});
        if (gap >= outer_) continue;
        const double reach = reach_[static_cast<std::size_t>(gap * REACH_SCALE)];
        double low = x_low - reach, high = x_high + reach;
        if (slanted) {
            const double on_line = ax + (cy - ay) * across_per_row;
            low = std::max(low, on_line - half_band);
            high = std::min(high, on_line + half_band);
        }
        if (!(low <= high)) continue;
        const int from = std::max(clip_x0_, first_centre_at_or_after(low - ROUNDING_SLACK_PX));
        const int to = std::min(clip_x1_ - 1, last_centre_at_or_before(high + ROUNDING_SLACK_PX));
        if (from <= to) span(y, from, to, ax, ay, dx, dy, inv_len2, rgb);
    }
}

// Each pixel's lines over what was there; the sum is rounded down once, so a single
// line's edge comes out as (line × coverage + pixel × (256 − coverage)) / 256.
void LinePainter::finish()
{
    for (int ty = 0; ty < tiles_down_; ++ty)
        for (int tx = 0; tx < tiles_across_; ++tx) {
            const std::size_t tile = static_cast<std::size_t>(ty) * static_cast<std::size_t>(tiles_across_) +
                                     static_cast<std::size_t>(tx);
            if (!tile_used_[tile]) continue;
            const Cell* cells = cells_ + tile * TILE_CELLS;
            for (int i = 0; i < TILE_CELLS; ++i) {
                const Cell& c = cells[i];
                if (c.cover == 0) continue;  // also every cell beyond the clip
                const int x = clip_x0_ + tx * TILE + (i & (TILE - 1)), y = clip_y0_ + ty * TILE + (i >> TILE_SHIFT);
                std::uint32_t& out = pixels_[static_cast<std::ptrdiff_t>(y) * stride_ + x];
                const std::uint32_t rest = COVER_FULL - c.cover, under = out;
                const std::uint32_t r = (c.r + ((under >> 16) & 0xFF) * rest) >> 16;
                const std::uint32_t g = (c.g + ((under >> 8) & 0xFF) * rest) >> 16;
                const std::uint32_t b = (c.b + (under & 0xFF) * rest) >> 16;
                out = (r << 16) | (g << 8) | b;
            }
        }
}

}  // namespace gps_track_speed::detail

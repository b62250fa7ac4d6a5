#include "plot/line_painter.hpp"

#include <algorithm>
#include <cmath>

namespace gps_track_speed::detail {

namespace {

// (src × alpha + dst × (256 − alpha)) / 256 on red and blue at once, then green;
// each product stays below 2^16, so the channels never spill into each other.
std::uint32_t blend(std::uint32_t dst, std::uint32_t src, std::uint32_t alpha)
{
    const std::uint32_t rest = 256 - alpha;
    const std::uint32_t rb = (((src & 0xFF00FF) * alpha + (dst & 0xFF00FF) * rest) >> 8) & 0xFF00FF;
    const std::uint32_t g = (((src & 0x00FF00) * alpha + (dst & 0x00FF00) * rest) >> 8) & 0x00FF00;
    return rb | g;
}

}  // namespace

LinePainter::LinePainter(std::uint32_t* pixels, int stride, int x0, int y0, int x1, int y1, double width_px)
    : pixels_(pixels), stride_(stride), clip_x0_(x0), clip_y0_(y0), clip_x1_(x1), clip_y1_(y1),
      outer_(width_px / 2.0 + 0.5), inner_(std::max(0.0, width_px / 2.0 - 0.5))
{
    const double inner2 = inner_ * inner_, outer2 = outer_ * outer_;
    ramp_scale_ = RAMP_STEPS / (outer2 - inner2);
    for (int i = 0; i <= RAMP_STEPS; ++i) {
        const double d = std::sqrt(inner2 + (i + 0.5) / ramp_scale_);
        ramp_[static_cast<std::size_t>(i)] =
            static_cast<std::uint16_t>(std::lround(std::clamp(outer_ - d, 0.0, 1.0) * 256.0));
    }
}

void LinePainter::line(double ax, double ay, double bx, double by, std::uint32_t rgb)
{
    const double dx = bx - ax, dy = by - ay;
    const double len2 = dx * dx + dy * dy;
    const double inv_len2 = len2 > 0.0 ? 1.0 / len2 : 0.0;
    const double top = std::min(ay, by) - outer_, bottom = std::max(ay, by) + outer_;
    const int y_first = std::max(clip_y0_, static_cast<int>(std::floor(top)));
    const int y_last = std::min(clip_y1_ - 1, static_cast<int>(std::ceil(bottom)));
    const double inv_dy = dy != 0.0 ? 1.0 / dy : 0.0;
    for (int y = y_first; y <= y_last; ++y) {
        // The part of the segment within reach of this row bounds the row's span.
        const double cy = y + 0.5;
        double t0 = 0.0, t1 = 1.0;
        if (dy != 0.0) {
            t0 = (cy - outer_ - ay) * inv_dy;
            t1 = (cy + outer_ - ay) * inv_dy;
            if (t0 > t1) std::swap(t0, t1);
            t0 = std::clamp(t0, 0.0, 1.0);
            t1 = std::clamp(t1, 0.0, 1.0);
        }
        const double xa = ax + t0 * dx, xb = ax + t1 * dx;
        // Near the round ends the row passes beside the segment: a pixel within reach
        // lies at most sqrt(outer² − gap²) across from it, gap the row's vertical
        // distance from that part of the segment.
        const double ya = ay + t0 * dy, yb = ay + t1 * dy;
        const double gap = std::max({0.0, std::min(ya, yb) - cy, cy - std::max(ya, yb)});
        const double reach = std::sqrt(std::max(0.0, outer_ * outer_ - gap * gap));
        const int from = std::max(clip_x0_, static_cast<int>(std::floor(std::min(xa, xb) - reach)));
        const int to = std::min(clip_x1_ - 1, static_cast<int>(std::ceil(std::max(xa, xb) + reach)));
        if (from <= to) span(y, from, to, ax, ay, dx, dy, inv_len2, rgb);
    }
}

// The pixel centres of row centre `cy` that lie surely within `r` of the segment
// from (ax, ay) by (dx, dy): a line of a given width is convex, so its row is one
// interval, the hull of the two end discs' chords and the band's between them.
// Shrunk by far more than the rounding of any distance the painter works out, so
// each pixel it holds is one the per-pixel test would find inside too.
bool LinePainter::solid_part(double cy, double ax, double ay, double dx, double dy, double& lo, double& hi) const
{
    const double r = inner_;
    if (r <= 0.0) return false;
    lo = INFINITY;
    hi = -INFINITY;
    const auto disc = [&](double cx, double ccy) {
        const double h = r * r - (cy - ccy) * (cy - ccy);
        if (h <= 0.0) return;
        const double w = std::sqrt(h);
        lo = std::min(lo, cx - w);
        hi = std::max(hi, cx + w);
    };
    disc(ax, ay);
    disc(ax + dx, ay + dy);
    if (dy != 0.0) {
        // Where the row crosses the band of the segment's length (0 <= t <= 1 along it)
        // and of width 2r across it; both bounds are linear in x along the row.
        const double len = std::sqrt(dx * dx + dy * dy);
        const double py = cy - ay;
        // t(x) = ((x - ax) dx + py dy) / len², across(x) = ((x - ax) dy - py dx) / len.
        double a0 = (-py * dy) / dx, a1 = (dx * dx + dy * dy - py * dy) / dx;  // t = 0, t = 1 (dx != 0)
        double b0 = (py * dx - r * len) / dy, b1 = (py * dx + r * len) / dy;    // across = -r, +r
        if (b0 > b1) std::swap(b0, b1);
        double band_lo = b0, band_hi = b1;
        if (dx != 0.0) {
            if (a0 > a1) std::swap(a0, a1);
            band_lo = std::max(band_lo, a0);
            band_hi = std::min(band_hi, a1);
        } else if (py * dy < 0.0 || py * dy > dy * dy) {
            band_lo = INFINITY;  // the row passes beyond a vertical segment's ends
        }
        if (band_lo <= band_hi) {
            lo = std::min(lo, ax + band_lo);
            hi = std::max(hi, ax + band_hi);
        }
    }
    // A horizontal segment's band is its two discs' hull already.
    constexpr double SURE = 1e-6;
    lo += SURE;
    hi -= SURE;
    return lo <= hi;
}

void LinePainter::span(int y, int from, int to, double ax, double ay, double dx, double dy, double inv_len2,
                       std::uint32_t rgb)
{
    std::uint32_t* row = pixels_ + static_cast<std::ptrdiff_t>(y) * stride_;
    const double py = y + 0.5 - ay;
    const double outer2 = outer_ * outer_, inner2 = inner_ * inner_;
    // The solid middle is filled at once; only the soft edges need a distance each.
    double lo = 0, hi = 0;
    if (solid_part(y + 0.5, ax, ay, dx, dy, lo, hi)) {
        const int fill_from = std::max(from, static_cast<int>(std::ceil(lo - 0.5)));
        const int fill_to = std::min(to, static_cast<int>(std::floor(hi - 0.5)));
        if (fill_from <= fill_to) {
            std::fill(row + fill_from, row + fill_to + 1, rgb);
            edge(row, from, fill_from - 1, py, ax, dx, dy, inv_len2, outer2, inner2, rgb);
            edge(row, fill_to + 1, to, py, ax, dx, dy, inv_len2, outer2, inner2, rgb);
            return;
        }
    }
    edge(row, from, to, py, ax, dx, dy, inv_len2, outer2, inner2, rgb);
}

void LinePainter::edge(std::uint32_t* row, int from, int to, double py, double ax, double dx, double dy,
                       double inv_len2, double outer2, double inner2, std::uint32_t rgb) const
{
    for (int x = from; x <= to; ++x) {
        const double px = x + 0.5 - ax;
        const double t = std::clamp((px * dx + py * dy) * inv_len2, 0.0, 1.0);
        const double ex = px - t * dx, ey = py - t * dy;
        const double d2 = ex * ex + ey * ey;
        if (d2 >= outer2) continue;
        if (d2 <= inner2) {
            row[x] = rgb;
            continue;
        }
        const auto step = static_cast<std::size_t>((d2 - inner2) * ramp_scale_);
        row[x] = blend(row[x], rgb, ramp_[std::min<std::size_t>(step, RAMP_STEPS)]);
    }
}

}  // namespace gps_track_speed::detail

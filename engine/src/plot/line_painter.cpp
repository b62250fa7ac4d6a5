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

void LinePainter::span(int y, int from, int to, double ax, double ay, double dx, double dy, double inv_len2,
                       std::uint32_t rgb)
{
    std::uint32_t* row = pixels_ + static_cast<std::ptrdiff_t>(y) * stride_;
    const double py = y + 0.5 - ay;
    const double outer2 = outer_ * outer_, inner2 = inner_ * inner_;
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

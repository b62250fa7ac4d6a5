#include "plot/track_plot.hpp"

#include "io/bulk_memory.hpp"
#include "io/cancel_check.hpp"
#include "io/file_io.hpp"
#include "gps_track_speed.hpp"
#include "plot/line_painter.hpp"
#include "plot/plot_axis.hpp"
#include "plot/png_resolution.hpp"
#include "track/point_count.hpp"
#include "track/speed_colour.hpp"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <numbers>
#include <string>

namespace gps_track_speed {

namespace {

using detail::AxisRange;
using detail::AxisTicks;

// Everything below is laid out in points; one point is one user unit after
// scaling the 200 dpi surface by 200/72, and pango runs at 72 dpi to match.
constexpr double PX_PER_PT = detail::PLOT_DPI / 72.0;
constexpr double WIDTH_PT = detail::PLOT_WIDTH_PX / PX_PER_PT;
constexpr double HEIGHT_PT = detail::PLOT_HEIGHT_PX / PX_PER_PT;

constexpr double TRACK_LINE_PT = 2.0;
constexpr double FRAME_LINE_PT = 0.8;
constexpr double TICK_LENGTH_PT = 3.5;
constexpr double TICK_LABEL_PAD_PT = 4.0;
constexpr double AXIS_LABEL_PAD_PT = 4.0;
constexpr double TITLE_PAD_PT = 6.0;
constexpr double EDGE_PAD_PT = 6.0;
constexpr double TEXT_PT = 10.0;
constexpr double TITLE_TEXT_PT = 12.0;

// Coordinates beyond this are no position at all; leaving them out keeps the
// axis arithmetic and the tick labels within what doubles and text can show.
constexpr double MAX_COORDINATE = 1e15;

struct SurfaceFree { void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); } };
struct CairoFree { void operator()(cairo_t* c) const { cairo_destroy(c); } };
struct GObjectFree { void operator()(void* o) const { g_object_unref(o); } };
struct FontFree { void operator()(PangoFontDescription* f) const { pango_font_description_free(f); } };
struct FontOptionsFree { void operator()(cairo_font_options_t* f) const { cairo_font_options_destroy(f); } };

[[noreturn]] void fail_drawing(cairo_status_t status)
{
    throw Error(std::string("그림을 그릴 수 없습니다: ") + cairo_status_to_string(status));
}

// Text set in one font size through a pango context of this call's own.
class TextSetter {
public:
    explicit TextSetter(cairo_t* cr) : cr_(cr), context_(pango_cairo_create_context(cr))
    {
        pango_cairo_context_set_resolution(context_.get(), 72.0);
        // Unhinted metrics keep measured widths proportional to the point size.
        std::unique_ptr<cairo_font_options_t, FontOptionsFree> options(cairo_font_options_create());
        cairo_font_options_set_hint_metrics(options.get(), CAIRO_HINT_METRICS_OFF);
        cairo_font_options_set_hint_style(options.get(), CAIRO_HINT_STYLE_SLIGHT);
        cairo_font_options_set_antialias(options.get(), CAIRO_ANTIALIAS_GRAY);
        pango_cairo_context_set_font_options(context_.get(), options.get());
    }

    using Layout = std::unique_ptr<PangoLayout, GObjectFree>;

    Layout layout(const std::string& text, double size_pt) const
    {
        Layout l(pango_layout_new(context_.get()));
        std::unique_ptr<PangoFontDescription, FontFree> font(
            pango_font_description_from_string(detail::PLOT_FONT_FAMILIES));
        pango_font_description_set_size(font.get(), static_cast<gint>(size_pt * PANGO_SCALE));
        pango_layout_set_font_description(l.get(), font.get());
        pango_layout_set_text(l.get(), text.data(), static_cast<int>(text.size()));
        return l;
    }

    static double width(PangoLayout* l) { return logical(l).width / double(PANGO_SCALE); }
    static double height(PangoLayout* l) { return logical(l).height / double(PANGO_SCALE); }

    double width(const std::string& text, double size_pt) const { return width(layout(text, size_pt).get()); }

    // Draws with the layout's logical box placed at (x, y) top left, in points.
    void draw(PangoLayout* l, double x, double y) const
    {
        cairo_move_to(cr_, x, y);
        pango_cairo_show_layout(cr_, l);
    }

private:
    static PangoRectangle logical(PangoLayout* l)
    {
        PangoRectangle r{};
        pango_layout_get_extents(l, nullptr, &r);
        return r;
    }

    cairo_t* cr_;
    std::unique_ptr<PangoContext, GObjectFree> context_;
};

// Tick labels are set with a true minus sign, as in print; the hyphen is too short beside digits.
std::string tick_text(const std::string& label)
{
    return !label.empty() && label[0] == '-' ? "\u2212" + label.substr(1) : label;
}

bool usable(double lat, double lon)
{
    return std::isfinite(lat) && std::isfinite(lon) && std::fabs(lat) <= MAX_COORDINATE &&
           std::fabs(lon) <= MAX_COORDINATE;
}

struct DataBox {
    double lon_lo = INFINITY, lon_hi = -INFINITY, lat_lo = INFINITY, lat_hi = -INFINITY;
    bool empty() const { return lon_lo > lon_hi; }
};

DataBox data_box(const std::vector<double>& lat, const std::vector<double>& lon, std::size_t n)
{
    DataBox box;
    for (std::size_t i = 0; i < n; ++i) {
        if (!usable(lat[i], lon[i])) continue;
        box.lon_lo = std::min(box.lon_lo, lon[i]);
        box.lon_hi = std::max(box.lon_hi, lon[i]);
        box.lat_lo = std::min(box.lat_lo, lat[i]);
        box.lat_hi = std::max(box.lat_hi, lat[i]);
    }
    return box;
}

// The plot area in points and what goes around it.
struct Frame {
    double left = 0, top = 0, width = 0, height = 0;
    AxisRange x, y;
    AxisTicks x_ticks, y_ticks;

    double to_x(double lon) const { return left + (lon - x.lo) / (x.hi - x.lo) * width; }
    double to_y(double lat) const { return top + (y.hi - lat) / (y.hi - y.lo) * height; }
};

// Fits the frame so that the title, axis labels and every tick label lie
// inside the picture and no two tick labels touch. Tick labels can be wide
// (seven decimals for a track of a few metres), so the margins follow them.
Frame fit_frame(const TextSetter& text, const DataBox& box)
{
    Frame f;
    if (box.empty()) {
        f.x = {0.0, 1.0};
        f.y = {0.0, 1.0};
    } else {
        f.x = detail::axis_range(box.lon_lo, box.lon_hi, box.lat_hi - box.lat_lo);
        f.y = detail::axis_range(box.lat_lo, box.lat_hi, box.lon_hi - box.lon_lo);
    }

    const double digits_height = TextSetter::height(text.layout("0123456789.-", TEXT_PT).get());
    const double label_height = TextSetter::height(text.layout("Longitude", TEXT_PT).get());
    const double title_height = TextSetter::height(text.layout(detail::PLOT_TITLE, TITLE_TEXT_PT).get());

    f.top = EDGE_PAD_PT + title_height + TITLE_PAD_PT;
    const double below = TICK_LENGTH_PT + TICK_LABEL_PAD_PT + digits_height + AXIS_LABEL_PAD_PT + label_height +
                         EDGE_PAD_PT;
    f.height = HEIGHT_PT - f.top - below;
    f.y_ticks = detail::choose_ticks(f.y, f.height, std::max(3, static_cast<int>(f.height / 36.0)), 2.0,
                                     [&](const std::string&) { return digits_height; });

    double y_labels_width = 0;
    for (const auto& label : f.y_ticks.labels)
        y_labels_width = std::max(y_labels_width, text.width(tick_text(label), TEXT_PT));
    double left = EDGE_PAD_PT + label_height + AXIS_LABEL_PAD_PT + y_labels_width + TICK_LABEL_PAD_PT + TICK_LENGTH_PT;
    double right = 2 * EDGE_PAD_PT;

    const auto label_width = [&](const std::string& s) { return text.width(tick_text(s), TEXT_PT); };
    for (int round = 0; round < 4; ++round) {
        f.left = left;
        f.width = WIDTH_PT - left - right;
        f.x_ticks = detail::choose_ticks(f.x, f.width, std::max(3, static_cast<int>(f.width / 50.0)), 0.6 * TEXT_PT,
                                         label_width);
        if (f.x_ticks.values.empty()) break;
        // The outer x labels are centred on their ticks and may reach past the frame.
        const double first_overhang =
            label_width(f.x_ticks.labels.front()) / 2 - (f.to_x(f.x_ticks.values.front()) - f.left);
        const double last_overhang =
            label_width(f.x_ticks.labels.back()) / 2 - (f.left + f.width - f.to_x(f.x_ticks.values.back()));
        const double need_left = std::max(left, EDGE_PAD_PT + first_overhang);
        const double need_right = std::max(right, EDGE_PAD_PT + last_overhang);
        if (need_left <= left && need_right <= right) break;
        left = need_left;
        right = need_right;
    }
    return f;
}

// Speeds as a run compares them: the colour scale reads a missing speed as 0 and
// no speed below 0.
double comparable(double speed_kmh)
{
    return std::isnan(speed_kmh) ? 0.0 : std::clamp(speed_kmh, 0.0, 1e9);
}

// The speed that stands for a run of stretches drawn as one: its fastest or its
// slowest stretch, whichever differs more from the run's mean, so that a short peak
// or dip still shows. The map page's canvas layer picks the same way. Stretches come
// last first; among equal speeds the first slowest and the last fastest stand.
class RunExtreme {
public:
    bool empty() const { return count_ == 0; }
    void add(double speed_kmh)
    {
        const double s = comparable(speed_kmh);
        ++count_;
        sum_ += s;
        if (s <= min_) {
            min_ = s;
            slowest_ = speed_kmh;
        }
        if (s > max_) {
            max_ = s;
            fastest_ = speed_kmh;
        }
    }
    double pick() const
    {
        const double mean = sum_ / static_cast<double>(count_);
        return max_ - mean >= mean - min_ ? fastest_ : slowest_;
    }

private:
    std::size_t count_ = 0;
    double sum_ = 0.0, min_ = INFINITY, max_ = -INFINITY, slowest_ = 0.0, fastest_ = 0.0;
};

// Every stretch in the colour of its mean speed, later ones over earlier ones;
// each is a round-ended line, so consecutive stretches meet without notches. A
// stretch with an end that is no position is left out.
// The lines are painted straight into the surface's pixels: through cairo each
// stretch whose colour differs from the last would cost a stroke of its own,
// and real logs change colour at nearly every point. The painter takes them from
// the last to the first, each beneath the ones before (see LinePainter).
// Consecutive stretches within one pixel form a run, drawn as one line from the
// run's first point to its last in the colour RunExtreme picks; the stretch that
// leaves the pixel keeps its own colour. A million stretches on a plot a thousand
// pixels wide are often shorter than a pixel, and drawing each would paint the
// same pixels over and over.
void draw_track(cairo_surface_t* surface, const Frame& f, const std::vector<double>& lat,
                const std::vector<double>& lon, const std::vector<double>& spd_kmh, std::size_t n, double vmax,
                double threshold, const CancelFlag* cancel)
{
    cairo_surface_flush(surface);
    const int stride = cairo_image_surface_get_stride(surface) / 4;
    auto* pixels = reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(surface));
    const auto clip_x0 = static_cast<int>(std::ceil(f.left * PX_PER_PT));
    const auto clip_y0 = static_cast<int>(std::ceil(f.top * PX_PER_PT));
    const auto clip_x1 = static_cast<int>(std::floor((f.left + f.width) * PX_PER_PT));
    const auto clip_y1 = static_cast<int>(std::floor((f.top + f.height) * PX_PER_PT));
    detail::LinePainter painter(pixels, stride, clip_x0, clip_y0, clip_x1, clip_y1, TRACK_LINE_PT * PX_PER_PT);

    const double sx = f.width / (f.x.hi - f.x.lo) * PX_PER_PT;
    const double sy = f.height / (f.y.hi - f.y.lo) * PX_PER_PT;
    const double x0 = f.left * PX_PER_PT, y0 = f.top * PX_PER_PT;

    // Mean speeds repeat along a track; the colour of the last one is kept.
    const detail::SpeedScale scale = detail::speed_scale(vmax, threshold);
    double last_speed = std::numeric_limits<double>::quiet_NaN();
    std::uint32_t colour = 0;
    // Each line from its point of lower index to that of higher index.
    const auto paint = [&](double ax, double ay, double bx, double by, double speed) {
        if (!(speed == last_speed)) {
            colour = detail::speed_rgb(speed, scale);
            last_speed = speed;
        }
        painter.line(ax, ay, bx, by, colour);
    };
    RunExtreme run;
    bool open = false;  // whether the point after this one had a position
    double run_x = 0, run_y = 0, cell_x = 0, cell_y = 0, last_x = 0, last_y = 0;
    const auto end_run = [&] {
        if (!run.empty()) paint(last_x, last_y, run_x, run_y, run.pick());
        run = RunExtreme();
    };
    for (std::size_t i = n; i-- > 0;) {
        detail::stop_if_cancelled_at(cancel, i);
        if (!usable(lat[i], lon[i])) {
            end_run();
            open = false;
            continue;
        }
        const double x = x0 + (lon[i] - f.x.lo) * sx, y = y0 + (f.y.hi - lat[i]) * sy;
        const double here_x = std::floor(x), here_y = std::floor(y);
        if (open) {
            const double s = (spd_kmh[i] + spd_kmh[i + 1]) / 2.0;
            if (here_x == cell_x && here_y == cell_y) {
                run.add(s);
                last_x = x;
                last_y = y;
                continue;
            }
            end_run();
            paint(x, y, last_x, last_y, s);
        }
        run_x = last_x = x;
        run_y = last_y = y;
        cell_x = here_x;
        cell_y = here_y;
        open = true;
    }
    end_run();
    painter.finish();
    cairo_surface_mark_dirty(surface);
}

void draw_axes(cairo_t* cr, const TextSetter& text, const Frame& f)
{
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_set_line_width(cr, FRAME_LINE_PT);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_SQUARE);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
    cairo_rectangle(cr, f.left, f.top, f.width, f.height);
    cairo_stroke(cr);

    const double bottom = f.top + f.height;
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    for (double v : f.x_ticks.values) {
        cairo_move_to(cr, f.to_x(v), bottom);
        cairo_rel_line_to(cr, 0, TICK_LENGTH_PT);
    }
    for (double v : f.y_ticks.values) {
        cairo_move_to(cr, f.left, f.to_y(v));
        cairo_rel_line_to(cr, -TICK_LENGTH_PT, 0);
    }
    cairo_stroke(cr);

    const double x_labels_top = bottom + TICK_LENGTH_PT + TICK_LABEL_PAD_PT;
    double x_labels_height = 0;
    for (std::size_t i = 0; i < f.x_ticks.values.size(); ++i) {
        auto l = text.layout(tick_text(f.x_ticks.labels[i]), TEXT_PT);
        x_labels_height = std::max(x_labels_height, TextSetter::height(l.get()));
        text.draw(l.get(), f.to_x(f.x_ticks.values[i]) - TextSetter::width(l.get()) / 2, x_labels_top);
    }
    const double y_labels_right = f.left - TICK_LENGTH_PT - TICK_LABEL_PAD_PT;
    for (std::size_t i = 0; i < f.y_ticks.values.size(); ++i) {
        auto l = text.layout(tick_text(f.y_ticks.labels[i]), TEXT_PT);
        text.draw(l.get(), y_labels_right - TextSetter::width(l.get()),
                  f.to_y(f.y_ticks.values[i]) - TextSetter::height(l.get()) / 2);
    }

    auto x_label = text.layout("Longitude", TEXT_PT);
    if (x_labels_height == 0) x_labels_height = TextSetter::height(x_label.get());
    text.draw(x_label.get(), f.left + (f.width - TextSetter::width(x_label.get())) / 2,
              x_labels_top + x_labels_height + AXIS_LABEL_PAD_PT);

    auto y_label = text.layout("Latitude", TEXT_PT);
    cairo_save(cr);
    cairo_translate(cr, EDGE_PAD_PT, f.top + (f.height + TextSetter::width(y_label.get())) / 2);
    cairo_rotate(cr, -std::numbers::pi / 2);
    pango_cairo_update_layout(cr, y_label.get());
    text.draw(y_label.get(), 0, 0);
    cairo_restore(cr);

    auto title = text.layout(detail::PLOT_TITLE, TITLE_TEXT_PT);
    text.draw(title.get(), f.left + (f.width - TextSetter::width(title.get())) / 2, EDGE_PAD_PT);
}

cairo_status_t append_png_bytes(void* closure, const unsigned char* data, unsigned int length)
{
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

using Surface = std::unique_ptr<cairo_surface_t, SurfaceFree>;

// The plot of the first n points, on a surface and context of this call's own:
// concurrent calls share no drawing state.
Surface draw_plot(const std::vector<double>& lat, const std::vector<double>& lon, const std::vector<double>& spd_kmh,
                  std::size_t n, double vmax, double threshold, const CancelFlag* cancel)
{
    Surface surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, detail::PLOT_WIDTH_PX, detail::PLOT_HEIGHT_PX));
    if (auto status = cairo_surface_status(surface.get()); status != CAIRO_STATUS_SUCCESS) fail_drawing(status);
    std::unique_ptr<cairo_t, CairoFree> cr(cairo_create(surface.get()));
    if (auto status = cairo_status(cr.get()); status != CAIRO_STATUS_SUCCESS) fail_drawing(status);

    cairo_set_source_rgb(cr.get(), 1, 1, 1);
    cairo_paint(cr.get());
    cairo_scale(cr.get(), PX_PER_PT, PX_PER_PT);

    const TextSetter text(cr.get());
    const Frame frame = fit_frame(text, data_box(lat, lon, n));
    draw_track(surface.get(), frame, lat, lon, spd_kmh, n, vmax, threshold, cancel);
    draw_axes(cr.get(), text, frame);
    if (auto status = cairo_status(cr.get()); status != CAIRO_STATUS_SUCCESS) fail_drawing(status);
    cairo_surface_flush(surface.get());
    return surface;
}

}  // namespace

bool png_plot_available() { return true; }

void prepare_png_fonts()
{
    detail::sys::share_heaps_between_threads();
    detail::require_address_space(detail::FONT_ADDRESS_SPACE_BYTES);
    // The plot of a small track, thrown away: its texts in every size and angle
    // the plot uses load the fonts and settle pango's font choices for them, which
    // maybe_save_png finds made (each new choice starts a thread of its own).
    const std::vector<double> two{0.0, 1.0};
    draw_plot(two, two, two, 2, 300.0, 0.9, nullptr);
}

void maybe_save_png(const std::vector<double>& lat, const std::vector<double>& lon,
                    const std::vector<double>& spd_kmh, const std::filesystem::path& out_png, double vmax,
                    double threshold)
{
    maybe_save_png(lat, lon, spd_kmh, out_png, PlotOptions{.vmax = vmax, .threshold = threshold});
}

void maybe_save_png(const std::vector<double>& lat, const std::vector<double>& lon,
                    const std::vector<double>& spd_kmh, const std::filesystem::path& out_png,
                    const PlotOptions& opt)
{
    if (out_png.empty()) return;
    const std::size_t n = detail::point_count(lat, lon, spd_kmh);
    if (n < 2) return;

    detail::create_output_dir(out_png);
    detail::AtomicOutputFile out(out_png, opt.cancel);
    detail::require_address_space(detail::PLOT_ADDRESS_SPACE_BYTES);
    std::string& png = out.buffer();
    {
        // The picture is let go once encoded: the caller's turn may take a while
        // (a job writes its map page in it).
        const Surface surface = draw_plot(lat, lon, spd_kmh, n, opt.vmax, opt.threshold, opt.cancel);
        if (auto status = cairo_surface_write_to_png_stream(surface.get(), append_png_bytes, &png);
            status != CAIRO_STATUS_SUCCESS)
            fail_drawing(status);
    }
    detail::set_png_resolution(png, detail::PLOT_DPI);
    if (opt.before_commit) opt.before_commit();
    out.commit();
}

}  // namespace gps_track_speed

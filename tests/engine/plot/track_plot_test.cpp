#include "gps_track_speed.hpp"
#include "plot/line_painter.hpp"
#include "plot/plot_axis.hpp"
#include "plot/track_plot.hpp"
#include "test_support.hpp"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <thread>

using gps_track_speed::Error;
using gps_track_speed::maybe_save_png;
using testing::HasSubstr;
using testing::ThrowsMessage;

namespace {

constexpr std::uint32_t WHITE = 0xFFFFFF;
constexpr std::uint32_t BLUE = 0x0000FF;     // 0 km/h
constexpr std::uint32_t PURPLE = 0x800080;   // 135 km/h
constexpr std::uint32_t RED = 0xFF0000;      // 270 km/h
constexpr std::uint32_t MAROON = 0x800000;   // 285 km/h

struct Box {
    int x0 = std::numeric_limits<int>::max(), y0 = std::numeric_limits<int>::max(), x1 = -1, y1 = -1;
    bool empty() const { return x1 < 0; }
    int width() const { return x1 - x0 + 1; }
    int height() const { return y1 - y0 + 1; }
};

// A PNG read back through cairo, pixels as 0xRRGGBB.
struct Picture {
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels;

    explicit Picture(const std::filesystem::path& png)
    {
        std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> s(
            cairo_image_surface_create_from_png(png.c_str()), cairo_surface_destroy);
        if (cairo_surface_status(s.get()) != CAIRO_STATUS_SUCCESS) return;
        width = cairo_image_surface_get_width(s.get());
        height = cairo_image_surface_get_height(s.get());
        const int stride = cairo_image_surface_get_stride(s.get());
        const unsigned char* data = cairo_image_surface_get_data(s.get());
        for (int y = 0; y < height; ++y) {
            const auto* row = reinterpret_cast<const std::uint32_t*>(data + y * stride);
            for (int x = 0; x < width; ++x) pixels.push_back(row[x] & 0xFFFFFF);
        }
    }

    std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }

    // Where the pixels of exactly this colour lie.
    Box box_of(std::uint32_t rgb) const
    {
        Box b;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if (at(x, y) == rgb) {
                    b.x0 = std::min(b.x0, x); b.x1 = std::max(b.x1, x);
                    b.y0 = std::min(b.y0, y); b.y1 = std::max(b.y1, y);
                }
        return b;
    }

    double share_of(std::uint32_t rgb) const
    {
        return static_cast<double>(std::count(pixels.begin(), pixels.end(), rgb)) / static_cast<double>(pixels.size());
    }
};

struct Track {
    std::vector<double> lat, lon, spd;
};

// Three points, longitude across and latitude up: east along the bottom at a mean
// of 135 km/h, then north at a mean of 285 km/h.
const Track ELL = {{0.0, 0.0, 1.0}, {0.0, 1.0, 1.0}, {0.0, 270.0, 300.0}};

TEST(TrackPlot, ColoursEachStretchByItsMeanSpeedWhereItRuns)
{
    gts_test::TempDir dir;
    const auto png = dir / "ell.png";
    maybe_save_png(ELL.lat, ELL.lon, ELL.spd, png);

    const Picture pic(png);
    ASSERT_EQ(pic.width, 1280);
    ASSERT_EQ(pic.height, 960);
    const Box east = pic.box_of(PURPLE), north = pic.box_of(MAROON);
    ASSERT_FALSE(east.empty());
    ASSERT_FALSE(north.empty());
    // The first stretch is a flat band, the second a tall one standing at its east end.
    EXPECT_GT(east.width(), 600);
    EXPECT_LT(east.height(), 12);
    EXPECT_GT(north.height(), 450);
    EXPECT_LT(north.width(), 12);
    EXPECT_GE(north.x0, east.x1 - 12);
    EXPECT_LE(north.y0, east.y0 - 450);
    EXPECT_GE(north.y1, east.y0 - 12);

    EXPECT_EQ(pic.at(0, 0), WHITE);
    EXPECT_EQ(pic.at(pic.width - 1, pic.height - 1), WHITE);
    EXPECT_GT(pic.share_of(WHITE), 0.8);
}

struct CrossingCase {
    const char* name;
    Track track;
    std::uint32_t on_top;
};

class TrackPlotCrossing : public testing::TestWithParam<CrossingCase> {};

// A, B, C, D = (0,0), (2,2), (2,0), (0,2): the first and last stretches cross at (1,1).
TEST_P(TrackPlotCrossing, LaterStretchLiesOverEarlier)
{
    const auto& c = GetParam();
    gts_test::TempDir dir;
    maybe_save_png(c.track.lat, c.track.lon, c.track.spd, dir / "x.png");
    const Picture pic(dir / "x.png");
    // The three stretches outline the square A-B-C-D with equal overhang on every side,
    // so the middle of all coloured pixels is the crossing.
    Box all;
    for (std::uint32_t rgb : {BLUE, PURPLE, RED}) {
        const Box b = pic.box_of(rgb);
        ASSERT_FALSE(b.empty());
        all = {std::min(all.x0, b.x0), std::min(all.y0, b.y0), std::max(all.x1, b.x1), std::max(all.y1, b.y1)};
    }
    const int cx = (all.x0 + all.x1) / 2, cy = (all.y0 + all.y1) / 2;
    for (int dx = -1; dx <= 1; ++dx)
        for (int dy = -1; dy <= 1; ++dy) EXPECT_EQ(pic.at(cx + dx, cy + dy), c.on_top) << dx << "," << dy;
}

INSTANTIATE_TEST_SUITE_P(
    Order, TrackPlotCrossing,
    testing::Values(CrossingCase{"RedLast", {{0, 2, 0, 2}, {0, 2, 2, 0}, {0, 0, 270, 270}}, RED},
                    CrossingCase{"BlueLast", {{2, 0, 2, 0}, {0, 2, 2, 0}, {270, 270, 0, 0}}, BLUE}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TrackPlot, StretchesWithoutPositionAreLeftOutAndAxesFollowTheRest)
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    // East at 135 km/h, a gap of points that are no position, then west at 270 km/h.
    const Track t = {{0, 0, nan, 5, 1, 1}, {0, 1, 0.5, inf, 1, 0}, {0, 270, 0, 0, 270, 270}};
    gts_test::TempDir dir;
    maybe_save_png(t.lat, t.lon, t.spd, dir / "gap.png");
    const Picture pic(dir / "gap.png");
    const Box east = pic.box_of(PURPLE), west = pic.box_of(RED);
    ASSERT_FALSE(east.empty());
    ASSERT_FALSE(west.empty());
    EXPECT_GT(east.width(), 600);   // the axis spans the finite points only
    EXPECT_GT(west.width(), 600);
    EXPECT_GT(east.y0 - west.y1, 450);
    EXPECT_TRUE(pic.box_of(BLUE).empty());  // the stretches next to the gap, all slow, aren't drawn
}

// Stretches that stay on one pixel are drawn once, in the colour of the one that
// stands out most from the rest, so a short peak among them still shows.
TEST(TrackPlot, PeakAmongStretchesOnOnePixelStillShows)
{
    // East at 135 km/h, then 100 stretches a ten-thousandth of a pixel long at the
    // east end at 270 km/h, two of them at 285 km/h around one point at 300 km/h.
    Track t = {{0, 0}, {0, 1}, {0, 270}};
    for (int k = 1; k <= 100; ++k) {
        t.lat.push_back(0);
        t.lon.push_back(1 - k * 1e-9);
        t.spd.push_back(k == 50 ? 300 : 270);
    }
    gts_test::TempDir dir;
    maybe_save_png(t.lat, t.lon, t.spd, dir / "peak.png");
    const Picture pic(dir / "peak.png");
    const Box east = pic.box_of(PURPLE), peak = pic.box_of(MAROON);
    ASSERT_FALSE(east.empty());
    ASSERT_FALSE(peak.empty());
    EXPECT_GE(peak.x0, east.x1 - 12);
    EXPECT_LT(peak.width(), 12);
    EXPECT_TRUE(pic.box_of(RED).empty());  // the run is one line, in the peak's colour
}

TEST(TrackPlot, TooShortTrackOrEmptyPathWritesNothing)
{
    gts_test::TempDir dir;
    const auto png = dir / "new/plot.png";
    const std::vector<double> one{1.0}, two{1.0, 2.0}, none;
    EXPECT_NO_THROW(maybe_save_png(one, one, one, png));
    EXPECT_NO_THROW(maybe_save_png(two, two, one, png));   // only as many points as the shortest sequence
    EXPECT_NO_THROW(maybe_save_png(none, none, none, png));
    EXPECT_NO_THROW(maybe_save_png(two, two, two, ""));
    EXPECT_FALSE(std::filesystem::exists(dir / "new"));
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(TrackPlot, CreatesMissingFoldersAndReplacesAnOldFile)
{
    gts_test::TempDir dir;
    const auto nested = dir / "a/b/c/plot.png";
    maybe_save_png(ELL.lat, ELL.lon, ELL.spd, nested);
    EXPECT_EQ(Picture(nested).width, 1280);

    const auto old = dir.write("old.png", "not a picture");
    maybe_save_png(ELL.lat, ELL.lon, ELL.spd, old);
    EXPECT_EQ(Picture(old).width, 1280);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);  // no temporary left
}

// A caller that writes several files in its own order draws the plot ahead and
// holds it back at the commit; what the hook throws leaves the old file.
TEST(TrackPlot, BeforeCommitRunsWhenThePictureIsReadyAndCanHoldItBack)
{
    gts_test::TempDir dir;
    const auto old = dir.write("plot.png", "old");
    bool called = false;
    EXPECT_THROW(maybe_save_png(ELL.lat, ELL.lon, ELL.spd, old,
                                {.before_commit = [&] {
                                    called = true;
                                    throw std::runtime_error("an earlier file failed");
                                }}),
                 std::runtime_error);
    EXPECT_TRUE(called);
    EXPECT_EQ(gts_test::read_file(old), "old");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);  // no temporary left

    called = false;
    maybe_save_png(ELL.lat, ELL.lon, ELL.spd, old, {.before_commit = [&] { called = true; }});
    EXPECT_TRUE(called);
    EXPECT_EQ(Picture(old).width, 1280);
}

TEST(TrackPlot, RecordsTwoHundredDotsPerInch)
{
    gts_test::TempDir dir;
    maybe_save_png(ELL.lat, ELL.lon, ELL.spd, dir / "dpi.png");
    const std::string bytes = gts_test::read_file(dir / "dpi.png");
    // Right after the signature (8 bytes) and IHDR (25 bytes): pHYs, 7874 pixels per metre
    // both ways, unit metre, and its CRC.
    const std::string phys("\x00\x00\x00\x09pHYs\x00\x00\x1e\xc2\x00\x00\x1e\xc2\x01\x6e\xd0\x75\x3e", 21);
    ASSERT_GT(bytes.size(), 54u);
    EXPECT_EQ(bytes.substr(33, 21), phys);
    EXPECT_EQ(bytes.find("pHYs", 54), std::string::npos);
}

struct FailureCase {
    const char* name;
    const char* target;   // below the test folder, where "file" is a plain file and "taken" a folder
    const char* message;
};

class TrackPlotFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(TrackPlotFailure, FailsWithMessageAndLeavesNoFile)
{
    gts_test::TempDir dir;
    dir.write("file", "x");
    std::filesystem::create_directories(dir / "taken/inside");
    EXPECT_THAT([&] { maybe_save_png(ELL.lat, ELL.lon, ELL.spd, dir / GetParam().target); },
                ThrowsMessage<Error>(HasSubstr(GetParam().message)));
    EXPECT_EQ(gts_test::read_file(dir / "file"), "x");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "taken"), {}), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Places, TrackPlotFailure,
    testing::Values(FailureCase{"FolderIsAFile", "file/plot.png", "출력 폴더를 만들 수 없습니다"},
                    FailureCase{"TargetIsAFolder", "taken", "출력 경로가 파일이 아니라 폴더입니다: "}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TrackPlot, ConcurrentCallsDrawTheirOwnPictures)
{
    gts_test::TempDir dir;
    const Track slow = {{0, 1, 2}, {0, 2, 1}, {0, 0, 0}};
    const Track fast = {{0, 1, 2}, {0, 2, 1}, {270, 270, 270}};
    auto draw = [&](const Track& t, const std::string& name) {
        for (int i = 0; i < 3; ++i) maybe_save_png(t.lat, t.lon, t.spd, dir / (name + std::to_string(i) + ".png"));
    };
    std::thread a(draw, std::cref(slow), "slow"), b(draw, std::cref(fast), "fast");
    a.join();
    b.join();
    for (int i = 0; i < 3; ++i) {
        const Picture s(dir / ("slow" + std::to_string(i) + ".png")), f(dir / ("fast" + std::to_string(i) + ".png"));
        EXPECT_FALSE(s.box_of(BLUE).empty());
        EXPECT_TRUE(s.box_of(RED).empty());
        EXPECT_FALSE(f.box_of(RED).empty());
        EXPECT_TRUE(f.box_of(BLUE).empty());
        EXPECT_EQ(s.pixels, Picture(dir / "slow0.png").pixels);
    }
}

TEST(TrackPlot, TitleFontHasHangul)
{
    std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface(
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, 10, 10), cairo_surface_destroy);
    std::unique_ptr<cairo_t, decltype(&cairo_destroy)> cr(cairo_create(surface.get()), cairo_destroy);
    std::unique_ptr<PangoLayout, decltype(&g_object_unref)> layout(pango_cairo_create_layout(cr.get()), g_object_unref);
    std::unique_ptr<PangoFontDescription, decltype(&pango_font_description_free)> font(
        pango_font_description_from_string(gps_track_speed::detail::PLOT_FONT_FAMILIES), pango_font_description_free);
    pango_font_description_set_size(font.get(), 12 * PANGO_SCALE);
    pango_layout_set_font_description(layout.get(), font.get());
    pango_layout_set_text(layout.get(), gps_track_speed::detail::PLOT_TITLE, -1);
    EXPECT_EQ(pango_layout_get_unknown_glyphs_count(layout.get()), 0)
        << "no font with Hangul found; scripts/install-deps.sh installs fonts-noto-cjk";
}

// Ticks chosen for ranges a track can have, with labels about 6 points a character.
struct TickCase {
    const char* name;
    double lo, hi;
    const char* first_label;
};

class PlotTicks : public testing::TestWithParam<TickCase> {};

TEST_P(PlotTicks, AreRoundInsideTheRangeAndDoNotTouch)
{
    using namespace gps_track_speed::detail;
    const auto& c = GetParam();
    const AxisRange range{c.lo, c.hi};
    const auto extent = [](const std::string& s) { return 6.0 * static_cast<double>(s.size()); };
    const double length = 400.0, gap = 6.0;
    const AxisTicks t = choose_ticks(range, length, 8, gap, extent);
    ASSERT_GE(t.values.size(), 2u);
    ASSERT_EQ(t.labels.size(), t.values.size());
    EXPECT_EQ(t.labels.front(), c.first_label);
    for (std::size_t i = 0; i < t.values.size(); ++i) {
        EXPECT_GE(t.values[i], c.lo);
        EXPECT_LE(t.values[i], c.hi);
        EXPECT_DOUBLE_EQ(std::stod(t.labels[i]), t.values[i]);
        if (i == 0) continue;
        const double apart = (t.values[i] - t.values[i - 1]) / (c.hi - c.lo) * length;
        EXPECT_GE(apart, (extent(t.labels[i]) + extent(t.labels[i - 1])) / 2 + gap) << t.labels[i];
        EXPECT_NE(t.labels[i], t.labels[i - 1]);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Ranges, PlotTicks,
    testing::Values(TickCase{"Circuit", 126.41563, 126.43283, "126.4175"},
                    TickCase{"FewMetres", 47.3768995, 47.3769305, "47.376900"},
                    TickCase{"Equator", -0.0115, 0.0215, "-0.010"},
                    TickCase{"Antimeridian", -198.0, 198.0, "-150"},
                    TickCase{"Whole", 0.0, 1.0, "0.0"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PlotAxis, DegenerateAndTinyRangesStillGiveAnAxis)
{
    using gps_track_speed::detail::axis_range;
    // A track due north borrows its latitude span for the longitude axis.
    auto r = axis_range(-179.5, -179.5, 0.03);
    EXPECT_DOUBLE_EQ(r.lo, -179.515);
    EXPECT_DOUBLE_EQ(r.hi, -179.485);
    // A single spot gets about 55 m either side.
    r = axis_range(10.0, 10.0, 0.0);
    EXPECT_NEAR(r.hi - r.lo, 0.001, 1e-12);
    // Sub-centimetre scatter is widened to about 10 cm, centred.
    r = axis_range(51.5, 51.50000001, 0.0);
    EXPECT_NEAR(r.hi - r.lo, 1e-6, 1e-12);
    EXPECT_NEAR((r.lo + r.hi) / 2, 51.500000005, 1e-9);
    // An ordinary range gets 5 % either side.
    r = axis_range(10.0, 20.0, 1.0);
    EXPECT_DOUBLE_EQ(r.lo, 9.5);
    EXPECT_DOUBLE_EQ(r.hi, 20.5);
}

}  // namespace

namespace {

TEST(LinePainter, CoversHalfTheWidthEitherSideWithASoftEdgeAndKeepsToTheClip)
{
    constexpr int W = 40, H = 20;
    std::vector<std::uint32_t> px(W * H, WHITE);
    const auto at = [&](int x, int y) { return px[static_cast<std::size_t>(y) * W + x]; };
    // 6 px wide along the middle of row 10, from x = 10 to 30, clipped at x = 25.
    gps_track_speed::detail::LinePainter painter(px.data(), W, 0, 0, 25, H, 6.0);
    painter.line(10.0, 10.5, 30.0, 10.5, RED);
    painter.finish();
    EXPECT_EQ(at(15, 8), RED);     // pixel centres 2 px off the axis: inside
    EXPECT_EQ(at(15, 12), RED);
    EXPECT_EQ(at(15, 6), WHITE);   // 4 px off: beyond half the width and the ramp
    EXPECT_EQ(at(15, 14), WHITE);
    EXPECT_EQ(at(7, 10), RED);     // 2.5 px before the start: inside the round end
    EXPECT_EQ(at(6, 10), WHITE);   // 3.5 px before it: the end of the ramp
    EXPECT_EQ(at(24, 10), RED);
    EXPECT_EQ(at(25, 10), WHITE);  // clipped
    // 3 px off the axis, on both sides: half covered, red laid half over white.
    for (int row : {7, 13}) {
        EXPECT_EQ(at(15, row) >> 16, 0xFFu);
        EXPECT_NEAR(static_cast<int>(at(15, row) & 0xFF), 128, 2);
        EXPECT_EQ(at(15, row) & 0xFF, (at(15, row) >> 8) & 0xFF);
    }
}

}  // namespace

namespace {

// The painter's rule for one pixel centre (qx, qy): its distance to the segment gives
// full coverage (256) within half the width less half a pixel, none (0) beyond half
// the width plus half a pixel, and between them a one-pixel ramp in 1024 steps of
// squared distance.
std::uint32_t rule_coverage(double width_px, double ax, double ay, double bx, double by, double qx, double qy)
{
    const double outer = width_px / 2 + 0.5, inner = std::max(0.0, width_px / 2 - 0.5);
    const double outer2 = outer * outer, inner2 = inner * inner;
    const double dx = bx - ax, dy = by - ay, len2 = dx * dx + dy * dy;
    const double inv_len2 = len2 > 0 ? 1 / len2 : 0;
    qx -= ax;
    qy -= ay;
    const double t = std::clamp((qx * dx + qy * dy) * inv_len2, 0.0, 1.0);
    const double ex = qx - t * dx, ey = qy - t * dy, d2 = ex * ex + ey * ey;
    if (d2 >= outer2) return 0;
    if (d2 <= inner2) return 256;
    const double scale = 1024 / (outer2 - inner2);
    const double step = std::min(1024.0, std::floor((d2 - inner2) * scale));
    const double d = std::sqrt(inner2 + (step + 0.5) / scale);
    return static_cast<std::uint32_t>(std::lround(std::clamp(outer - d, 0.0, 1.0) * 256.0));
}

// The rule pixel by pixel over the whole clip, the line laid over what is there.
// The painter may reach the same pixels by any shortcut, but must paint exactly these.
std::vector<std::uint32_t> painted_pixel_by_pixel(double width_px, double ax, double ay, double bx, double by,
                                                  std::uint32_t rgb, std::vector<std::uint32_t> px, int w)
{
    const auto blend = [](std::uint32_t dst, std::uint32_t src, std::uint32_t a) {
        std::uint32_t out = 0;
        for (int shift : {0, 8, 16}) {
            const std::uint32_t s = (src >> shift) & 0xFF, d = (dst >> shift) & 0xFF;
            out |= ((s * a + d * (256 - a)) >> 8) << shift;
        }
        return out;
    };
    for (std::size_t i = 0; i < px.size(); ++i) {
        const std::uint32_t a = rule_coverage(width_px, ax, ay, bx, by, static_cast<double>(i % w) + 0.5,
                                              static_cast<double>(i / w) + 0.5);
        if (a > 0) px[i] = a == 256 ? rgb : blend(px[i], rgb, a);
    }
    return px;
}

// A line to lay, from (ax, ay) to (bx, by) in pixels, and its width.
struct LineCase {
    const char* what;
    double ax, ay, bx, by, width_px;
};

TEST(LinePainter, PaintsExactlyThePixelsItsDistanceRuleGivesAtEveryAngleAndLength)
{
    const LineCase cases[] = {
        {"long and shallow", 3.2, 10.1, 36.7, 14.9, 5.56},
        {"long and steep", 20.3, 1.7, 23.9, 28.4, 5.56},
        {"diagonal", 4.0, 4.0, 30.0, 26.0, 5.56},
        {"shorter than a pixel", 17.41, 15.12, 17.83, 15.61, 5.56},
        {"a point", 12.5, 12.5, 12.5, 12.5, 5.56},
        {"horizontal on a pixel edge", 5.0, 15.0, 33.0, 15.0, 5.56},
        {"vertical on pixel centres", 15.5, 3.0, 15.5, 27.0, 5.56},
        {"right to left, upwards", 33.3, 22.2, 6.6, 9.9, 5.56},
        {"wide", 8.3, 9.1, 28.2, 19.7, 11.0},
        {"thin", 8.3, 9.1, 28.2, 19.7, 1.5},
        {"one pixel wide: no solid middle", 8.3, 9.1, 28.2, 19.7, 1.0},
        {"beyond the clip", -10.0, 5.0, 60.0, 25.0, 5.56},
        // Rows are bounded by the line's box and by its band across them.
        {"nearly horizontal: a band wider than the picture", 3.2, 10.1, 36.7, 10.1000000001, 5.56},
        {"nearly vertical", 15.5, 3.0, 15.5000000001, 27.0, 5.56},
        {"short and slanted: its band narrower than its box", 20.2, 10.3, 23.1, 14.6, 5.56},
        {"short, at 45 degrees, edges through pixel centres", 10.0, 10.0, 13.0, 13.0, 4.0},
    };
    constexpr int W = 40, H = 30;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A coloured background, so that every blend shows in the pixels.
        std::vector<std::uint32_t> px(W * H);
        for (std::size_t i = 0; i < px.size(); ++i) px[i] = static_cast<std::uint32_t>(i * 2654435761u) & 0xFFFFFF;
        const auto expected = painted_pixel_by_pixel(c.width_px, c.ax, c.ay, c.bx, c.by, 0x3366CC, px, W);
        gps_track_speed::detail::LinePainter painter(px.data(), W, 0, 0, W, H, c.width_px);
        painter.line(c.ax, c.ay, c.bx, c.by, 0x3366CC);
        painter.finish();
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                ASSERT_EQ(px[static_cast<std::size_t>(y) * W + x], expected[static_cast<std::size_t>(y) * W + x])
                    << "pixel " << x << ", " << y;
    }
}

// A row's pixels are found a 64-pixel word of done bits at a time: lines across the
// words' edges, at the clip's corners, short and long, wide and thin. Laid once, a line
// paints exactly the rule's pixels; laid a dozen times beneath itself, its pixels
// come out as the exact composite of the dozen within two steps, fully covered
// ones skipped.
TEST(LinePainter, ShortLinesAndLinesAcrossDoneWordsKeepTheRule)
{
    const LineCase cases[] = {
        {"short, across the first word's edge", 63.3, 10.2, 64.9, 11.7, 5.56},
        {"short, across the second word's edge", 127.6, 20.4, 129.4, 19.1, 5.56},
        {"four pixels across and down", 40.0, 20.0, 44.0, 24.0, 5.56},
        {"just over four pixels across", 80.0, 20.0, 84.01, 21.0, 5.56},
        {"two pixels across", 40.0, 10.0, 42.0, 11.0, 5.56},
        {"short, at the clip's first corner", 1.2, 0.8, 0.3, 1.9, 5.56},
        {"short, at the clip's last corner", 149.5, 39.6, 148.7, 38.9, 5.56},
        {"short and wide", 100.3, 20.2, 101.1, 21.4, 11.0},
        {"short and one pixel wide", 100.3, 20.2, 101.1, 21.4, 1.0},
        {"long, over three words", 2.0, 5.0, 147.0, 33.0, 5.56},
    };
    constexpr int W = 150, H = 40;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::uint32_t> px(W * H);
        for (std::size_t i = 0; i < px.size(); ++i) px[i] = static_cast<std::uint32_t>(i * 2654435761u) & 0xFFFFFF;
        const auto background = px;
        const auto expected = painted_pixel_by_pixel(c.width_px, c.ax, c.ay, c.bx, c.by, 0x3366CC, px, W);
        {
            gps_track_speed::detail::LinePainter painter(px.data(), W, 0, 0, W, H, c.width_px);
            painter.line(c.ax, c.ay, c.bx, c.by, 0x3366CC);
            painter.finish();
        }
        ASSERT_EQ(px, expected);

        constexpr int LAYERS = 12;
        px = background;
        gps_track_speed::detail::LinePainter painter(px.data(), W, 0, 0, W, H, c.width_px);
        for (int i = 0; i < LAYERS; ++i) painter.line(c.ax, c.ay, c.bx, c.by, 0x3366CC);
        painter.finish();
        for (std::size_t i = 0; i < px.size(); ++i) {
            const double a = rule_coverage(c.width_px, c.ax, c.ay, c.bx, c.by, static_cast<double>(i % W) + 0.5,
                                           static_cast<double>(i / W) + 0.5) / 256.0;
            const double left = std::pow(1 - a, LAYERS);
            for (int shift : {0, 8, 16}) {
                const double line = (0x3366CC >> shift) & 0xFF, under = (background[i] >> shift) & 0xFF;
                ASSERT_NEAR(static_cast<double>((px[i] >> shift) & 0xFF), line * (1 - left) + under * left, 2.0)
                    << "pixel " << i % W << ", " << i / W;
            }
        }
    }
}

// Lines given last first, each beneath the ones before, must come out as the same
// lines painted first to last over each other would in exact arithmetic. Hundreds of
// laps' soft edges on one pixel are where rounding every layer goes wrong: each
// faint layer rounded down darkens the pixel by up to a step, and two hundred of them
// turn a pink edge grey. The pixels' unused top byte is set, as cairo leaves it.
TEST(LinePainter, LinesGivenLastFirstComeOutAsPaintedInTurnWithinAStep)
{
    constexpr int W = 40, H = 30;
    constexpr double WIDTH = 5.56;
    struct Line {
        double ax, ay, bx, by;
        std::uint32_t rgb;
    };
    std::vector<Line> lines;  // in the order of the track: later ones lie over earlier ones
    std::uint32_t seed = 12345;
    const auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    for (int lap = 0; lap < 300; ++lap) {
        const double wobble = 2.5 * std::sin(lap * 0.7);
        lines.push_back({2.0, 12.0 + wobble, 37.0, 17.0 + wobble * 0.6, next() & 0xFFFFFF});
        lines.push_back({20.0 + wobble, 2.0, 22.0 - wobble, 28.0, next() & 0xFFFFFF});  // crossing the first
    }
    std::vector<std::uint32_t> px(W * H);
    for (std::size_t i = 0; i < px.size(); ++i) px[i] = 0xFF000000u | (static_cast<std::uint32_t>(i * 2654435761u) & 0xFFFFFF);

    std::vector<double> exact[3];
    for (int ch = 0; ch < 3; ++ch)
        for (auto p : px) exact[ch].push_back(static_cast<double>((p >> (16 - 8 * ch)) & 0xFF));
    for (const auto& l : lines)
        for (std::size_t i = 0; i < px.size(); ++i) {
            const double a = rule_coverage(WIDTH, l.ax, l.ay, l.bx, l.by, static_cast<double>(i % W) + 0.5,
                                           static_cast<double>(i / W) + 0.5) / 256.0;
            for (int ch = 0; ch < 3; ++ch)
                exact[ch][i] = static_cast<double>((l.rgb >> (16 - 8 * ch)) & 0xFF) * a + exact[ch][i] * (1 - a);
        }

    gps_track_speed::detail::LinePainter painter(px.data(), W, 0, 0, W, H, WIDTH);
    for (auto l = lines.rbegin(); l != lines.rend(); ++l) painter.line(l->ax, l->ay, l->bx, l->by, l->rgb);
    painter.finish();
    for (std::size_t i = 0; i < px.size(); ++i)
        for (int ch = 0; ch < 3; ++ch)
            ASSERT_NEAR(static_cast<double>((px[i] >> (16 - 8 * ch)) & 0xFF), exact[ch][i], 2.0)
                << "pixel " << i % W << ", " << i / W << ", channel " << ch;
}

}  // namespace

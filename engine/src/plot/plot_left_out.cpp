// The plot in a build without cairo and pango: the front ends ask png_plot_available()
// and never offer it, so a path reaching this is refused rather than skipped.
#include "gps_track_speed.hpp"

namespace gps_track_speed {

bool png_plot_available() { return false; }

void maybe_save_png(const std::vector<double>&, const std::vector<double>&, const std::vector<double>&,
                    const std::filesystem::path& out_png, double, double)
{
    if (out_png.empty()) return;
    throw Error("이 빌드에는 PNG 그림 기능이 없습니다(cairo와 pango 없이 빌드됨): " + utf8_text(out_png), utf8_text(out_png));
}

void maybe_save_png(const std::vector<double>& lat, const std::vector<double>& lon,
                    const std::vector<double>& spd_kmh, const std::filesystem::path& out_png, const PlotOptions&)
{
    maybe_save_png(lat, lon, spd_kmh, out_png, 0.0, 0.0);
}

// No plot, so no fonts to load.
void prepare_png_fonts() {}

}  // namespace gps_track_speed

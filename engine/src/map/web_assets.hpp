// The web assets compiled into the engine at build time (see cmake/embed_web_assets.cmake):
// Leaflet's script, stylesheet and images, uPlot's script and stylesheet, our page
// templates and styles, and the page's script bundled from web/src/ by rollup.
#pragma once

#include <string_view>

namespace gps_track_speed::detail::web_assets {

extern const std::string_view leaflet_js;
extern const std::string_view leaflet_css;
extern const std::string_view marker_icon_png;
extern const std::string_view marker_icon_2x_png;
extern const std::string_view marker_shadow_png;
extern const std::string_view layers_png;
extern const std::string_view layers_2x_png;
extern const std::string_view map_page_html;
extern const std::string_view page_js;
extern const std::string_view uplot_js;
extern const std::string_view uplot_css;
extern const std::string_view speed_chart_html;
extern const std::string_view speed_chart_css;
extern const std::string_view analysis_panel_css;

}  // namespace gps_track_speed::detail::web_assets

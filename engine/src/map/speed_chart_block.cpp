/*
 * Writes the speed chart panel's share of the map page: the embedded uPlot and panel stylesheets
 * for the head, and the panel template with its chart data filled in.
 */
#include "map/speed_chart_block.hpp"

#include "map/chart_data.hpp"
#include "map/page_template.hpp"
#include "map/web_assets.hpp"

namespace gps_track_speed::detail {

void write_speed_chart_style(AtomicOutputFile& file)
{
    file.write("<style>");
    file.write(web_assets::uplot_css);
    file.write("</style>\n<style>");
    file.write(web_assets::speed_chart_css);
    file.write("</style>");
}

void write_speed_chart_block(AtomicOutputFile& file, const std::vector<double>& lat, const std::vector<double>& lon,
                             const std::vector<double>& spd_kmh, const MapOptions& opt,
                             const std::vector<std::int64_t>* time_ms)
{
    const ChartData data = build_chart_data(lat, lon, spd_kmh, opt, time_ms);
    // chart_data is the only slot this template may hold; any other makes write_template throw.
    write_template(file, web_assets::speed_chart_html, [&](std::string_view slot) {
        if (slot == "chart_data") {
            // The JSON is built straight in the file's buffer, with no copy of its own.
            append_chart_json(file.buffer(), data);
            file.flush_if_full();
        } else return false;
        return true;
    });
}

}  // namespace gps_track_speed::detail

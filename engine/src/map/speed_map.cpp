/*
 * Writes the self-contained speed map page. The page data and the analysis are built before the
 * output folder and file are made, so a track they reject creates nothing. The page template is
 * then copied into the output file, and each slot is filled with embedded Leaflet, the page
 * script, the track data JSON and the legend parts. uPlot and the speed chart are added only when
 * the chart option is on. The file is committed only after every slot has been written.
 */
#include "gps_track_speed.hpp"

#include "io/file_io.hpp"
#include "map/map_page_data.hpp"
#include "map/page_analysis.hpp"
#include "map/page_template.hpp"
#include "map/speed_chart_block.hpp"
#include "text/number_text.hpp"
#include "map/web_assets.hpp"

#include <string>
#include <string_view>

namespace gps_track_speed {

namespace {

namespace assets = detail::web_assets;

// The PNG bytes become a data URI, so the page needs no image files beside it.
void append_data_uri(std::string& out, std::string_view png)
{
    out += "data:image/png;base64,";
    detail::append_base64(out, png);
}

// Leaflet's stylesheet names its images relative to itself; the page has no such
// folder, so each reference becomes the image itself.
std::string standalone_leaflet_css()
{
    // Each file name the stylesheet may give after url(images/, paired with the embedded PNG that
    // takes its place.
    struct Image { std::string_view file, png; };
    const Image images[] = {
        {"images/layers-2x.png", assets::layers_2x_png},
        {"images/layers.png", assets::layers_png},
        {"images/marker-icon-2x.png", assets::marker_icon_2x_png},
        {"images/marker-icon.png", assets::marker_icon_png},
        {"images/marker-shadow.png", assets::marker_shadow_png},
    };
    std::string css;
    std::string_view rest = assets::leaflet_css;
    for (;;) {
        auto at = rest.find("url(images/");
        if (at == std::string_view::npos) break;
        // at + 4 keeps "url(" and leaves rest starting at "images/…". So "url(images/layers.png)"
        // becomes "url(data:image/png;base64,…)", and the closing parenthesis is copied by the
        // next round. A name not in the table stays as text and is copied the same way.
        css.append(rest.substr(0, at + 4));
        rest.remove_prefix(at + 4);
        for (const auto& image : images) {
            if (rest.starts_with(image.file)) {
                append_data_uri(css, image.png);
                rest.remove_prefix(image.file.size());
                break;
            }
        }
    }
    css.append(rest);
    return css;
}

// Writes the JSON object the page's script reads as its track data. The short members are built in
// the file's buffer, and every free text goes through append_script_string so it cannot end the
// surrounding script element.
void write_track_data(detail::AtomicOutputFile& file, const detail::MapPageData& d,
                      const detail::PageAnalysis& analysis)
{
    std::string& out = file.buffer();
    out += "{\"count\":";
    detail::append_int(out, static_cast<long long>(d.count));
    out += ",\"center\":[";
    // The centre values are already number texts, so they go in unquoted.
    out += d.centre_lat;
    out += ',';
    out += d.centre_lon;
    out += "],\"zoom\":";
    detail::append_int(out, d.zoom);
    out += ",\"tiles\":{\"url\":";
    detail::append_script_string(out, d.tiles.url);
    out += ",\"attribution\":";
    detail::append_script_string(out, d.tiles.attribution);
    out += ",\"maxZoom\":";
    detail::append_int(out, d.tiles.max_zoom);
    out += "},\"fit\":";
    out += d.fit ? "true" : "false";
    out += ",\"unit\":";
    detail::append_script_string(out, d.unit);
    // Left out for a track without times, where times_zoned is nullopt.
    if (d.times_zoned) {
        out += ",\"timesZoned\":";
        out += *d.times_zoned ? "true" : "false";
    }
    out += ",\"icons\":{\"iconUrl\":\"";
    // The marker images go in again as data URIs, for Leaflet's icon options.
    append_data_uri(out, assets::marker_icon_png);
    out += "\",\"iconRetinaUrl\":\"";
    append_data_uri(out, assets::marker_icon_2x_png);
    out += "\",\"shadowUrl\":\"";
    append_data_uri(out, assets::marker_shadow_png);
    out += "\"},\"weight\":";
    detail::append_int(out, d.weight);
    out += ",\"pointStep\":";
    detail::append_int(out, static_cast<long long>(d.point_step));
    out += ",\"labelStep\":";
    detail::append_int(out, static_cast<long long>(d.label_step));
    out += ",\"palette\":[";
    for (std::size_t i = 0; i < d.palette.size(); ++i) {
        if (i > 0) out += ',';
        detail::append_script_string(out, d.palette[i]);
    }
    out += ']';
    // Lets a large buffer go out before the long members, which are passed to file.write instead
    // of being appended here.
    file.flush_if_full();
    // The long parts go straight to the file instead of through another copy.
    const auto member = [&file](std::string_view key, std::string_view open, const std::string& body,
                                std::string_view close) {
        file.write(",\"");
        file.write(key);
        file.write(open);
        file.write(body);
        file.write(close);
    };
    // These bodies are comma-joined number lists, so they become JSON arrays as they stand; an
    // empty body gives [].
    member("gaps", "\":[", d.gaps, "]");
    member("oddSpeedPoints", "\":[", d.odd_speed_points, "]");
    // Base64 and speed texts (digits, dots, signs and letters) need no escaping.
    const std::pair<std::string_view, const std::string*> texts[] = {
        {"positions", &d.positions}, {"lineColours", &d.line_colours}, {"pointColours", &d.point_colours},
        {"speeds", &d.speeds}, {"speedsRoundedOut", &d.speeds_rounded_out}, {"oddSpeed1", &d.odd_speed1},
        {"oddSpeed2", &d.odd_speed2}};
    // Each body is written between plain quotes as a JSON string, with no escaping.
    for (const auto& [key, body] : texts) member(key, "\":\"", *body, "\"");
    // Comes last, so its leading comma follows the members above; it writes nothing without an
    // analysis.
    analysis.write_key(file);
    file.write("}");
}

// The tick under the legend's bar at the red speed's place; the page's script
// writes its number (legend.js), in the unit the page shows.
void write_legend_tick(detail::AtomicOutputFile& file, const detail::MapPageData& d)
{
    // No tick when red sits at the bar's end or off the bar, which the page data marks with an
    // empty cut.
    if (d.legend_cut_kmh.empty()) return;
    const std::string& at = d.legend_cut_percent;
    // The span is left empty: data-kmh carries the cut in km/h for the script to write in the
    // page's unit. The same percent places both the mark and its label, and translateX(-50%)
    // centres the label on the mark.
    file.write("<div class=\"legend-tick\" style=\"position:relative; height:20px;\">"
               "<div style=\"position:absolute; top:0; left:" + at + "%; width:0; height:5px; "
               "border-left:2px solid #333; margin-left:-1px;\"></div>"
               "<span class=\"legend-tick-text\" data-kmh=\"" + d.legend_cut_kmh + "\" style=\"position:absolute; "
               "top:5px; left:" + at + "%; transform:translateX(-50%); font-weight:700; white-space:nowrap;\"></span>"
               "</div>\n");
}

}  // namespace

void save_speed_map(const std::vector<double>& lat, const std::vector<double>& lon,
                    const std::vector<double>& spd_kmh, const std::filesystem::path& out_html,
                    const MapOptions& opt)
{
    const detail::MapPageData data = detail::build_map_page_data(lat, lon, spd_kmh, opt);
    const detail::PageAnalysis analysis(lat, lon, spd_kmh, opt);
    detail::create_output_dir(out_html);
    detail::AtomicOutputFile file(out_html, opt.cancel);

    // Every slot in the template must be named here; any other makes write_template throw. Slots
    // whose part is turned off still return true, so nothing is written there.
    detail::write_template(file, assets::map_page_html, [&](std::string_view slot) {
        if (slot == "leaflet_css") file.write(standalone_leaflet_css());
        else if (slot == "leaflet_js") file.write(assets::leaflet_js);
        else if (slot == "page_js") file.write(assets::page_js);
        else if (slot == "analysis_panel_css") file.write(assets::analysis_panel_css);
        else if (slot == "uplot_js") {
            if (opt.chart) file.write(assets::uplot_js);
        }
        else if (slot == "track_data") write_track_data(file, data, analysis);
        else if (slot == "speed_chart_style") {
            if (opt.chart) detail::write_speed_chart_style(file);
        } else if (slot == "speed_chart") {
            // Hands over the times the analysis already read, so build_chart_data need not read
            // opt.time_str again. The pointer is null when there is no analysis or the track has
            // no times.
            if (opt.chart) detail::write_speed_chart_block(file, lat, lon, spd_kmh, opt, analysis.time_ms());
        } else if (slot == "legend_vmax") file.write(data.legend_vmax);
        else if (slot == "legend_gradient") file.write(data.legend_gradient);
        else if (slot == "legend_tick") write_legend_tick(file, data);
        else if (slot == "label_step") file.write(data.legend_label_step);
        else return false;
        return true;
    });
    // Reached only when every slot was written; an exception from any slot leaves the file
    // uncommitted.
    file.commit();
}

}  // namespace gps_track_speed

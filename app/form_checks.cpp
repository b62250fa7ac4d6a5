#include "form_checks.hpp"

#include "output_paths.hpp"

#include "gps_track_speed.hpp"

#include <cmath>
#include <filesystem>

namespace gts_app {

namespace {

// A form number: a finite decimal number. nan and inf are refused, since no
// scale, threshold or line width can be made of them.
std::optional<double> form_number(const std::string& text) { return gps_track_speed::parse_finite_decimal(text); }

}  // namespace

std::optional<gps_track_speed::LatLon> parse_place(std::string_view text)
{
    const auto comma = text.find(',');
    if (comma == std::string_view::npos) return std::nullopt;
    const auto lat = form_number(std::string(text.substr(0, comma)));
    const auto lon = form_number(std::string(text.substr(comma + 1)));
    if (!lat || !lon || std::fabs(*lat) > 90.0 || std::fabs(*lon) > 180.0) return std::nullopt;
    return gps_track_speed::LatLon{*lat, *lon};
}

std::string stripped(std::string_view text) { return gps_track_speed::strip_blanks(text); }

std::string default_output(std::string_view in_path, std::string_view suffix)
{
    auto ext = gps_track_speed::path_extension(in_path);
    return std::string(in_path.substr(0, in_path.size() - ext.size())) + std::string(suffix);
}

JobSettings validate_form(const FormTexts& form)
{
    JobSettings job;
    job.in_path = stripped(form.in_file);
    // A symbolic link counts as there even where it leads nowhere; reading it then says why.
    job.auto_speed = form.auto_speed;
    std::error_code ec;
    if (job.in_path.empty() ||
        !std::filesystem::exists(std::filesystem::symlink_status(gps_track_speed::path_from_utf8(job.in_path), ec)))
        throw FormError(MSG_NO_INPUT);
    job.out_html = stripped(form.out_html);
    if (job.out_html.empty()) throw FormError(MSG_NO_HTML);

    job.vmax_auto = form.vmax_auto;
    if (!job.vmax_auto) {
        auto vmax = form_number(form.vmax);
        if (!vmax) throw FormError(MSG_VMAX_NUMBER);
        if (*vmax <= 0) throw FormError(MSG_VMAX_POSITIVE);
        job.vmax = *vmax;
    }

    auto thr = form_number(form.threshold);
    if (!thr) throw FormError(MSG_THRESHOLD_NUMBER);
    if (!(*thr >= 0.0 && *thr <= 1.0)) throw FormError(MSG_THRESHOLD_RANGE);
    job.thr = *thr;

    // Truncated toward zero: 5.9 gives 5, 0.5 gives 0. A width beyond int can't be made an integer here.
    auto weight = form_number(form.weight);
    if (!weight || std::trunc(*weight) > 2147483647.0 || std::trunc(*weight) < -2147483648.0)
        throw FormError(MSG_WEIGHT_INTEGER);
    job.w = static_cast<int>(std::trunc(*weight));
    if (job.w <= 0) throw FormError(MSG_WEIGHT_POSITIVE);

    if (const std::string line = stripped(form.start_line); !line.empty()) {
        job.start_line = parse_place(line);
        if (!job.start_line) throw FormError(MSG_START_LINE);
    }
    const auto sectors = form_number(form.sectors);
    if (!sectors || *sectors != std::trunc(*sectors) || *sectors < 1 || *sectors > gps_track_speed::MAX_SECTORS)
        throw FormError(MSG_SECTORS);
    job.sectors = static_cast<int>(*sectors);
    for (const std::string& text : form.sector_lines) {
        const auto line = parse_place(text);
        if (!line) throw FormError(std::string(MSG_SECTOR_LINE) + ": " + text);
        job.sector_lines.push_back(*line);
    }

    job.out_png = stripped(form.out_png);
    job.out_gpx = stripped(form.out_gpx);
    job.out_summary_json = stripped(form.out_summary_json);
    check_output_paths(job);
    return job;
}

}  // namespace gts_app

// gps-track-speed: the window's "생성하기" for scripts and batches.
#include "file_url.hpp"
#include "form_checks.hpp"
#include "generation_job.hpp"
#include "gps_track_speed.hpp"
#include "platform.hpp"
#include "shell_quote.hpp"

#include <CLI/CLI.hpp>

#include <cctype>
#include <filesystem>
#include <iostream>
#include <vector>

namespace {

constexpr int EXIT_JOB_FAILED = 1;
constexpr int EXIT_USAGE = 2;
constexpr int EXIT_INTERRUPTED = 130;  // 128 + SIGINT, as shells report a program Ctrl+C ended
constexpr const char* USAGE = "usage: gps-track-speed [options] INPUT   (gps-track-speed --help for the options)";

struct Arguments {
    std::string input, html, png, gpx;
    std::string vmax = "300", threshold = "0.90", weight = "5";
    bool no_png = false, no_gpx = false, open = false, auto_speed = false;
    int zoom_start = 18;
    bool fit = false;
    std::string unit = "km/h";
    bool no_chart = false;
    bool no_analysis = false, summary = false;
    std::string summary_json, start_line, sectors = "3";
    std::vector<std::string> sector_lines;
};

void describe_options(CLI::App& cli, Arguments& a)
{
    cli.add_option("INPUT", a.input, "Track file: a logger's CSV table or a GPX file")->required();
    cli.add_option("--html", a.html, "Map page to write (default: INPUT without extension + _track.html)");
    cli.add_option("--png", a.png,
                   gps_track_speed::png_plot_available() ? "Plot to write (default: ..._track.png)"
                                                         : "Plot: not in this build (made without cairo and pango)");
    cli.add_option("--gpx", a.gpx, "GPX 1.1 file to write (default: ..._track.gpx)");
    cli.add_flag("--no-png", a.no_png, "Don't write the plot");
    cli.add_flag("--no-gpx", a.no_gpx, "Don't write the GPX file");
    cli.add_option("--vmax", a.vmax,
                   "Top of the colour scale in km/h, black from here on (default 300); auto: a round value just "
                   "above the track's 99.5th-percentile speed");
    cli.add_option("--threshold", a.threshold, "Pure red at this fraction of vmax, 0 to 1 (default 0.90)");
    cli.add_option("--weight", a.weight, "Line thickness in pixels (default 5)");
    cli.add_option("--zoom-start", a.zoom_start, "Zoom level the map opens at, on the track's mean position (default 18)")
        ->check(CLI::Range(0, 19));
    cli.add_flag("--fit", a.fit, "Open the map with the whole track in view instead");
    cli.add_option("--unit", a.unit,
                   "Speed unit the map page opens with: km/h, mph, kn, m/s or pace (min/km, for tracks under "
                   "25 km/h; km/h otherwise); the page can switch it (default km/h)")
        ->check(CLI::IsMember({"km/h", "mph", "kn", "m/s", "pace"}));
    cli.add_flag("--no-chart", a.no_chart, "Write the map page without the speed chart under the map");
    cli.add_flag("--no-analysis", a.no_analysis,
                 "Write the map page without the analysis panel (summary, laps, best runs)");
    cli.add_flag("--summary", a.summary,
                 "Print the analysis as a table after the written paths: distance, times, speeds, climb, laps with "
                 "sectors or kilometre splits, best runs (2 s, 10 s, 5x10 s, 100 m, 500 m, 1 km, 1 NM, 1 h, alpha 500)");
    cli.add_option("--summary-json", a.summary_json, "Write the analysis as a JSON file to this path");
    cli.add_option("--start-line", a.start_line,
                   "Start/finish line through the track's nearest point to LAT,LON, across its direction "
                   "(default: found where the track comes round again and again)");
    cli.add_option("--sectors", a.sectors, "Sectors per lap, split at equal shares of the best lap (1 to 100, default 3)");
    cli.add_option("--sector-line", a.sector_lines,
                   "A sector line through the best lap's nearest point to LAT,LON; repeat for more (instead of --sectors)");
    cli.add_flag("--open", a.open, "Open the map in the web browser afterwards");
    cli.add_flag("--auto-speed", a.auto_speed,
                 "Read device files: speeds in m/s, knots or mph, speeds derived from times where none is "
                 "recorded, and loggers' CSV dialects");
    cli.set_version_flag("--version", "gps-track-speed 1.0.0");
}

gts_app::FormTexts form_of(const Arguments& a)
{
    gts_app::FormTexts form;
    form.in_file = a.input;
    form.out_html = a.html.empty() ? gts_app::default_output(a.input, "_track.html") : a.html;
    if (!a.no_png && gps_track_speed::png_plot_available())
        form.out_png = a.png.empty() ? gts_app::default_output(a.input, "_track.png") : a.png;
    if (!a.no_gpx) form.out_gpx = a.gpx.empty() ? gts_app::default_output(a.input, "_track.gpx") : a.gpx;
    form.vmax = a.vmax;
    std::string word = gts_app::stripped(a.vmax);
    for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    form.vmax_auto = word == "auto";
    form.threshold = a.threshold;
    form.weight = a.weight;
    form.auto_speed = a.auto_speed;
    form.start_line = a.start_line;
    form.sectors = a.sectors;
    form.sector_lines = a.sector_lines;
    form.out_summary_json = a.summary_json;
    return form;
}

// In a batch of many tracks a message must say which file it is about. An error
// that names no file (too few points, no speed column) is about the input.
std::string with_file_named(const std::exception& e, const gts_app::JobSettings& job)
{
    const auto* error = dynamic_cast<const gps_track_speed::Error*>(&e);
    if (error && !error->path().empty()) return e.what();
    return job.in_path + ": " + e.what();
}

}  // namespace

int main(int argc, char** argv)
{
    CLI::App cli{"Writes a speed-coloured HTML map of a GPS track, and its PNG plot and GPX 1.1 file."};
    Arguments args;
    describe_options(cli, args);
    std::vector<std::string> utf8_args = gts_cli::utf8_arguments(argc, argv);
    std::vector<const char*> arg_texts;
    for (const auto& arg : utf8_args) arg_texts.push_back(arg.c_str());
    try {
        cli.parse(static_cast<int>(arg_texts.size()), arg_texts.data());
    } catch (const CLI::Success& e) {
        return cli.exit(e);
    } catch (const CLI::ParseError& e) {
        std::cerr << "gps-track-speed: " << e.what() << "\n" << USAGE << "\n";
        return EXIT_USAGE;
    }

    // A build without the plot writes no PNG by default and refuses one asked for.
    if (!args.png.empty() && !gps_track_speed::png_plot_available()) {
        std::cerr << "gps-track-speed: --png: 이 빌드에는 PNG 그림 기능이 없습니다(cairo와 pango 없이 빌드됨)\n" << USAGE << "\n";
        return EXIT_USAGE;
    }
    std::error_code ec;
    if (!std::filesystem::exists(std::filesystem::symlink_status(gps_track_speed::path_from_utf8(args.input), ec))) {
        std::cerr << "gps-track-speed: 입력 파일을 찾을 수 없습니다: " << args.input << "\n";
        return EXIT_JOB_FAILED;
    }
    gts_app::JobSettings job;
    try {
        job = gts_app::validate_form(form_of(args));
        job.zoom_start = args.zoom_start;
        job.fit_track = args.fit;
        job.unit = args.unit;
        job.chart = !args.no_chart;
        job.analysis = !args.no_analysis;
    } catch (const gts_app::FormError& e) {
        std::cerr << "gps-track-speed: " << e.what() << "\n" << USAGE << "\n";
        return EXIT_USAGE;
    }

    static gps_track_speed::CancelFlag interrupted{false};
    gts_cli::cancel_on_interrupt(interrupted);
    std::string table;
    try {
        gts_app::run_generation_job(
            job, [](std::string_view status) { std::cerr << status << "\n"; },
            [](const gts_app::SpeedFacts& facts) {
                if (auto note = gts_app::speed_note_text(facts, "--auto-speed"); !note.empty()) std::cerr << note << "\n";
            },
            &interrupted,
            args.summary ? gts_app::AnalysisNote([&](const gps_track_speed::TrackAnalysis& analysis) {
                table = gps_track_speed::summary_table_text(analysis);
            })
                         : gts_app::AnalysisNote{},
            [](double vmax_kmh) { std::cerr << gts_app::vmax_auto_text(vmax_kmh) << "\n"; });
    } catch (const gps_track_speed::Cancelled&) {
        std::cerr << "gps-track-speed: 중단 요청(Ctrl+C)으로 작업을 멈췄습니다. 끝난 단계의 파일은 남고, "
                     "쓰는 중이던 파일과 나머지 출력 파일은 그대로입니다.\n";
        return EXIT_INTERRUPTED;
    } catch (const std::exception& e) {
        std::cerr << gts_app::STATUS_FAILED << "\n" << "gps-track-speed: " << with_file_named(e, job) << "\n";
        return EXIT_JOB_FAILED;
    }

    // One path per line; a script that loses them (a full disk, a closed pipe) must hear of it.
    for (const std::string* written : {&job.out_html, &job.out_png, &job.out_gpx, &job.out_summary_json})
        if (!written->empty()) std::cout << gts_cli::shell_escaped_where_needed(*written) << "\n";
    if (args.summary) std::cout << "\n" << table;
    if (!std::cout.flush()) {
        std::cerr << "gps-track-speed: 쓴 파일의 경로를 표준 출력에 쓸 수 없습니다 (파일은 저장되었습니다).\n";
        return EXIT_JOB_FAILED;
    }

    if (args.open) {
        const auto page = gps_track_speed::utf8_text(
            std::filesystem::absolute(gps_track_speed::path_from_utf8(job.out_html)).lexically_normal());
        if (!gts_cli::open_in_browser(gts_cli::file_url(page)))
            std::cerr << "gps-track-speed: 브라우저를 열 수 없습니다. 지도: " << page << "\n";
    }
    return 0;
}

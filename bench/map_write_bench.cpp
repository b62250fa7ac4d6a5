// Writing the speed map page: time and size for a generated 1,000,000-point drive,
// plus the pages the browser benchmark (map_browser_bench.mjs) opens: the same
// drive at 100,000 and 1,000,000 points, the 100,000-point page written the
// naive way (one JavaScript statement per object, SVG, every label at once), and
// tracks of other shapes: a 1,000,000-point wander over 20 km, a 300 km drive at
// 10 Hz and 1,000,000 points of many separate days in one region.
//
//   map_write_bench [OUT_DIR] [--10m]   (default: <tmp>/gts-map-bench; --10m also writes
//                                        the 10,000,000-point page, about 285 MB)
#include "bench_support.hpp"
#include "gps_track_speed.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;
using gps_track_speed::TrackData;

void append_shortest(std::string& out, double v)
{
    char buf[32];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, end);
}

void append_fixed_text(std::string& out, double v, int decimals)
{
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
    out.append(buf, end);
}

// The baseline: Leaflet inlined the same way, but one statement per line, circle
// and label, the default SVG renderer, a tooltip and popup object per circle, and
// every label created at once.
void write_naive_page(const TrackData& t, const fs::path& out)
{
    const std::string leaflet_dir = GTS_LEAFLET_DIST;
    auto read = [](const std::string& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::size_t n = t.lat.size();
    double sum_lat = 0, sum_lon = 0;
    for (std::size_t i = 0; i < n; ++i) { sum_lat += t.lat[i]; sum_lon += t.lon[i]; }

    std::string page = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><style>" + read(leaflet_dir + "/leaflet.css") +
                       "</style><style>html,body,#map{height:100%;margin:0}</style></head><body><div id=\"map\"></div><script>" +
                       read(leaflet_dir + "/leaflet.js") + "</script><script>\nvar map = L.map('map').setView([";
    append_shortest(page, sum_lat / static_cast<double>(n));
    page += ',';
    append_shortest(page, sum_lon / static_cast<double>(n));
    page += "], 18);\nL.tileLayer('https://tile.openstreetmap.org/{z}/{x}/{y}.png', {maxZoom: 19}).addTo(map);\n"
            "L.control.scale().addTo(map);\n";
    auto latlng = [&](std::size_t i) {
        page += '[';
        append_shortest(page, t.lat[i]);
        page += ", ";
        append_shortest(page, t.lon[i]);
        page += ']';
    };
    for (std::size_t i = 0; i + 1 < n; ++i) {
        page += "L.polyline([";
        latlng(i);
        page += ", ";
        latlng(i + 1);
        page += "], {\"color\": \"" + gps_track_speed::speed_to_hex((t.spd_kmh[i] + t.spd_kmh[i + 1]) / 2.0) +
                "\", \"weight\": 5, \"opacity\": 0.9}).addTo(map);\n";
    }
    for (std::size_t i = 0; i < n; ++i) {
        const std::string c = gps_track_speed::speed_to_hex(t.spd_kmh[i]);
        page += "L.circleMarker(";
        latlng(i);
        page += ", {\"radius\": 4, \"color\": \"" + c + "\", \"weight\": 1, \"fill\": true, \"fillColor\": \"" + c +
                "\", \"fillOpacity\": 0.9}).bindTooltip(\"";
        append_fixed_text(page, t.spd_kmh[i], 1);
        page += " km/h\").bindPopup(\"<b>Index</b>: " + std::to_string(i) + "<br><b>Speed</b>: ";
        append_fixed_text(page, t.spd_kmh[i], 2);
        page += " km/h\", {\"maxWidth\": 260}).addTo(map);\n";
    }
    for (std::size_t i = 0; i < n; i += 5) {
        page += "L.marker(";
        latlng(i);
        page += ", {\"icon\": L.divIcon({\"className\": \"\", \"html\": \"<div style=\\\"display:inline-block; "
                "padding:2px 6px; border-radius:6px; background:rgba(255,255,255,0.75); border:1px solid "
                "rgba(0,0,0,0.25); box-shadow: 0 1px 2px rgba(0,0,0,0.15); font-size:12px; font-weight:700; color:" +
                gps_track_speed::speed_to_hex(t.spd_kmh[i]) +
                "; white-space:nowrap; transform: translate(10px, -10px)\\\">";
        append_fixed_text(page, t.spd_kmh[i], 1);
        page += "</div>\"})}).addTo(map);\n";
    }
    page += "</script></body></html>\n";
    std::ofstream(out, std::ios::binary).write(page.data(), static_cast<std::streamsize>(page.size()));
}

// A logger's 10 Hz times and altitudes, so that the page's speed chart carries
// every series; with points_per_day, each run of that many points is logged on a
// day of its own, from 09:00.
void add_times_and_altitudes(TrackData& t, std::size_t points_per_day = 0)
{
    std::vector<std::string> times;
    std::vector<double> ele;
    times.reserve(t.lat.size());
    ele.reserve(t.lat.size());
    char text[48];
    for (std::size_t i = 0; i < t.lat.size(); ++i) {
        if (points_per_day) {
            const std::size_t day = i / points_per_day, tenths = i % points_per_day, s = 9 * 3600 + tenths / 10;
            std::snprintf(text, sizeof text, "2024-%02zu-%02zuT%02zu:%02zu:%02zu.%zu00Z", 1 + day / 28 % 12,
                          1 + day % 28, s / 3600, (s / 60) % 60, s % 60, tenths % 10);
        } else {
            const std::size_t tenths = i, s = tenths / 10;
            std::snprintf(text, sizeof text, "2024-05-01T%02zu:%02zu:%02zu.%zu00Z", (s / 3600) % 24, (s / 60) % 60,
                          s % 60, tenths % 10);
        }
        times.emplace_back(text);
        ele.push_back(30.0 + 10.0 * std::sin(static_cast<double>(i) / 5000.0));
    }
    t.time_str = std::move(times);
    t.ele = std::move(ele);
}

double write_seconds(const TrackData& t, const fs::path& out)
{
    const auto start = std::chrono::steady_clock::now();
    gps_track_speed::save_speed_map(t.lat, t.lon, t.spd_kmh, out,
                                    {.vmax = 300.0, .threshold = 0.9, .weight = 5, .ele = &*t.ele, .time_str = &*t.time_str});
    return gts_bench::seconds_since(start);
}

}  // namespace

int main(int argc, char** argv)
{
    const fs::path dir = argc > 1 && std::string_view(argv[1]) != "--10m" ? fs::path(argv[1])
                                                                         : fs::temp_directory_path() / "gts-map-bench";
    fs::create_directories(dir);

    TrackData big = gts_bench::drive_track(1'000'000);
    add_times_and_altitudes(big);
    const fs::path big_page = dir / "map_1m.html";
    double best = 1e9;
    for (int run = 0; run < 3; ++run) best = std::min(best, write_seconds(big, big_page));
    const double bytes = static_cast<double>(fs::file_size(big_page));
    std::printf("page for 1,000,000 points: %.3f s (best of 3), %.1f MB, %.1f bytes/point, peak RSS %.0f MB\n",
                best, bytes / 1e6, bytes / 1e6 /* one million points */, gts_bench::peak_rss_mb());
    {
        // The writing alone, as the job runs it: the analysis made before and given.
        const gps_track_speed::TrackAnalysis analysis = gps_track_speed::analyse_track(big);
        double wall = 1e9, cpu = 1e9;
        for (int run = 0; run < 3; ++run) {
            const auto start = std::chrono::steady_clock::now();
            const std::clock_t cpu_start = std::clock();
            gps_track_speed::save_speed_map(big.lat, big.lon, big.spd_kmh, big_page,
                                            {.vmax = 300.0, .threshold = 0.9, .weight = 5, .ele = &*big.ele,
                                             .time_str = &*big.time_str, .track_analysis = &analysis});
            wall = std::min(wall, gts_bench::seconds_since(start));
            cpu = std::min(cpu, static_cast<double>(std::clock() - cpu_start) / CLOCKS_PER_SEC);
        }
        std::printf("the same page, its analysis given: writing %.3f s wall, %.3f s CPU (best of 3)\n", wall, cpu);
    }

    TrackData small = gts_bench::drive_track(100'000);
    add_times_and_altitudes(small);
    const fs::path small_page = dir / "map_100k.html";
    const double small_s = write_seconds(small, small_page);
    std::printf("page for 100,000 points: %.3f s, %.1f MB\n", small_s,
                static_cast<double>(fs::file_size(small_page)) / 1e6);

    const fs::path naive_page = dir / "naive_100k.html";
    const auto start = std::chrono::steady_clock::now();
    write_naive_page(small, naive_page);
    std::printf("naive page for 100,000 points: %.3f s, %.1f MB\n", gts_bench::seconds_since(start),
                static_cast<double>(fs::file_size(naive_page)) / 1e6);
    // Other shapes than the long drive: a wander that fills 20 km without repeating
    // itself, a 300 km drive at 10 Hz and many separate days in one region.
    struct Shape {
        const char* file;
        const char* what;
        TrackData track;
        std::size_t points_per_day = 0;
    };
    Shape shapes[] = {
        {"map_wander_1m.html", "1,000,000-point wander over 20 km", gts_bench::wander_track(1'000'000)},
        {"map_drive10hz.html", "3-hour drive at 10 Hz", gts_bench::long_drive_10hz(3.0)},
        {"map_days_1m.html", "200 days of 5,000 points in one region", gts_bench::many_days_track(200, 5'000), 5'000},
    };
    for (Shape& shape : shapes) {
        add_times_and_altitudes(shape.track, shape.points_per_day);
        const fs::path page = dir / shape.file;
        const double s = write_seconds(shape.track, page);
        std::printf("page for the %s (%zu points): %.3f s, %.1f MB\n", shape.what, shape.track.lat.size(), s,
                    static_cast<double>(fs::file_size(page)) / 1e6);
    }

    if (std::string_view(argv[argc - 1]) == "--10m") {
        const fs::path huge_page = dir / "map_10m.html";
        const double huge_s = write_seconds(gts_bench::drive_track(10'000'000), huge_page);
        std::printf("page for 10,000,000 points: %.3f s, %.1f MB\n", huge_s,
                    static_cast<double>(fs::file_size(huge_page)) / 1e6);
    }

    std::printf("pages in %s\n", dir.c_str());
    return 0;
}

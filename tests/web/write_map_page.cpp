// Writes one speed map page for the browser tests:
//   write_map_page OUT --lat 1,2 --lon 3,4 --spd 5,6 [--vmax V] [--threshold T] [--weight W]
//                  [--zoom_start Z] [--tiles TEXT] [--point_step S] [--label_step S] [--fit_track 1]
//                  [--chart 0|1] [--ele 1,2] [--time TEXT,TEXT] [--analysis 0|1 (default 0)]
//                  [--unit km/h|mph|kn|m/s|pace]
// Numbers are read as the engine reads them, so "nan" and "inf" reach the writer as such;
// times are passed on as written. A value @FILE is the content of FILE (long tracks).
#include "gps_track_speed.hpp"

#include <charconv>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

namespace {

double number(std::string_view text)
{
    auto v = gps_track_speed::parse_decimal(text);
    if (!v) throw gps_track_speed::Error("not a number: " + std::string(text));
    return *v;
}

std::string read_text(std::string_view path)
{
    std::ifstream in{std::string(path), std::ios::binary};
    if (!in) throw gps_track_speed::Error("can't read " + std::string(path));
    return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<std::string> texts(std::string_view list)
{
    std::vector<std::string> out;
    while (!list.empty()) {
        auto comma = list.find(',');
        out.emplace_back(list.substr(0, comma));
        if (comma == std::string_view::npos) break;
        list.remove_prefix(comma + 1);
    }
    return out;
}

std::vector<double> numbers(std::string_view list)
{
    std::vector<double> out;
    for (const auto& text : texts(list)) out.push_back(number(text));
    return out;
}

}  // namespace

int main(int argc, char** argv)
{
    try {
        if (argc < 2) throw gps_track_speed::Error("usage: write_map_page OUT [--name value]...");
        std::vector<double> lat, lon, spd, ele;
        gps_track_speed::TextColumn time;
        gps_track_speed::MapOptions opt;
        // Pages for the browser tests carry the analysis only when asked: the tests of
        // the map and the chart check those parts as they are without the panel.
        opt.analysis = false;
        for (int i = 2; i + 1 < argc; i += 2) {
            std::string_view name = argv[i], value = argv[i + 1];
            std::string from_file;
            if (value.starts_with('@')) value = from_file = read_text(value.substr(1));
            if (name == "--lat") lat = numbers(value);
            else if (name == "--lon") lon = numbers(value);
            else if (name == "--spd") spd = numbers(value);
            else if (name == "--vmax") opt.vmax = number(value);
            else if (name == "--threshold") opt.threshold = number(value);
            else if (name == "--weight") opt.weight = number(value);
            else if (name == "--zoom_start") opt.zoom_start = static_cast<int>(number(value));
            else if (name == "--tiles") opt.tiles = value;
            else if (name == "--point_step") opt.point_step = number(value);
            else if (name == "--label_step") opt.label_step = number(value);
            else if (name == "--fit_track") opt.fit_track = number(value) != 0;
            else if (name == "--chart") opt.chart = number(value) != 0;
            else if (name == "--ele") opt.ele = &(ele = numbers(value));
            else if (name == "--time") opt.time_str = &(time = texts(value));
            else if (name == "--analysis") opt.analysis = number(value) != 0;
            else if (name == "--unit") opt.unit = value;
            else throw gps_track_speed::Error("unknown option: " + std::string(name));
        }
        gps_track_speed::save_speed_map(lat, lon, spd, argv[1], opt);
        return 0;
    } catch (const std::exception& e) {
        std::cerr << e.what() << '\n';
        return 1;
    }
}

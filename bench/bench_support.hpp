// Small helpers shared by the benchmarks: wall time and peak memory of this
// process, and the generated tracks they measure.
#pragma once

#include "gps_track_speed.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>
#include <random>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace gts_bench {

inline double seconds_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Peak resident memory of this process so far, in MB (VmHWM).
inline double peak_rss_mb()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return 0.0;
}

// An empty track with room for n points.
inline gps_track_speed::TrackData track_with_room(std::size_t n)
{
    gps_track_speed::TrackData t;
    for (auto* v : {&t.lat, &t.lon, &t.spd_kmh}) v->reserve(n);
    return t;
}

// A drive logged at 4 Hz around Seoul: speed drifts between standstill and about
// 250 km/h, the heading turns slowly, positions carry a little GPS noise.
inline gps_track_speed::TrackData drive_track(std::size_t n)
{
    gps_track_speed::TrackData t = track_with_room(n);
    std::mt19937_64 rng(42);
    std::normal_distribution<double> noise(0.0, 1.0);
    double lat = 37.5665, lon = 126.9780, heading = 0.3, speed = 40.0;
    for (std::size_t i = 0; i < n; ++i) {
        speed = std::clamp(speed + noise(rng) * 1.5, 0.0, 250.0);
        heading += noise(rng) * 0.02;
        const double metres = speed / 3.6 / 4.0;
        lat += metres * std::cos(heading) / 111'320.0;
        lon += metres * std::sin(heading) / (111'320.0 * std::cos(lat * std::numbers::pi / 180.0));
        t.lat.push_back(lat + noise(rng) * 2e-8);
        t.lon.push_back(lon + noise(rng) * 2e-8);
        t.spd_kmh.push_back(speed);
    }
    return t;
}

// Laps of a rounded circuit about 1.5 km across, sampled at 4 Hz, each lap a
// few metres off the last. Speed rises on the straights and falls into the
// corners, with the logger's jitter of about ±1 km/h on top, so neighbouring
// stretches often change colour, as they do in real logs.
inline gps_track_speed::TrackData circuit_track(std::size_t points)
{
    gps_track_speed::TrackData t = track_with_room(points);
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> jitter(-1.0, 1.0);
    const std::size_t per_lap = 2200;
    for (std::size_t i = 0; i < points; ++i) {
        const double lap = static_cast<double>(i / per_lap);
        const double a = 2.0 * std::numbers::pi * static_cast<double>(i % per_lap) / per_lap;
        const double wobble = 0.00002 * std::sin(lap * 0.7);
        // A squircle: long straights and tight corners.
        const double c = std::cos(a), s = std::sin(a);
        const double x = std::copysign(std::pow(std::fabs(c), 0.4), c);
        const double y = std::copysign(std::pow(std::fabs(s), 0.4), s);
        t.lon.push_back(126.4245 + 0.0080 * x + wobble);
        t.lat.push_back(34.7370 + 0.0038 * y + 0.0006 * std::sin(3 * a) + wobble);
        const double corner = std::pow(std::fabs(std::sin(2 * a)), 4.0);  // 1 in the corners
        t.spd_kmh.push_back(std::max(0.0, 280.0 - 180.0 * corner + jitter(rng)));
    }
    return t;
}

// Speed as a logger reports it: drifting between standstill and about 250 km/h
// with the receiver's noise, so that neighbouring stretches change colour often.
struct DriftingSpeed {
    double kmh = 40.0;
    double next(std::mt19937_64& rng, std::normal_distribution<double>& noise)
    {
        return kmh = std::clamp(kmh + noise(rng) * 1.5, 0.0, 250.0);
    }
};

// Steps `metres` along `heading` (radians from north) from lat, lon.
inline void step_towards(double& lat, double& lon, double heading, double metres)
{
    lat += metres * std::cos(heading) / 111'320.0;
    lon += metres * std::sin(heading) / (111'320.0 * std::cos(lat * std::numbers::pi / 180.0));
}

// A track that wanders without repeating itself inside a square `side_m` across,
// `step_m` between points: the heading turns a little at every point and bends
// back where the square ends, so the track fills the square with distinct curves
// instead of laps on top of each other.
inline gps_track_speed::TrackData wander_track(std::size_t n, double side_m = 20'000.0, double step_m = 2.0,
                                               std::uint64_t seed = 11)
{
    gps_track_speed::TrackData t = track_with_room(n);
    std::mt19937_64 rng(seed);
    std::normal_distribution<double> noise(0.0, 1.0);
    const double lat0 = 37.40, lon0 = 127.00, half_lat = side_m / 2 / 111'320.0,
                 half_lon = side_m / 2 / (111'320.0 * std::cos(lat0 * std::numbers::pi / 180.0));
    double lat = lat0, lon = lon0, heading = 0.7;
    DriftingSpeed speed;
    for (std::size_t i = 0; i < n; ++i) {
        heading += noise(rng) * 0.05;
        // Near an edge of the square, turn towards its middle.
        const double to_middle = std::atan2((lon0 - lon) / half_lon, (lat0 - lat) / half_lat);
        if (std::fabs(lat - lat0) > 0.9 * half_lat || std::fabs(lon - lon0) > 0.9 * half_lon)
            heading += 0.02 * std::sin(to_middle - heading);
        step_towards(lat, lon, heading, step_m);
        t.lat.push_back(lat);
        t.lon.push_back(lon);
        t.spd_kmh.push_back(speed.next(rng, noise));
    }
    return t;
}

// A drive of `hours` logged at 10 Hz, about 100 km/h on average (motorway and
// town), the heading turning slowly: 3 hours cover about 300 km.
inline gps_track_speed::TrackData long_drive_10hz(double hours = 3.0)
{
    const auto n = static_cast<std::size_t>(hours * 36'000);
    gps_track_speed::TrackData t = track_with_room(n);
    std::mt19937_64 rng(23);
    std::normal_distribution<double> noise(0.0, 1.0);
    double lat = 37.5665, lon = 126.9780, heading = 2.6, kmh = 100.0;
    for (std::size_t i = 0; i < n; ++i) {
        kmh = std::clamp(kmh + noise(rng) * 0.8 + (100.0 - kmh) * 0.0005, 0.0, 160.0);
        heading += noise(rng) * 0.004;
        step_towards(lat, lon, heading, kmh / 3.6 / 10.0);
        t.lat.push_back(lat + noise(rng) * 2e-8);
        t.lon.push_back(lon + noise(rng) * 2e-8);
        t.spd_kmh.push_back(kmh);
    }
    return t;
}

// `days` separate outings of `per_day` points each in one region 30 km across,
// each starting somewhere else in it: a season of logs in one file.
inline gps_track_speed::TrackData many_days_track(std::size_t days, std::size_t per_day)
{
    gps_track_speed::TrackData t = track_with_room(days * per_day);
    std::mt19937_64 rng(31);
    std::uniform_real_distribution<double> where(-1.0, 1.0);
    for (std::size_t d = 0; d < days; ++d) {
        const gps_track_speed::TrackData day = wander_track(per_day, 4'000.0, 5.0, 1000 + d);
        const double dlat = where(rng) * 13'000.0 / 111'320.0, dlon = where(rng) * 13'000.0 / 88'400.0;
        for (std::size_t i = 0; i < per_day; ++i) {
            t.lat.push_back(day.lat[i] + dlat);
            t.lon.push_back(day.lon[i] + dlon);
            t.spd_kmh.push_back(day.spd_kmh[i]);
        }
    }
    return t;
}

// A logged drive at 4 Hz round a 5 km circuit, lap after lap: speeds rise and
// fall with the corners between 20 and 300 km/h, with the receiver's small noise,
// so that the colours change the way they do on a real track.
inline void write_circuit_csv(const std::filesystem::path& path, long points)
{
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (!f) { std::perror(path.c_str()); std::exit(1); }
    std::fputs("Time,Latitude,Longitude,Altitude,Speed(km/h),RTK\n", f);
    std::uint64_t rng = 88172645463325252ULL;
    const auto noise = [&rng] {  // xorshift, uniform in [-1, 1)
        rng ^= rng << 13; rng ^= rng >> 7; rng ^= rng << 17;
        return static_cast<double>(rng >> 11) / 4503599627370496.0 - 1.0;
    };
    const double pi = std::acos(-1.0);
    double along_m = 0;
    char line[200];
    for (long i = 0; i < points; ++i) {
        const double lap = along_m / 5000.0;
        const double phase = 2 * pi * lap;
        const double speed = 160 + 140 * std::sin(3 * phase) * std::cos(phase) + 0.3 * noise();
        const double kmh = std::clamp(speed, 0.0, 320.0);
        const double lat = 34.7333 + 0.012 * std::sin(phase) + 1e-7 * noise();
        const double lon = 126.4170 + 0.02 * std::cos(phase) * (1 + 0.2 * std::sin(2 * phase)) + 1e-7 * noise();
        const long q = i / 4;  // quarter seconds
        const int n = std::snprintf(line, sizeof line, "2024-05-%02ld %02ld:%02ld:%02ld.%02ld,%.8f,%.8f,%.2f,%.2f,%d\n",
                                    1 + q / 86400 % 28, q / 3600 % 24, q / 60 % 60, q % 60, (i % 4) * 25, lat, lon,
                                    12 + 8 * std::sin(phase), kmh, i % 50 == 0 ? 5 : 4);
        std::fwrite(line, 1, static_cast<std::size_t>(n), f);
        along_m += kmh / 3.6 / 4;
    }
    std::fclose(f);
}

}  // namespace gts_bench

// Tracks driven by construction: a course made of straights and arcs on a local
// plane, driven at given speeds and logged at a given rate, so that lap times,
// distances and best runs are known exactly.
#pragma once

#include "gps_track_speed.hpp"

#include <cmath>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace gts_test {

inline constexpr double PI = 3.14159265358979323846;
inline constexpr double M_PER_DEG = 6371008.8 * PI / 180.0;
inline constexpr double ORIGIN_LAT = 34.73, ORIGIN_LON = 126.41;

inline gps_track_speed::LatLon place_of(double x_m, double y_m)
{
    return {ORIGIN_LAT + y_m / M_PER_DEG, ORIGIN_LON + x_m / (M_PER_DEG * std::cos(ORIGIN_LAT * PI / 180.0))};
}

// 2024-05-01T10:00:00Z plus ms, as a logger writes it.
inline std::string time_text(long long ms)
{
    const long long s = ms / 1000;
    char text[40];
    std::snprintf(text, sizeof text, "2024-05-01T%02lld:%02lld:%02lld.%03lldZ", 10 + s / 3600, s / 60 % 60, s % 60, ms % 1000);
    return text;
}

// One piece of a course: a straight (radius 0) or an arc turning left (radius > 0)
// or right (radius < 0) through `turn_rad`, driven at a steady speed.
struct Leg {
    double length_m;
    double speed_mps;
    double radius_m = 0.0;
};

struct Pose {
    double x = 0.0, y = 0.0, heading = 0.0;  // heading: radians from east, counter-clockwise
};

// Drives the legs in order, `times` times round, after standing `stand_s` seconds at the
// start, and stands `stand_s` again at the end; logs every 1/rate_hz seconds. Recorded
// speeds are the true speeds (plus `speed_bias_kmh`).
inline gps_track_speed::TrackData drive(const std::vector<Leg>& legs, double times, double rate_hz, double stand_s = 0.0,
                                        Pose start = {}, double speed_bias_kmh = 0.0)
{
    // The course as a list of timed pieces, then a fine step through them.
    struct Piece {
        Leg leg;
        Pose from;
        double t0, t1;
    };
    std::vector<Piece> pieces;
    double t = stand_s;
    Pose pose = start;
    double course_m = 0.0;
    for (const Leg& leg : legs) course_m += leg.length_m;
    double left = course_m * times;
    for (std::size_t i = 0; left > 1e-9; i = (i + 1) % legs.size()) {
        Leg leg = legs[i];
        leg.length_m = std::min(leg.length_m, left);
        left -= leg.length_m;
        const double dt = leg.length_m / leg.speed_mps;
        pieces.push_back({leg, pose, t, t + dt});
        if (leg.radius_m == 0.0) {
            pose.x += leg.length_m * std::cos(pose.heading);
            pose.y += leg.length_m * std::sin(pose.heading);
        } else {
            const double turn = leg.length_m / leg.radius_m;
            const double cx = pose.x - leg.radius_m * std::sin(pose.heading);
            const double cy = pose.y + leg.radius_m * std::cos(pose.heading);
            pose.heading += turn;
            pose.x = cx + leg.radius_m * std::sin(pose.heading);
            pose.y = cy - leg.radius_m * std::cos(pose.heading);
        }
        t += dt;
    }
    const double end_s = t + stand_s;
    auto at = [&](double time, double& x, double& y, double& v) {
        const Piece* p = nullptr;
        for (const Piece& q : pieces)
            if (time >= q.t0 && time < q.t1) p = &q;
        if (!p) {
            const Pose& end = time < stand_s ? start : pose;
            x = end.x;
            y = end.y;
            v = 0.0;
            return;
        }
        const double s = (time - p->t0) * p->leg.speed_mps;
        v = p->leg.speed_mps;
        if (p->leg.radius_m == 0.0) {
            x = p->from.x + s * std::cos(p->from.heading);
            y = p->from.y + s * std::sin(p->from.heading);
        } else {
            const double r = p->leg.radius_m;
            const double cx = p->from.x - r * std::sin(p->from.heading);
            const double cy = p->from.y + r * std::cos(p->from.heading);
            const double h = p->from.heading + s / r;
            x = cx + r * std::sin(h);
            y = cy - r * std::cos(h);
        }
    };
    gps_track_speed::TrackData track;
    track.time_str.emplace();
    const long long steps = std::llround(end_s * rate_hz);
    for (long long k = 0; k <= steps; ++k) {
        const long long ms = std::llround(static_cast<double>(k) * 1000.0 / rate_hz);
        double x, y, v;
        at(static_cast<double>(ms) / 1000.0, x, y, v);
        const auto place = place_of(x, y);
        track.lat.push_back(place.lat);
        track.lon.push_back(place.lon);
        track.spd_kmh.push_back(v * 3.6 + speed_bias_kmh);
        track.time_str->push_back(time_text(ms));
    }
    return track;
}

// Point i's time text replaced by `text` (which may be another point's).
inline void set_time_text(gps_track_speed::TrackData& t, std::size_t i, std::string_view text)
{
    gps_track_speed::TextColumn times;
    for (std::size_t k = 0; k < t.time_str->size(); ++k) times.push_back(k == i ? text : (*t.time_str)[k]);
    t.time_str = std::move(times);
}

// Every `keep`-th point of a track: the same drive logged at a lower rate.
inline gps_track_speed::TrackData thinned(const gps_track_speed::TrackData& t, std::size_t keep)
{
    gps_track_speed::TrackData out;
    out.time_str.emplace();
    for (std::size_t i = 0; i < t.lat.size(); i += keep) {
        out.lat.push_back(t.lat[i]);
        out.lon.push_back(t.lon[i]);
        out.spd_kmh.push_back(t.spd_kmh[i]);
        out.time_str->push_back((*t.time_str)[i]);
    }
    return out;
}

}  // namespace gts_test

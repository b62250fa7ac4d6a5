// The length of a vector on the analysis's local plane, asked for once per start-line
// sample and per moving step: std::hypot without the call into the maths library.
#pragma once

#include <cmath>

namespace gps_track_speed::detail {

// The algorithm of glibc's hypot (2.35 on): the square root of the sum of squares,
// corrected by one Newton step from the exact residual, so that it is as exact as the
// library's (on glibc, the same to the last bit: checked on 100 million pairs). Lengths
// that would need scaling against overflow or underflow (beyond 2^511 or below 2^-511)
// and infinities or NaN go to std::hypot itself.
inline double plane_length(double x, double y)
{
    x = std::fabs(x);
    y = std::fabs(y);
    const double ax = x < y ? y : x, ay = x < y ? x : y;
    if (!(ax <= 0x1p+511) || !(ay >= 0x1p-511)) return std::hypot(x, y);
    if (ay <= ax * 0x1p-54) return ax + ay;
    double h = std::sqrt(ax * ax + ay * ay);
    double t1 = 0.0, t2 = 0.0;
    if (h <= 2.0 * ay) {
        const double delta = h - ay;
        t1 = ax * (2.0 * delta - ax);
        t2 = (delta - 2.0 * (ax - ay)) * delta;
    } else {
        const double delta = h - ax;
        t1 = 2.0 * delta * (ax - 2.0 * ay);
        t2 = (4.0 * delta - ay) * ay + delta * delta;
    }
    h -= (t1 + t2) / (2.0 * h);
    return h;
}

}  // namespace gps_track_speed::detail

#!/usr/bin/env python3
"""Writes examples/circuit_test_drive.csv: a logged test drive on a race circuit.

A car leaves the pit lane, drives four laps (a slow out-lap, then three fast laps
whose long straight passes 300 km/h) and brakes into the pit lane to a stop,
logged at 4 Hz by an RTK receiver. Speeds follow the corners: the car brakes
for each corner and accelerates out of it, so the whole colour scale appears.
Deterministic: the same file every run.
"""
import math
import random

HZ = 4
LAT0, LON0 = 34.7333, 126.4170          # a circuit near the south-west coast of Korea
M_PER_DEG_LAT = 111_320.0
M_PER_DEG_LON = M_PER_DEG_LAT * math.cos(math.radians(LAT0))

# The circuit as straights and arcs: (length in m, turn angle in degrees; 0 = straight).
LAYOUT = [(1700, 0), (90, 90), (300, 0), (60, -70), (150, 0), (80, 160), (700, 0),
          (120, 90), (250, 0), (70, -60), (100, 0), (90, 60), (400, 0), (150, 130)]


def build_centreline(step=1.0):
    pts, heading, x, y = [], 0.0, 0.0, 0.0
    for length, turn in LAYOUT:
        n = max(1, int(length / step))
        for _ in range(n):
            pts.append((x, y, abs(math.radians(turn)) / length if turn else 0.0))
            heading += math.radians(turn) / n
            x += math.cos(heading) * length / n
            y += math.sin(heading) * length / n
    # Close the loop exactly by spreading the residual error along the lap.
    ex, ey = x - pts[0][0], y - pts[0][1]
    return [(px - ex * i / len(pts), py - ey * i / len(pts), k) for i, (px, py, k) in enumerate(pts)]


def speed_limits(line, top_kmh):
    """Grip-limited corner speeds, then acceleration and braking passes."""
    v = [min(top_kmh / 3.6, math.sqrt(14.0 / k) if k else 1e9) for *_, k in line]
    for _ in range(2):                    # twice round, so the limits wrap over the lap start
        for i in range(1, 2 * len(v)):     # accelerate at up to 9 m/s² (less when fast)
            a, b = (i - 1) % len(v), i % len(v)
            acc = 9.0 * max(0.2, 1 - v[a] / 115.0)
            v[b] = min(v[b], math.sqrt(v[a] ** 2 + 2 * acc))
        for i in range(2 * len(v) - 1, 0, -1):   # brake at up to 11 m/s²
            a, b = i % len(v), (i - 1) % len(v)
            v[b] = min(v[b], math.sqrt(v[a] ** 2 + 2 * 11.0))
    return v


def main():
    rnd = random.Random(7)
    line = build_centreline()
    laps = [speed_limits(line, top) for top in (220, 318, 318, 318)]
    rows, t, alt = [], 0.0, 12.0

    def emit(x, y, kmh, fix=4):
        nonlocal t, alt
        lat = LAT0 + (y + rnd.gauss(0, 0.02)) / M_PER_DEG_LAT
        lon = LON0 + (x + rnd.gauss(0, 0.02)) / M_PER_DEG_LON
        alt += rnd.gauss(0, 0.03)
        stamp = 36000 + t
        hh, mm, ss = int(stamp // 3600), int(stamp % 3600 // 60), stamp % 60
        rows.append(f"2024-05-01 {hh:02d}:{mm:02d}:{ss:05.2f},{lat:.8f},{lon:.8f},{alt:.2f},{kmh:.2f},{fix}")
        t += 1.0 / HZ

    for _ in range(30 * HZ):                              # waiting in the pit lane
        emit(-40.0, -25.0, 0.0, 5 if rnd.random() < 0.2 else 4)
    for i in range(12 * HZ):                              # pit lane at 60 km/h, joining the track
        kmh = min(60.0, 7.0 * i / HZ * 3.6 / 1.2)
        emit(-40.0 + i * 40.0 / (12 * HZ), -25.0 + i * 25.0 / (12 * HZ), kmh)
    pos = 0.0
    for lap in laps:
        while pos < len(line):
            i = int(pos)
            x, y, _ = line[i]
            emit(x, y, lap[i] * 3.6 + rnd.gauss(0, 0.3))
            pos += lap[i] / HZ
        pos -= len(line)
    for i in range(20 * HZ):                              # back into the pit lane and stop
        kmh = max(0.0, 60.0 - 3.6 * 2.0 * i / HZ)
        emit(-i * 40.0 / (20 * HZ), -i * 25.0 / (20 * HZ), kmh)
    for _ in range(20 * HZ):
        emit(-40.0, -25.0, 0.0)

    with open("examples/circuit_test_drive.csv", "w", newline="\n") as f:
        f.write("Time,Latitude,Longitude,Altitude,Speed(km/h),RTK\n")
        f.write("\n".join(rows) + "\n")
    print(f"wrote examples/circuit_test_drive.csv: {len(rows)} points")


if __name__ == "__main__":
    main()

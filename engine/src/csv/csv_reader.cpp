#include "gps_track_speed.hpp"

#include "text/ascii.hpp"
#include "text/blank_text.hpp"

#include "csv/csv_file_checks.hpp"
#include "csv/csv_header.hpp"
#include "csv/csv_scanner.hpp"
#include "csv/device_csv_reader.hpp"
#include "io/bulk_memory.hpp"
#include "io/cancel_check.hpp"
#include "io/file_io.hpp"
#include "text/quoted_text.hpp"
#include "track/geo_distance.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <span>

namespace gps_track_speed {

namespace {

using detail::strip;

using detail::CsvScanner;
using detail::count_lines;
using detail::drop_trailing_nuls;
using detail::refuse_non_text;

// Accepted header names per quantity, in order of preference.
constexpr std::array<std::string_view, 2> LAT_NAMES{"Latitude", "Lat"};
constexpr std::array<std::string_view, 4> LON_NAMES{"Longitude", "Lon", "Lng", "Long"};
constexpr std::array<std::string_view, 5> SPEED_NAMES{"Speed(km/h)", "Speed", "Speed_kmh", "Speed(kmh)", "Speed km/h"};
constexpr std::array<std::string_view, 4> ELE_NAMES{"Altitude", "Alt", "Ele", "Elevation"};
constexpr std::array<std::string_view, 5> TIME_NAMES{"Time", "Timestamp", "Datetime", "Date_Time", "DateTime"};
constexpr std::array<std::string_view, 3> RTK_NAMES{"RTK", "Fix", "Status"};

enum Slot { LAT, LON, SPEED, ELE, TIME, RTK, SLOT_COUNT };

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

std::vector<std::string_view> accepted_names()
{
    std::vector<std::string_view> all;
    for (auto names : {std::span<const std::string_view>(LAT_NAMES), std::span<const std::string_view>(LON_NAMES),
                       std::span<const std::string_view>(SPEED_NAMES), std::span<const std::string_view>(ELE_NAMES),
                       std::span<const std::string_view>(TIME_NAMES), std::span<const std::string_view>(RTK_NAMES)})
        all.insert(all.end(), names.begin(), names.end());
    return all;
}

TrackData read_plain_csv(std::string& data, std::string_view where, bool return_full, LoadReport& report,
                         const CancelFlag* cancel);

// The first rows of a file, cut at a line's end: enough for the device reading to
// judge a speed column's unit at a bounded cost.
constexpr std::size_t SAMPLE_BYTES = 1 << 20;

std::string leading_rows(const std::string& data)
{
    if (data.size() <= SAMPLE_BYTES) return data;
    const std::size_t end = data.rfind('\n', SAMPLE_BYTES);
    return data.substr(0, end == std::string::npos ? SAMPLE_BYTES : end + 1);
}

// With the switch off, what the device reading would make of the same bytes: the
// unit it reads a bare speed column in (the one the plain reading takes as km/h),
// where that is not km/h. A column whose name states a unit reads alike in both.
std::optional<SpeedUnit> device_unit(const std::string& data, const CancelFlag* cancel)
{
    try {
        const LoadResult device = detail::read_device_csv(leading_rows(data), "", false, cancel);
        if (device.report.bare_column_unit != SpeedUnit::kmh) return device.report.bare_column_unit;
    } catch (const Error&) {
    }
    return std::nullopt;
}

bool device_reads_speeds(std::string& data, const CancelFlag* cancel)
{
    try {
        const LoadResult device = detail::read_device_csv(std::move(data), "", false, cancel);
        return device.track.lat.size() >= 2 && device.report.without_speed < device.track.lat.size();
    } catch (const Error&) {
        return false;
    }
}

}  // namespace

LoadResult read_csv(std::string bytes, std::string_view where, const LoadOptions& options)
{
    if (options.auto_speed) return detail::read_device_csv(std::move(bytes), where, options.full, options.cancel);
    // The plain reading takes every speed as recorded km/h or drops the row, so it
    // never lacks a speed the device reading would find; it may read them in
    // another unit, or read a file the plain reading refuses.
    LoadResult result;
    try {
        result.track = read_plain_csv(bytes, where, options.full, result.report, options.cancel);
    } catch (Error& e) {
        if (options.tell_auto_speed && device_reads_speeds(bytes, options.cancel)) e.set_auto_speed_reads_file();
        throw;
    }
    result.report.recorded_kmh = result.track.lat.size();
    if (options.tell_auto_speed) result.report.auto_speed_unit = device_unit(bytes, options.cancel);
    return result;
}

LoadResult load_csv(const std::filesystem::path& in_csv, const LoadOptions& options)
{
    return read_csv(detail::read_whole_file(in_csv, options.cancel), detail::display_path(in_csv), options);
}

TrackData load_csv(const std::filesystem::path& in_csv, bool return_full)
{
    LoadReport ignored;
    std::string data = detail::read_whole_file(in_csv);
    return read_plain_csv(data, detail::display_path(in_csv), return_full, ignored, nullptr);
}

namespace {

TrackData read_plain_csv(std::string& data, std::string_view where_view, bool return_full, LoadReport& report,
                         const CancelFlag* cancel)
{
    const std::string where(where_view);
    drop_trailing_nuls(data);
    refuse_non_text(data, where);

    CsvScanner scanner(data, where);
    detail::CsvHeader headers(accepted_names());
    if (!scanner.next_row([&](std::size_t, std::string_view field) { headers.add(field); }))
        throw Error(where + ": CSV 파일이 비어 있습니다.", where);

    const detail::CsvHeader& chooser = headers;
    const auto lat_col = chooser.pick(LAT_NAMES);
    const auto lon_col = chooser.pick(LON_NAMES);
    const auto speed_col = chooser.pick(SPEED_NAMES);
    if (!lat_col || !lon_col || !speed_col) throw Error(headers.missing_columns_message());

    std::array<std::optional<std::size_t>, SLOT_COUNT> column_of{lat_col, lon_col, speed_col};
    if (return_full) {
        column_of[ELE] = chooser.pick(ELE_NAMES);
        column_of[TIME] = chooser.pick(TIME_NAMES);
        column_of[RTK] = chooser.pick(RTK_NAMES);
    }
    // Each column feeds at most one quantity: the accepted names of two quantities never share a key.
    const std::vector<int> slot_of_column = detail::slots_of_columns(column_of);

    TrackData track;
    const std::size_t row_estimate = count_lines(data);
    detail::reserve_points(track, row_estimate);
    for (auto* column : {&track.lat, &track.lon, &track.spd_kmh})
        detail::advise_huge_pages(column->data(), column->capacity() * sizeof(double));
    std::vector<double> ele;
    std::vector<std::string> times;
    std::vector<std::int64_t> rtk;
    bool ele_usable = column_of[ELE].has_value();
    bool rtk_usable = column_of[RTK].has_value();
    if (ele_usable) ele.reserve(row_estimate);
    if (column_of[TIME]) times.reserve(row_estimate);
    if (rtk_usable) rtk.reserve(row_estimate);
    detail::advise_huge_pages(ele.data(), ele.capacity() * sizeof(double));
    detail::advise_huge_pages(times.data(), times.capacity() * sizeof(std::string));
    detail::advise_huge_pages(rtk.data(), rtk.capacity() * sizeof(std::int64_t));

    std::array<std::string_view, SLOT_COUNT> cells{};
    std::size_t field_count = 0;
    const auto take_field = [&](std::size_t index, std::string_view field) {
        field_count = index + 1;
        if (index < slot_of_column.size()) {
            if (int slot = slot_of_column[index]; slot >= 0) cells[static_cast<std::size_t>(slot)] = field;
        }
    };

    const auto required_value = [&](Slot slot) {
        std::string_view cell = cells[slot];
        if (strip(cell).empty()) return NaN;  // an empty cell is a missing value
        if (auto v = parse_decimal(cell)) return *v;
        throw Error(where + ": " + std::to_string(scanner.row_line()) + "번째 줄 " +
                    detail::quoted_text(headers.name_of(*column_of[slot])) + " 열의 값 " +
                    detail::quoted_text(cell, 60) + "은(는) 숫자가 아닙니다.",
                    where, scanner.row_line(), *column_of[slot] + 1);
    };

    for (std::size_t row = 1;; ++row) {
        detail::stop_if_cancelled_at(cancel, row);
        cells.fill({});
        field_count = 0;
        if (!scanner.next_row(take_field)) break;
        if (field_count > headers.size())
            throw Error(where + ": " + std::to_string(scanner.row_line()) + "번째 줄에 필드가 " +
                        std::to_string(field_count) + "개 있습니다. 헤더에는 " + std::to_string(headers.size()) +
                        "개뿐입니다.",
                        where, scanner.row_line());

        const double lat = required_value(LAT);
        const double lon = required_value(LON);
        const double speed = required_value(SPEED);
        // Loggers leave cells empty (or write NaN) where they had no fix: such rows are dropped, not refused.
        if (!std::isfinite(lat) || !std::isfinite(lon) || !std::isfinite(speed)) continue;
        if (!detail::usable_position(lat, lon)) {
            ++report.out_of_range;
            continue;
        }
        if (std::abs(speed) > MAX_SPEED_KMH) {
            ++report.beyond_max_speed;
            continue;
        }
        track.lat.push_back(lat);
        track.lon.push_back(lon);
        track.spd_kmh.push_back(speed);

        if (ele_usable) {
            if (strip(cells[ELE]).empty()) {
                ele.push_back(NaN);
            } else if (auto v = parse_decimal(cells[ELE])) {
                ele.push_back(*v);
            } else {
                ele_usable = false;
            }
        }
        if (column_of[TIME]) times.emplace_back(cells[TIME]);
        if (rtk_usable) {
            auto v = parse_decimal(cells[RTK]);
            // The cut toward zero must fit a 64-bit integer; 2^63 itself does not.
            if (v && std::isfinite(*v) && std::trunc(*v) >= -9223372036854775808.0 &&
                std::trunc(*v) < 9223372036854775808.0) {
                rtk.push_back(static_cast<std::int64_t>(std::trunc(*v)));
            } else {
                rtk_usable = false;
            }
        }
    }

    if (ele_usable) track.ele = std::move(ele);
    if (column_of[TIME]) track.time_str = std::move(times);
    if (rtk_usable) track.rtk = std::move(rtk);
    return track;
}

}  // namespace

}  // namespace gps_track_speed

#include "csv/device_csv_reader.hpp"

#include "csv/csv_file_checks.hpp"
#include "csv/csv_header.hpp"
#include "csv/csv_scanner.hpp"
#include "csv/device_cells.hpp"
#include "csv/device_columns.hpp"
#include "io/bulk_memory.hpp"
#include "io/cancel_check.hpp"
#include "io/file_io.hpp"
#include "text/ascii.hpp"
#include "text/blank_text.hpp"
#include "track/point_time.hpp"
#include "track/geo_distance.hpp"
#include "track/speed_derivation.hpp"
#include "track/speed_sources.hpp"
#include "track/speed_unit.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>

namespace gps_track_speed::detail {

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Where the header is and how its fields are separated.
struct Dialect {
    std::size_t header_offset = 0;
    std::size_t header_line = 1;
    char separator = ',';
};

char sniff_separator(std::string_view line)
{
    const auto commas = std::count(line.begin(), line.end(), ',');
    const auto semicolons = std::count(line.begin(), line.end(), ';');
    const auto tabs = std::count(line.begin(), line.end(), '\t');
    if (semicolons > commas && semicolons >= tabs) return ';';
    if (tabs > commas && tabs > semicolons) return '\t';
    return ',';
}

// The header is the first line that names a latitude and a longitude column; a file
// where no line among the first does is read from its first line, and fails there.
Dialect find_header(const std::string& data)
{
    constexpr std::size_t LINES_TO_TRY = 200;
    std::size_t at = data.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    Dialect first{at, 1, ','};
    bool first_set = false;
    std::size_t line_no = 1;
    for (std::size_t tried = 0; at < data.size() && tried < LINES_TO_TRY; ++tried) {
        std::size_t end = data.find_first_of("\r\n", at);
        if (end == std::string::npos) end = data.size();
        const std::string_view line(data.data() + at, end - at);
        if (!strip(line).empty()) {
            const char separator = sniff_separator(line);
            if (!first_set) {
                first = {at, line_no, separator};
                first_set = true;
            }
            if (names_position_columns(line, separator)) return {at, line_no, separator};
        }
        at = end;
        if (at < data.size() && data[at] == '\r') ++at;
        if (at < data.size() && data[at] == '\n') ++at;
        ++line_no;
    }
    return first;
}

enum Slot { LAT, LON, LAT_HEMI, LON_HEMI, SPEED, ELE, TIME, DATE, OFFSET, RTK, SLOT_COUNT };

Slot slot_of(ColumnRole role)
{
    switch (role) {
    case ColumnRole::lat: return LAT;
    case ColumnRole::lon: return LON;
    case ColumnRole::lat_hemisphere: return LAT_HEMI;
    case ColumnRole::lon_hemisphere: return LON_HEMI;
    case ColumnRole::speed: return SPEED;
    case ColumnRole::ele: return ELE;
    case ColumnRole::time: return TIME;
    case ColumnRole::date: return DATE;
    case ColumnRole::utc_offset: return OFFSET;
    case ColumnRole::rtk: return RTK;
    case ColumnRole::none: break;
    }
    return SLOT_COUNT;
}

// How the time cells of this file read, judged on its first time cell.
enum class TimeForm { none, date_time, date_and_clock, epoch, clock_only };

TimeForm time_form(std::string_view time_cell, std::string_view date_cell, bool has_time, bool has_date,
                   DateOrder order)
{
    if (has_time && parse_time_ms(time_cell, order)) return TimeForm::date_time;
    if (has_time && has_date && parse_date(date_cell, order) && parse_clock_ms(time_cell)) return TimeForm::date_and_clock;
    if (has_time && parse_epoch_ms(time_cell)) return TimeForm::epoch;
    if (has_time && parse_clock_ms(time_cell)) return TimeForm::clock_only;
    return TimeForm::none;
}

std::int64_t time_of(TimeForm form, std::string_view time_cell, std::string_view date_cell, DateOrder order)
{
    std::optional<std::int64_t> t;
    switch (form) {
    case TimeForm::date_time: t = parse_time_ms(time_cell, order); break;
    case TimeForm::epoch: t = parse_epoch_ms(time_cell); break;
    case TimeForm::clock_only: t = parse_clock_ms(time_cell); break;
    case TimeForm::date_and_clock:
        if (auto day = parse_date(date_cell, order))
            if (auto clock = parse_clock_ms(time_cell))
                t = std::int64_t{day->time_since_epoch().count()} * 86'400'000 + *clock;
        break;
    case TimeForm::none: break;
    }
    return t.value_or(NO_TIME);
}

// The date order of a file whose dates are written with the year last, from its
// first cells that hold a date; year first otherwise.
DateOrder file_date_order(const std::vector<std::string_view>& date_cells)
{
    constexpr std::size_t CELLS_TO_LOOK_AT = 10'000;
    const auto end = date_cells.begin() + static_cast<std::ptrdiff_t>(std::min(date_cells.size(), CELLS_TO_LOOK_AT));
    return year_last_date_order({date_cells.begin(), end}).value_or(DateOrder::year_first);
}

}  // namespace

LoadResult read_device_csv(std::string data, std::string_view where_view, bool return_full, const CancelFlag* cancel)
{
    const std::string where(where_view);
    drop_trailing_nuls(data);
    refuse_non_text(data, where, true);
    // NUL bytes padding a field read as blanks around its value.
    for (char* p = data.data(); (p = static_cast<char*>(std::memchr(p, '\0', data.data() + data.size() - p)));) *p = ' ';

    const Dialect dialect = find_header(data);
    const bool decimal_comma = dialect.separator != ',';
    CsvScanner scanner(data, where, dialect.separator, dialect.header_offset, dialect.header_line);
    // The header's names are judged as they come and only the first few kept for a
    // message: a file that is no track table can have millions of them.
    CsvHeader header(std::vector<std::string_view>{});
    std::array<std::optional<std::size_t>, SLOT_COUNT> column_of{};
    std::optional<SpeedUnit> column_unit;
    bool column_unit_conventional = false;
    std::string lat_name;
    // The first column of each role; for speed, a name that states its unit beats a bare one.
    const auto take_name = [&](std::size_t i, std::string_view field) {
        const std::string_view name = strip(field);
        header.add(name);
        const ColumnMeaning meaning = column_meaning(name);
        const Slot slot = slot_of(meaning.role);
        if (slot == SLOT_COUNT) return;
        const bool states_unit = meaning.unit && !meaning.unit_conventional;
        if (slot == SPEED && column_of[SPEED] && (!column_unit || column_unit_conventional) && states_unit) {
            column_of[SPEED] = i;
            column_unit = meaning.unit;
            column_unit_conventional = false;
        }
        if (column_of[slot]) return;
        column_of[slot] = i;
        if (slot == SPEED) {
            column_unit = meaning.unit;
            column_unit_conventional = meaning.unit_conventional;
        }
        if (slot == LAT) lat_name = name;
    };
    if (!scanner.next_row(take_name)) throw Error(where + ": CSV 파일이 비어 있습니다.", where);
    if (!column_of[LAT] || !column_of[LON] || (!column_of[SPEED] && !column_of[TIME] && !column_of[DATE]))
        throw Error(header.missing_columns_message());
    if (!return_full) column_of[ELE] = column_of[RTK] = std::nullopt;
    // A FIT position beyond any degree value is in semicircles; a FIT record's speed
    // is in m/s by the FIT profile.
    const bool fit_positions = lower_ascii(lat_name) == FIT_LATITUDE;
    if (fit_positions && column_of[SPEED] && !column_unit) {
        column_unit = SpeedUnit::m_per_s;
        column_unit_conventional = false;
    }
    // A units row under the names (as motorsport loggers write it) states the unit
    // of a speed column whose name states none.
    bool units_row_possible = true;
    const auto degrees = [fit_positions](double v) { return fit_positions && std::abs(v) > 180 ? v * (180.0 / 2147483648.0) : v; };

    const std::vector<int> slot_of_column = slots_of_columns(column_of);

    TrackData track;
    const std::size_t row_estimate = count_lines(data);
    reserve_points(track, row_estimate);
    std::vector<std::uint8_t> source;
    source.reserve(row_estimate);
    std::vector<std::string_view> time_cells, date_cells, offset_cells;
    const bool has_time = column_of[TIME].has_value(), has_date = column_of[DATE].has_value();
    if (has_time) time_cells.reserve(row_estimate);
    if (has_date) date_cells.reserve(row_estimate);
    std::vector<double> ele;
    std::vector<std::int64_t> rtk;
    bool ele_usable = column_of[ELE].has_value(), rtk_usable = column_of[RTK].has_value();
    if (ele_usable) ele.reserve(row_estimate);
    if (rtk_usable) rtk.reserve(row_estimate);
    for (auto* column : {&track.lat, &track.lon, &track.spd_kmh, &ele})
        advise_huge_pages(column->data(), column->capacity() * sizeof(double));
    std::size_t beyond_max = 0, out_of_range = 0;

    std::array<std::string_view, SLOT_COUNT> cells{};
    const auto take_field = [&](std::size_t index, std::string_view field) {
        if (index < slot_of_column.size())
            if (int slot = slot_of_column[index]; slot >= 0) cells[static_cast<std::size_t>(slot)] = field;
    };
    const auto negative_hemisphere = [](std::string_view cell) {
        cell = strip(cell);
        return cell == "S" || cell == "s" || cell == "W" || cell == "w";
    };

    for (std::size_t row = 1;; ++row) {
        stop_if_cancelled_at(cancel, row);
        cells.fill({});
        if (!scanner.next_row(take_field)) break;
        if (units_row_possible) {
            units_row_possible = false;
            if (auto unit = speed_unit_named(strip(cells[SPEED]));
                unit && (!column_unit || column_unit_conventional) && !device_number(cells[LAT], decimal_comma)) {
                column_unit = unit;
                column_unit_conventional = false;
            }
        }
        // Rows without a position (a units row, a logger's note, a row without a fix) are left out.
        auto lat = device_coordinate(cells[LAT], decimal_comma);
        auto lon = device_coordinate(cells[LON], decimal_comma);
        if (!lat || !lon) continue;
        *lat = degrees(*lat);
        *lon = degrees(*lon);
        // Beside hemisphere columns, four or more digits before the point are NMEA's
        // degrees and minutes, as with a letter in the cell.
        if (column_of[LAT_HEMI] && has_degree_minute_digits(strip(cells[LAT]))) lat = degrees_of_nmea(*lat);
        if (column_of[LON_HEMI] && has_degree_minute_digits(strip(cells[LON]))) lon = degrees_of_nmea(*lon);
        if (!lat || !lon) {
            ++out_of_range;
            continue;
        }
        if (negative_hemisphere(cells[LAT_HEMI])) *lat = -std::abs(*lat);
        if (negative_hemisphere(cells[LON_HEMI])) *lon = -std::abs(*lon);
        if (!usable_position(*lat, *lon)) {
            ++out_of_range;
            continue;
        }
        track.lat.push_back(*lat);
        track.lon.push_back(*lon);

        std::optional<SpeedUnit> cell_unit;
        std::optional<double> speed;
        if (column_of[SPEED]) speed = device_speed(cells[SPEED], decimal_comma, cell_unit);
        // A unit the cell or the column name states, or the column's conventional one
        // (km/h for a bare name), which the motion is asked about below.
        const bool conventional = !cell_unit && (!column_unit || column_unit_conventional);
        const SpeedUnit unit = cell_unit ? *cell_unit : column_unit.value_or(SpeedUnit::kmh);
        if (speed && !(std::abs(*speed * kmh_per(unit)) <= MAX_SPEED_KMH)) {
            speed.reset();
            ++beyond_max;
        }
        if (speed && *speed >= 0) {
            track.spd_kmh.push_back(*speed);
            source.push_back(conventional ? SpeedSource::conventional(unit) : SpeedSource::stated(unit));
        } else {
            track.spd_kmh.push_back(NaN);
            source.push_back(SpeedSource::NONE);
        }
        if (has_time) time_cells.push_back(cells[TIME]);
        if (has_date) date_cells.push_back(cells[DATE]);
        if (column_of[OFFSET]) offset_cells.push_back(cells[OFFSET]);

        if (ele_usable) {
            std::string_view rest;
            if (strip(cells[ELE]).empty()) ele.push_back(NaN);
            else if (auto v = leading_number(cells[ELE], decimal_comma, rest); v && (rest.empty() || rest == "m"))
                ele.push_back(*v);
            else ele_usable = false;
        }
        if (rtk_usable) {
            auto v = device_number(cells[RTK], decimal_comma);
            if (v && std::trunc(*v) >= -9223372036854775808.0 && std::trunc(*v) < 9223372036854775808.0)
                rtk.push_back(static_cast<std::int64_t>(std::trunc(*v)));
            else rtk_usable = false;
        }
    }
    const std::size_t n = track.lat.size();

    // Times are parsed where a speed is missing or its unit is to be judged, and for
    // the full reading's time texts unless the file writes full dates and times.
    const bool any_missing = std::find(source.begin(), source.end(), SpeedSource::NONE) != source.end();
    const bool any_conventional = std::any_of(source.begin(), source.end(), SpeedSource::is_conventional);
    // A point's time as the file writes it: its date and time cells joined by a space.
    std::string joined;
    const auto time_text = [&](std::size_t i) -> std::string_view {
        if (!has_date) return strip(time_cells[i]);
        if (!has_time) return strip(date_cells[i]);
        joined.assign(strip(date_cells[i])) += ' ';
        return joined += strip(time_cells[i]);
    };
    const bool texts_full = return_full && n > 0 && (has_time || has_date) && looks_full_date_time(time_text(0));
    std::vector<std::int64_t> time_ms;
    TimeForm form = TimeForm::none;
    if ((any_missing || any_conventional || (return_full && !texts_full)) && (has_time || has_date)) {
        const std::vector<std::string_view>& main_cells = has_time ? time_cells : date_cells;
        std::string_view first_time, first_date;
        for (std::size_t i = 0; i < n; ++i)
            if (!strip(main_cells[i]).empty()) {
                first_time = main_cells[i];
                if (has_date) first_date = date_cells[i];
                break;
            }
        const DateOrder order = file_date_order(has_date ? date_cells : main_cells);
        form = time_form(first_time, first_date, true, has_date && has_time, order);
        if (form != TimeForm::none) {
            time_ms.resize(n);
            for (std::size_t i = 0; i < n; ++i) {
                stop_if_cancelled_at(cancel, i);
                time_ms[i] = time_of(form, main_cells[i], has_date ? date_cells[i] : std::string_view{}, order);
                // Local clock readings with their offset east of UTC.
                if (!offset_cells.empty() && time_ms[i] != NO_TIME)
                    if (auto offset = parse_utc_offset_ms(offset_cells[i])) time_ms[i] -= *offset;
            }
        }
    }
    LoadReport report = settle_speeds(
        track.lat, track.lon,
        {.values = &track.spd_kmh, .sources = &source, .time_ms = &time_ms, .beyond_max = beyond_max}, true, cancel);
    report.out_of_range = out_of_range;

    // Times understood as dates and times are given as ISO 8601 in UTC, which GPX and
    // the page's chart take, unless the file already wrote them so. Not dates: times
    // of day alone, seconds from the start (an "epoch" before 2000), and a FIT dump's
    // numbers, which may count from 1989 instead of 1970.
    constexpr std::int64_t YEAR_2000_MS = 946'684'800'000;
    const bool dates = form == TimeForm::date_time || form == TimeForm::date_and_clock ||
                       (form == TimeForm::epoch && !fit_positions);
    if (return_full && (has_time || has_date)) {
        const bool rewrite = dates && !time_ms.empty();
        TextColumn& texts = track.time_str.emplace();
        // A cell is part of its row, so the file's bytes bound the texts as written;
        // an ISO text may be longer than what it replaces, and the column grows then.
        texts.reserve(n, data.size());
        for (std::size_t i = 0; i < n; ++i) {
            const std::string_view text = time_text(i);
            if (rewrite && time_ms[i] != NO_TIME && !looks_full_date_time(text) &&
                (form != TimeForm::epoch || time_ms[i] >= YEAR_2000_MS))
                texts.push_back(iso_utc_text(time_ms[i]));
            else
                texts.push_back(text);
        }
    }
    if (ele_usable) track.ele = std::move(ele);
    if (rtk_usable) track.rtk = std::move(rtk);
    return {std::move(track), report};
}

}  // namespace gps_track_speed::detail

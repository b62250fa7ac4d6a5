#include "gps_track_speed.hpp"

#include "text/ascii.hpp"
#include "text/blank_text.hpp"

#include "csv/csv_file_checks.hpp"
#include "csv/csv_header.hpp"
#include "csv/csv_pieces.hpp"
#include "csv/csv_scanner.hpp"
#include "csv/device_csv_reader.hpp"
#include "csv/plain_csv_reader.hpp"
#include "io/bulk_memory.hpp"
#include "io/cancel_check.hpp"
#include "io/file_io.hpp"
#include "io/huge_page_allocator.hpp"
#include "text/quoted_text.hpp"
#include "track/geo_distance.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <iterator>
#include <span>
#include <system_error>
#include <thread>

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
                         const CancelFlag* cancel, const std::vector<std::size_t>* cuts = nullptr);

// The first rows of a file, cut at a line's end: enough for the device reading to
// judge a speed column's unit at a bounded cost.
constexpr std::size_t SAMPLE_BYTES = 1 << 20;

std::string leading_rows(const std::string& data)
{
    if (data.size() <= SAMPLE_BYTES) return data;
    const std::size_t end = data.rfind('\n', SAMPLE_BYTES);
    return data.substr(0, end == std::string::npos ? SAMPLE_BYTES : end + 1);
}

// With the switch off, what the device reading would make of the same bytes (the
// file's first rows, `sample`): the unit it reads a bare speed column in (the one
// the plain reading takes as km/h), where that is not km/h. A column whose name
// states a unit reads alike in both.
std::optional<SpeedUnit> device_unit(std::string sample, const CancelFlag* cancel)
{
    try {
        const LoadResult device = detail::read_device_csv(std::move(sample), "", false, cancel);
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
    // The plain reading unescapes quoted fields in place, which leaves the bytes
    // after each such field out of step: the device reading's sample is taken first.
    std::string sample = options.tell_auto_speed ? leading_rows(bytes) : std::string();
    try {
        result.track = read_plain_csv(bytes, where, options.full, result.report, options.cancel);
    } catch (Error& e) {
        if (options.tell_auto_speed && device_reads_speeds(bytes, options.cancel)) e.set_auto_speed_reads_file();
        throw;
    }
    result.report.recorded_kmh = result.track.lat.size();
    if (options.tell_auto_speed) result.report.auto_speed_unit = device_unit(std::move(sample), options.cancel);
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

// What every row of the plain reading needs: the file's name and header, and the
// column of each quantity.
struct PlainColumns {
    std::string where;
    const detail::CsvHeader* headers = nullptr;
    std::array<std::optional<std::size_t>, SLOT_COUNT> column_of{};
    std::vector<int> slot_of_column;
};

// The kept rows of a piece of the table, and what it found on its way. The first
// piece's become the track; a later piece's are copied after them and dropped, so
// those of several huge pages live in regions of their own that go back to the
// system when dropped (from the heap of the thread that read them, they stayed
// with the process).
template <template <class> class Allocator>
struct PieceRows {
    template <class T>
    using Column = std::vector<T, Allocator<T>>;
    Column<double> lat, lon, spd_kmh, ele;
    TextColumn times;
    Column<std::int64_t> rtk;
    bool ele_usable = false, rtk_usable = false;
    std::size_t out_of_range = 0, beyond_max_speed = 0;
    std::size_t end_line = 0;  // the line after the piece's last row
};
using FirstRows = PieceRows<std::allocator>;
using LaterRows = PieceRows<detail::HugePageAllocator>;

// Room for the rows of `bytes` bytes of the table, `row_estimate` of them at most.
// A time cell is part of its row, so the bytes bound the time texts too (only the
// pages written to take memory).
template <class Rows>
void reserve_rows(Rows& rows, const PlainColumns& columns, std::size_t row_estimate, std::size_t bytes)
{
    rows.ele_usable = columns.column_of[ELE].has_value();
    rows.rtk_usable = columns.column_of[RTK].has_value();
    const auto reserve = [row_estimate](auto& column) {
        column.reserve(row_estimate);
        detail::advise_huge_pages(column.data(), column.capacity() * sizeof(column[0]));
    };
    for (auto* column : {&rows.lat, &rows.lon, &rows.spd_kmh}) reserve(*column);
    if (rows.ele_usable) reserve(rows.ele);
    if (columns.column_of[TIME]) rows.times.reserve(row_estimate, bytes);
    if (rows.rtk_usable) reserve(rows.rtk);
}

// Reads the rows from byte `start` (which begins line `first_line`) to byte `end`.
// `stop` is checked with the caller's flag: set, the piece ends with Cancelled.
template <class Rows>
void read_rows(std::string& data, std::size_t start, std::size_t end, std::size_t first_line,
               const PlainColumns& columns, Rows& rows, const CancelFlag* cancel, const CancelFlag* stop)
{
    const std::string& where = columns.where;
    CsvScanner scanner(data, where, ',', start, first_line, end);
    std::array<std::string_view, SLOT_COUNT> cells{};
    std::size_t field_count = 0;
    const auto take_field = [&](std::size_t index, std::string_view field) {
        field_count = index + 1;
        if (index < columns.slot_of_column.size()) {
            if (int slot = columns.slot_of_column[index]; slot >= 0) cells[static_cast<std::size_t>(slot)] = field;
        }
    };
    const auto required_value = [&](Slot slot) {
        std::string_view cell = cells[slot];
        if (strip(cell).empty()) return NaN;  // an empty cell is a missing value
        if (auto v = parse_decimal(cell)) return *v;
        const std::size_t column = *columns.column_of[slot];
        throw Error(where + ": " + std::to_string(scanner.row_line()) + "번째 줄 " +
                    detail::quoted_text(columns.headers->name_of(column)) + " 열의 값 " +
                    detail::quoted_text(cell, 60) + "은(는) 숫자가 아닙니다.",
                    where, scanner.row_line(), column + 1);
    };

    for (std::size_t row = 1;; ++row) {
        if (row % detail::POINTS_PER_CHECK == 0) {
            detail::stop_if_cancelled(cancel);
            detail::stop_if_cancelled(stop);
        }
        cells.fill({});
        field_count = 0;
        if (!scanner.next_row(take_field)) break;
        if (field_count > columns.headers->size())
            throw Error(where + ": " + std::to_string(scanner.row_line()) + "번째 줄에 필드가 " +
                        std::to_string(field_count) + "개 있습니다. 헤더에는 " +
                        std::to_string(columns.headers->size()) + "개뿐입니다.",
                        where, scanner.row_line());

        const double lat = required_value(LAT);
        const double lon = required_value(LON);
        const double speed = required_value(SPEED);
        // Loggers leave cells empty (or write NaN) where they had no fix: such rows are dropped, not refused.
        if (!std::isfinite(lat) || !std::isfinite(lon) || !std::isfinite(speed)) continue;
        if (!detail::usable_position(lat, lon)) {
            ++rows.out_of_range;
            continue;
        }
        if (std::abs(speed) > MAX_SPEED_KMH) {
            ++rows.beyond_max_speed;
            continue;
        }
        rows.lat.push_back(lat);
        rows.lon.push_back(lon);
        rows.spd_kmh.push_back(speed);

        if (rows.ele_usable) {
            if (strip(cells[ELE]).empty()) {
                rows.ele.push_back(NaN);
            } else if (auto v = parse_decimal(cells[ELE])) {
                rows.ele.push_back(*v);
            } else {
                rows.ele_usable = false;
            }
        }
        if (columns.column_of[TIME]) rows.times.push_back(cells[TIME]);
        if (rows.rtk_usable) {
            auto v = parse_decimal(cells[RTK]);
            // The cut toward zero must fit a 64-bit integer; 2^63 itself does not.
            if (v && std::isfinite(*v) && std::trunc(*v) >= -9223372036854775808.0 &&
                std::trunc(*v) < 9223372036854775808.0) {
                rows.rtk.push_back(static_cast<std::int64_t>(std::trunc(*v)));
            } else {
                rows.rtk_usable = false;
            }
        }
    }
    rows.end_line = scanner.line();
}

template <class T, class From>
void append(std::vector<T>& to, From& from)
{
    to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
    From().swap(from);
}

// Adds a later piece's rows to the rows before it.
void join(FirstRows& rows, LaterRows& later)
{
    append(rows.lat, later.lat);
    append(rows.lon, later.lon);
    append(rows.spd_kmh, later.spd_kmh);
    rows.ele_usable = rows.ele_usable && later.ele_usable;
    rows.rtk_usable = rows.rtk_usable && later.rtk_usable;
    if (rows.ele_usable) append(rows.ele, later.ele);
    rows.times.append(later.times);
    later.times = TextColumn();
    if (rows.rtk_usable) append(rows.rtk, later.rtk);
    rows.out_of_range += later.out_of_range;
    rows.beyond_max_speed += later.beyond_max_speed;
}

// The pieces after the first, each read on a thread of its own. A piece that fails
// there is read again in its turn, after the rows before it, so that a failure is
// the one a reading from the start meets first, naming its line.
class LaterPieces {
public:
    LaterPieces(std::string& data, const std::vector<std::size_t>& starts, const PlainColumns& columns,
                const CancelFlag* cancel)
        : pieces_(starts.size())
    {
        for (std::size_t k = 0; k < starts.size(); ++k) {
            pieces_[k].start = starts[k];
            pieces_[k].end = k + 1 < starts.size() ? starts[k + 1] : data.size();
        }
        threads_.reserve(pieces_.size());
        for (Piece& piece : pieces_) {
            try {
                threads_.emplace_back([&data, &columns, cancel, &piece, this] {
                    try {
                        // Its first line is known only once the pieces before it are read;
                        // a failure here is told again with the right one.
                        read_piece(data, piece, 0, columns, cancel, &stop_);
                        piece.read = true;
                    } catch (...) {
                        piece.rows = LaterRows{};
                    }
                });
            } catch (const std::system_error&) {
                break;  // no thread to be had: the pieces left are read in their turn
            }
        }
    }
    ~LaterPieces()
    {
        stop_ = true;
        wait();
    }
    LaterPieces(const LaterPieces&) = delete;
    LaterPieces& operator=(const LaterPieces&) = delete;

    // Joins each piece in file order to `rows`, whose last row ended on line `line`.
    void join_to(FirstRows& rows, std::string& data, const PlainColumns& columns, const CancelFlag* cancel)
    {
        wait();
        for (Piece& piece : pieces_) {
            if (piece.read) {
                piece.rows.end_line += rows.end_line;
            } else {
                piece.rows = LaterRows{};
                read_piece(data, piece, rows.end_line, columns, cancel, nullptr);
            }
            join(rows, piece.rows);
            rows.end_line = piece.rows.end_line;
        }
    }

private:
    void wait()
    {
        for (auto& t : threads_)
            if (t.joinable()) t.join();
    }

    struct Piece {
        std::size_t start = 0, end = 0;
        LaterRows rows;
        bool read = false;
    };
    static void read_piece(std::string& data, Piece& piece, std::size_t first_line, const PlainColumns& columns,
                           const CancelFlag* cancel, const CancelFlag* stop)
    {
        const std::string_view bytes(data.data() + piece.start, piece.end - piece.start);
        reserve_rows(piece.rows, columns, detail::count_lines(bytes), bytes.size());
        read_rows(data, piece.start, piece.end, first_line, columns, piece.rows, cancel, stop);
    }
    std::vector<Piece> pieces_;
    CancelFlag stop_{false};
    std::vector<std::thread> threads_;
};

// Large tables are read in pieces on threads of their own, which end before the
// reading returns; a piece of a megabyte reads in a few milliseconds, more than a
// thread costs to start.
constexpr std::size_t MIN_PIECE_BYTES = 1 << 20;
constexpr unsigned MAX_PIECES = 4;

TrackData read_plain_csv(std::string& data, std::string_view where_view, bool return_full, LoadReport& report,
                         const CancelFlag* cancel, const std::vector<std::size_t>* cuts)
{
    PlainColumns columns;
    columns.where = std::string(where_view);
    const std::string& where = columns.where;
    drop_trailing_nuls(data);
    refuse_non_text(data, where);

    CsvScanner scanner(data, where);
    detail::CsvHeader headers(accepted_names());
    if (!scanner.next_row([&](std::size_t, std::string_view field) { headers.add(field); }))
        throw Error(where + ": CSV 파일이 비어 있습니다.", where);
    columns.headers = &headers;

    const auto lat_col = headers.pick(LAT_NAMES);
    const auto lon_col = headers.pick(LON_NAMES);
    const auto speed_col = headers.pick(SPEED_NAMES);
    if (!lat_col || !lon_col || !speed_col) throw Error(headers.missing_columns_message());

    columns.column_of = {lat_col, lon_col, speed_col};
    if (return_full) {
        columns.column_of[ELE] = headers.pick(ELE_NAMES);
        columns.column_of[TIME] = headers.pick(TIME_NAMES);
        columns.column_of[RTK] = headers.pick(RTK_NAMES);
    }
    // Each column feeds at most one quantity: the accepted names of two quantities never share a key.
    columns.slot_of_column = detail::slots_of_columns(columns.column_of);

    const std::size_t body = scanner.position();
    const std::vector<std::size_t> starts = detail::piece_starts(
        data, body,
        cuts ? *cuts
             : detail::even_cuts(body, data.size(), std::min(std::max(std::thread::hardware_concurrency(), 1u), MAX_PIECES),
                                 MIN_PIECE_BYTES));
    const std::size_t first_end = starts.empty() ? data.size() : starts.front();

    LaterPieces later(data, starts, columns, cancel);
    FirstRows rows;
    reserve_rows(rows, columns, detail::count_lines(data), data.size() - body);
    read_rows(data, body, first_end, scanner.line(), columns, rows, cancel, nullptr);
    later.join_to(rows, data, columns, cancel);

    report.out_of_range += rows.out_of_range;
    report.beyond_max_speed += rows.beyond_max_speed;
    TrackData track;
    track.lat = std::move(rows.lat);
    track.lon = std::move(rows.lon);
    track.spd_kmh = std::move(rows.spd_kmh);
    if (rows.ele_usable) track.ele = std::move(rows.ele);
    if (columns.column_of[TIME]) track.time_str = std::move(rows.times);
    if (rows.rtk_usable) track.rtk = std::move(rows.rtk);
    return track;
}

}  // namespace

LoadResult detail::read_plain_csv_cut(std::string bytes, std::string_view where, bool full,
                                     const std::vector<std::size_t>& cuts)
{
    LoadResult result;
    result.track = read_plain_csv(bytes, where, full, result.report, nullptr, &cuts);
    result.report.recorded_kmh = result.track.lat.size();
    return result;
}

}  // namespace gps_track_speed

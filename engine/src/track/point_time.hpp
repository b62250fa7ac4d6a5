// Times of track points as loggers write them, read to milliseconds since
// 1970-01-01 00:00 UTC. Strict hand-written field parsers: they run once per
// point on tracks of millions of points. Times written without a zone are read
// as UTC clock readings, so that the points of one file share one clock.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gps_track_speed::detail {

// A date and time in one text, blanks around it allowed:
//   ISO 8601  2024-06-15T10:30:00Z, 2024-06-15 10:30:00.250+02:00, ...+0200, ...-07, no zone;
//   slashed   2013/04/30 14:23:57 (optionally with a fraction and a zone as above).
//   with names  Sun Sep 25 06:00:22 PDT 2011, 25 Sep 2011 13:00:22 GMT, Sun, 25 Sep 2011
//               13:00:22 +0000 (English month and day names, a known zone abbreviation
//               or an offset; without a zone, UTC).
// Seconds may be left out (10:30). Anything else, or a field out of range, gives nullopt.
std::optional<std::int64_t> parse_time_ms(std::string_view text);

// parse_time_ms over the times of a track, one after another. A log's times share
// their date for hours on end: a text that begins with the same date and separator as
// the one before has only its clock and zone read. The results are parse_time_ms's.
class PointTimeReader {
public:
    std::optional<std::int64_t> read(std::string_view text);

private:
    char date_text_[11] = {};     // "YYYY-MM-DDT" of the last text read in full
    std::chrono::sys_days date_{};  // that date
    bool has_date_ = false;
};

// How a file writes numeric dates with the year last: 25/09/11 and 25.09.2011 day
// first, 09/25/2011 month first. Dates with the year first are never ambiguous.
enum class DateOrder { year_first, day_first, month_first };

// The order the file's own values show: a first field above 12 is a day, a second
// above 12 makes the first a month, and dotted dates are day first (no locale writes
// them month first). nullopt where no value tells, or the values disagree.
std::optional<DateOrder> year_last_date_order(const std::vector<std::string_view>& cells);

// parse_date and parse_time_ms for dates with the year last in the given order
// (a two-digit year as in YYMMDD); with year_first, the functions above.
std::optional<std::chrono::sys_days> parse_date(std::string_view text, DateOrder order);
std::optional<std::int64_t> parse_time_ms(std::string_view text, DateOrder order);

// Whether a date and time that parse_time_ms reads names its zone (Z, an offset or a
// zone abbreviation), so that it is a moment rather than a clock reading of unknown zone.
bool time_text_has_zone(std::string_view text);

// Whether a (stripped) text begins with "YYYY-MM-DD hh:mm:ss" or "YYYY-MM-DDThh:mm:ss":
// a full date and time as GPX files and the page's chart take it. Only the shape is
// tested, not the ranges of the fields.
bool looks_full_date_time(std::string_view s);

// A time as ISO 8601 in UTC: 2011-09-25T13:00:22Z, with milliseconds where it has them.
std::string iso_utc_text(std::int64_t ms);

// A calendar date alone: 2024-06-15, 2013/04/30, 20240615, or YYMMDD as GPS
// loggers write it (250724 is 2025-07-24; years 80..99 are 1980..1999).
std::optional<std::chrono::sys_days> parse_date(std::string_view text);

// A time of day alone, as milliseconds after midnight: 14:23:57, 14:23:57.250,
// 14:23, or HHMMSS (173418, 173418.50) as GPS loggers write it.
std::optional<std::int64_t> parse_clock_ms(std::string_view text);

// An offset from UTC: +00:00, -06:00, +0530, -07, Z. Milliseconds east of UTC.
std::optional<std::int64_t> parse_utc_offset_ms(std::string_view text);

// A number of seconds or milliseconds since 1970 (epoch time), told apart by size:
// values of 100,000,000,000 and more are milliseconds (as seconds they would lie
// past the year 5000, as milliseconds they lie after 1973).
std::optional<std::int64_t> parse_epoch_ms(std::string_view text);

}  // namespace gps_track_speed::detail

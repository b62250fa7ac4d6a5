#include "track/point_time.hpp"

#include "text/ascii.hpp"
#include "text/blank_text.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>

namespace gps_track_speed::detail {

namespace {

using namespace std::chrono;

constexpr std::int64_t MS_PER_SECOND = 1000;
constexpr std::int64_t MS_PER_MINUTE = 60 * MS_PER_SECOND;
constexpr std::int64_t MS_PER_HOUR = 60 * MS_PER_MINUTE;
constexpr std::int64_t MS_PER_DAY = 24 * MS_PER_HOUR;

// A left-to-right reader over one field; every take_* either consumes what it
// names or leaves the position unchanged and says no.
class Cursor {
public:
    explicit Cursor(std::string_view text) : s_(text) {}

    bool at_end() const { return i_ == s_.size(); }
    char peek() const { return at_end() ? '\0' : s_[i_]; }
    bool take(char c)
    {
        if (peek() != c) return false;
        ++i_;
        return true;
    }

    // Exactly n digits.
    std::optional<int> digits(std::size_t n)
    {
        if (s_.size() - i_ < n) return std::nullopt;
        int v = 0;
        for (std::size_t k = 0; k < n; ++k) {
            char c = s_[i_ + k];
            if (!is_digit(c)) return std::nullopt;
            v = v * 10 + (c - '0');
        }
        i_ += n;
        return v;
    }

    // A run of digits after a decimal point, as milliseconds (rounded down past the third).
    std::optional<int> fraction_ms()
    {
        std::size_t start = i_;
        int ms = 0;
        int scale = 100;
        while (!at_end() && is_digit(s_[i_])) {
            ms += (s_[i_] - '0') * scale;
            scale /= 10;
            ++i_;
        }
        if (i_ == start) return std::nullopt;
        return ms;
    }

    std::size_t remaining() const { return s_.size() - i_; }

    // One to `most` digits.
    std::optional<int> some_digits(std::size_t most)
    {
        int v = 0;
        std::size_t n = 0;
        while (n < most && !at_end() && is_digit(s_[i_])) {
            v = v * 10 + (s_[i_] - '0');
            ++i_;
            ++n;
        }
        if (n == 0) return std::nullopt;
        return v;
    }

private:
    std::string_view s_;
    std::size_t i_ = 0;
};

std::optional<sys_days> make_date(int y, int m, int d)
{
    const year_month_day ymd{year{y}, month{static_cast<unsigned>(m)}, day{static_cast<unsigned>(d)}};
    if (!ymd.ok()) return std::nullopt;
    return sys_days{ymd};
}

// HH:MM[:SS[.fff]] at the cursor.
std::optional<std::int64_t> colon_clock(Cursor& c)
{
    auto h = c.digits(2);
    if (!h || !c.take(':')) return std::nullopt;
    auto m = c.digits(2);
    if (!m) return std::nullopt;
    int s = 0, ms = 0;
    if (c.take(':')) {
        auto sec = c.digits(2);
        if (!sec) return std::nullopt;
        s = *sec;
        if (c.take('.') || c.take(',')) {
            auto f = c.fraction_ms();
            if (!f) return std::nullopt;
            ms = *f;
        }
    }
    // 24:00:00 ends a day in ISO 8601; 60 is a leap second.
    if (*h > 24 || *m > 59 || s > 60 || (*h == 24 && (*m != 0 || s != 0 || ms != 0))) return std::nullopt;
    return *h * MS_PER_HOUR + *m * MS_PER_MINUTE + s * MS_PER_SECOND + ms;
}

// Z, ±hh:mm, ±hhmm or ±hh at the cursor, which must then be at the end.
std::optional<std::int64_t> zone_to_end(Cursor& c)
{
    if (c.take('Z') || c.take('z')) return c.at_end() ? std::optional<std::int64_t>(0) : std::nullopt;
    int sign = 1;
    if (c.take('-')) sign = -1;
    else if (!c.take('+')) return std::nullopt;
    auto h = c.digits(2);
    if (!h) return std::nullopt;
    int m = 0;
    if (!c.at_end()) {
        c.take(':');
        auto mm = c.digits(2);
        if (!mm) return std::nullopt;
        m = *mm;
    }
    if (!c.at_end() || *h > 23 || m > 59) return std::nullopt;
    return sign * (*h * MS_PER_HOUR + m * MS_PER_MINUTE);
}

// The rest of a date-and-time text after its date and separator: blanks, the
// clock, then optionally blanks and a zone reaching to the end.
std::optional<std::int64_t> clock_and_zone_ms(Cursor& c, sys_days date)
{
    while (c.take(' ')) {
    }
    auto clock = colon_clock(c);
    if (!clock) return std::nullopt;
    std::int64_t offset = 0;
    if (!c.at_end()) {
        while (c.take(' ')) {
        }
        auto z = zone_to_end(c);
        if (!z) return std::nullopt;
        offset = *z;
    }
    return date.time_since_epoch().count() * MS_PER_DAY + *clock - offset;
}

// YYYY-MM-DD or YYYY/MM/DD (one separator throughout) at the cursor.
std::optional<sys_days> separated_date(Cursor& c)
{
    auto y = c.digits(4);
    if (!y) return std::nullopt;
    const char sep = c.peek();
    if (sep != '-' && sep != '/') return std::nullopt;
    c.take(sep);
    auto m = c.digits(2);
    if (!m || !c.take(sep)) return std::nullopt;
    auto d = c.digits(2);
    if (!d) return std::nullopt;
    return make_date(*y, *m, *d);
}

std::optional<std::int64_t> numeric_date_time_ms(std::string_view stripped);

// A date with the year last at the cursor: its three fields, the separator, and
// how many digits the year had.
struct YearLastFields {
    int first = 0, second = 0, year = 0;
    char separator = 0;
};

std::optional<YearLastFields> year_last_fields(Cursor& c)
{
    YearLastFields f;
    auto a = c.some_digits(2);
    if (!a) return std::nullopt;
    f.separator = c.peek();
    if (f.separator != '/' && f.separator != '.' && f.separator != '-') return std::nullopt;
    c.take(f.separator);
    auto b = c.some_digits(2);
    if (!b || !c.take(f.separator)) return std::nullopt;
    auto y = c.some_digits(4);
    if (!y) return std::nullopt;
    f.first = *a;
    f.second = *b;
    f.year = *y;
    return f;
}

std::optional<sys_days> year_last_date(Cursor& c, DateOrder order)
{
    const auto f = year_last_fields(c);
    if (!f || order == DateOrder::year_first) return std::nullopt;
    const int year = f->year < 100 ? (f->year >= 80 ? 1900 + f->year : 2000 + f->year) : f->year;
    return order == DateOrder::day_first ? make_date(year, f->second, f->first) : make_date(year, f->first, f->second);
}

bool equals_any_case(std::string_view a, std::string_view b) { return equals_ignoring_case(a, b); }

// 1..12 for an English month name or its three-letter form, 0 otherwise.
int month_named(std::string_view word)
{
    static constexpr std::string_view MONTHS[] = {"january", "february", "march", "april", "may", "june", "july",
                                                  "august", "september", "october", "november", "december"};
    for (int m = 0; m < 12; ++m)
        if (equals_any_case(word, MONTHS[m]) || equals_any_case(word, MONTHS[m].substr(0, 3))) return m + 1;
    return 0;
}

bool is_weekday_name(std::string_view word)
{
    static constexpr std::string_view DAYS[] = {"monday", "tuesday", "wednesday", "thursday", "friday", "saturday",
                                                "sunday"};
    for (std::string_view day : DAYS)
        if (equals_any_case(word, day) || equals_any_case(word, day.substr(0, 3))) return true;
    return false;
}

// Zone abbreviations as logging software writes them after a time: North American,
// European and East Asian ones whose meaning is not in doubt. Minutes east of UTC.
std::optional<int> zone_named(std::string_view word)
{
    struct Zone {
        std::string_view name;
        int minutes;
    };
    static constexpr Zone ZONES[] = {
        {"UTC", 0}, {"UT", 0}, {"GMT", 0}, {"Z", 0},
        {"EST", -300}, {"EDT", -240}, {"CST", -360}, {"CDT", -300}, {"MST", -420}, {"MDT", -360},
        {"PST", -480}, {"PDT", -420}, {"AKST", -540}, {"AKDT", -480}, {"HST", -600}, {"AST", -240}, {"NST", -210},
        {"WET", 0}, {"WEST", 60}, {"BST", 60}, {"CET", 60}, {"CEST", 120}, {"MET", 60}, {"MEST", 120},
        {"EET", 120}, {"EEST", 180}, {"MSK", 180},
        {"KST", 540}, {"JST", 540}, {"HKT", 480}, {"SGT", 480}, {"AWST", 480}, {"ACST", 570}, {"AEST", 600},
        {"AEDT", 660}, {"NZST", 720}, {"NZDT", 780},
    };
    for (const Zone& zone : ZONES)
        if (equals_any_case(word, zone.name)) return zone.minutes;
    return std::nullopt;
}

// A date and time written with names, in any order of its words, as C's ctime,
// Java's Date.toString and mail headers write it: "Sun Sep 25 06:00:22 PDT 2011",
// "25 Sep 2011 13:00:22 GMT", "Sun, 25 Sep 2011 13:00:22 +0000". A month name,
// a day, a four-digit year and a clock are needed; a weekday name and a zone (a
// known abbreviation or an offset) may come too; anything else is no such text.
std::optional<std::int64_t> named_date_time_ms(std::string_view text)
{
    int month = 0, day = 0, year = 0;
    std::optional<std::int64_t> clock, offset;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = std::min(text.find_first_of(" ,", at), text.size());
        const std::string_view word = text.substr(at, end - at);
        at = end + 1;
        if (word.empty()) continue;
        if (is_digit(word.front())) {
            if (word.find(':') != std::string_view::npos) {
                if (clock) return std::nullopt;
                // "6:00:22" has a one-digit hour.
                const std::string padded = word[1] == ':' ? "0" + std::string(word) : std::string(word);
                Cursor c(padded);
                clock = colon_clock(c);
                if (!clock || !c.at_end()) return std::nullopt;
            } else if (word.size() == 4 && !year) {
                Cursor c(word);
                year = c.digits(4).value_or(0);
                if (!year) return std::nullopt;
            } else if (word.size() <= 2 && !day) {
                Cursor c(word);
                day = word.size() == 2 ? c.digits(2).value_or(0) : word[0] - '0';
                if (!day) return std::nullopt;
            } else {
                return std::nullopt;
            }
        } else if (word.front() == '+' || word.front() == '-') {
            Cursor c(word);
            offset = zone_to_end(c);
            if (!offset) return std::nullopt;
        } else if (const int m = month_named(word); m && !month) {
            month = m;
        } else if (is_weekday_name(word)) {
        } else if (auto zone = zone_named(word); zone && !offset) {
            offset = std::int64_t{*zone} * MS_PER_MINUTE;
        } else {
            return std::nullopt;
        }
    }
    if (!month || !day || !year || !clock) return std::nullopt;
    const auto date = make_date(year, month, day);
    if (!date) return std::nullopt;
    return date->time_since_epoch().count() * MS_PER_DAY + *clock - offset.value_or(0);
}

}  // namespace

std::optional<std::int64_t> parse_time_ms(std::string_view text)
{
    const std::string_view stripped = strip(text);
    if (auto t = numeric_date_time_ms(stripped)) return t;
    return named_date_time_ms(stripped);
}

bool time_text_has_zone(std::string_view text)
{
    const std::string_view stripped = strip(text);
    if (!parse_time_ms(stripped)) return false;
    Cursor c(stripped);
    if (separated_date(c) && (c.take('T') || c.take('t') || c.take(' '))) {
        while (c.take(' ')) {
        }
        // What follows the clock is the zone, which parse_time_ms has accepted.
        return colon_clock(c) && !c.at_end();
    }
    // Written with names: a zone is an offset word or a known abbreviation.
    std::size_t at = 0;
    while (at < stripped.size()) {
        const std::size_t end = std::min(stripped.find_first_of(" ,", at), stripped.size());
        const std::string_view word = stripped.substr(at, end - at);
        at = end + 1;
        if (!word.empty() && (word.front() == '+' || word.front() == '-' || zone_named(word))) return true;
    }
    return false;
}

namespace {

std::optional<std::int64_t> numeric_date_time_ms(std::string_view stripped)
{
    Cursor c(stripped);
    auto date = separated_date(c);
    if (!date) return std::nullopt;
    if (!c.take('T') && !c.take('t') && !c.take(' ')) return std::nullopt;
    return clock_and_zone_ms(c, *date);
}

}  // namespace

std::optional<std::int64_t> PointTimeReader::read(std::string_view text)
{
    constexpr std::size_t DATE_TEXT = sizeof date_text_;
    const std::string_view stripped = strip(text);
    if (has_date_ && stripped.size() > DATE_TEXT && stripped.compare(0, DATE_TEXT, date_text_, DATE_TEXT) == 0) {
        Cursor c(stripped.substr(DATE_TEXT));
        if (auto t = clock_and_zone_ms(c, date_)) return t;
        return parse_time_ms(text);
    }
    // Only a numeric date with its separator is kept: its 11 characters say the date.
    Cursor c(stripped);
    const auto date = separated_date(c);
    if (date && (c.take('T') || c.take('t') || c.take(' '))) {
        stripped.copy(date_text_, DATE_TEXT);
        date_ = *date;
        has_date_ = true;
        if (auto t = clock_and_zone_ms(c, *date)) return t;
    }
    return parse_time_ms(text);
}

std::optional<sys_days> parse_date(std::string_view text)
{
    const std::string_view s = strip(text);
    Cursor c(s);
    if (s.size() == 6 || s.size() == 8) {
        // Digits only: YYMMDD or YYYYMMDD.
        const bool two_digit_year = s.size() == 6;
        auto y = c.digits(two_digit_year ? 2 : 4);
        auto m = c.digits(2);
        auto d = c.digits(2);
        if (y && m && d) {
            int full_year = two_digit_year ? (*y >= 80 ? 1900 + *y : 2000 + *y) : *y;
            return make_date(full_year, *m, *d);
        }
        if (two_digit_year) return std::nullopt;
        c = Cursor(s);
    }
    auto date = separated_date(c);
    if (!date || !c.at_end()) return std::nullopt;
    return date;
}

std::optional<std::int64_t> parse_clock_ms(std::string_view text)
{
    const std::string_view s = strip(text);
    Cursor c(s);
    if (s.size() >= 6 && is_digit(s[2])) {
        auto h = c.digits(2);
        auto m = c.digits(2);
        auto sec = c.digits(2);
        if (!h || !m || !sec) return std::nullopt;
        int ms = 0;
        if (c.take('.')) {
            auto f = c.fraction_ms();
            if (!f) return std::nullopt;
            ms = *f;
        }
        if (!c.at_end() || *h > 23 || *m > 59 || *sec > 60) return std::nullopt;
        return *h * MS_PER_HOUR + *m * MS_PER_MINUTE + *sec * MS_PER_SECOND + ms;
    }
    auto clock = colon_clock(c);
    if (!clock || !c.at_end()) return std::nullopt;
    return clock;
}

std::optional<std::int64_t> parse_utc_offset_ms(std::string_view text)
{
    Cursor c(strip(text));
    if (c.at_end()) return std::nullopt;
    return zone_to_end(c);
}

std::optional<std::int64_t> parse_epoch_ms(std::string_view text)
{
    const std::string_view s = strip(text);
    if (s.empty() || !is_digit(s.front())) return std::nullopt;
    double v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::fixed);
    if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
    constexpr double SMALLEST_MS = 1e11;
    constexpr double LARGEST_MS = 1e15;  // about the year 33658: larger is no time at all
    if (v >= LARGEST_MS) return std::nullopt;
    return static_cast<std::int64_t>(std::llround(v >= SMALLEST_MS ? v : v * 1000.0));
}

}  // namespace gps_track_speed::detail

namespace gps_track_speed::detail {

bool looks_full_date_time(std::string_view s)
{
    constexpr std::string_view shape = "dddd-dd-dd?dd:dd:dd";
    if (s.size() < shape.size()) return false;
    for (std::size_t i = 0; i < shape.size(); ++i) {
        const char c = s[i];
        switch (shape[i]) {
        case 'd': if (!is_digit(c)) return false; break;
        case '?': if (c != ' ' && c != 'T') return false; break;
        default: if (c != shape[i]) return false; break;
        }
    }
    return true;
}

std::string iso_utc_text(std::int64_t ms)
{
    const auto day = sys_days{} + days{ms >= 0 ? ms / MS_PER_DAY : -((-ms + MS_PER_DAY - 1) / MS_PER_DAY)};
    const year_month_day ymd{day};
    const std::int64_t in_day = ms - std::int64_t{day.time_since_epoch().count()} * MS_PER_DAY;
    char text[40];
    const int h = static_cast<int>(in_day / MS_PER_HOUR), m = static_cast<int>(in_day / MS_PER_MINUTE % 60),
              sec = static_cast<int>(in_day / MS_PER_SECOND % 60), frac = static_cast<int>(in_day % MS_PER_SECOND);
    const int y = static_cast<int>(ymd.year());
    const unsigned mo = static_cast<unsigned>(ymd.month()), d = static_cast<unsigned>(ymd.day());
    if (frac) std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", y, mo, d, h, m, sec, frac);
    else std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", y, mo, d, h, m, sec);
    return text;
}

}  // namespace gps_track_speed::detail

namespace gps_track_speed::detail {

std::optional<DateOrder> year_last_date_order(const std::vector<std::string_view>& cells)
{
    bool day_first = false, month_first = false;
    for (std::string_view cell : cells) {
        Cursor c(strip(cell));
        const auto f = year_last_fields(c);
        if (!f) continue;
        if (f->separator == '.' || f->first > 12) day_first = true;
        else if (f->second > 12) month_first = true;
    }
    if (day_first == month_first) return std::nullopt;
    return day_first ? DateOrder::day_first : DateOrder::month_first;
}

std::optional<sys_days> parse_date(std::string_view text, DateOrder order)
{
    if (order == DateOrder::year_first) return parse_date(text);
    Cursor c(strip(text));
    auto date = year_last_date(c, order);
    if (!date || !c.at_end()) return std::nullopt;
    return date;
}

std::optional<std::int64_t> parse_time_ms(std::string_view text, DateOrder order)
{
    if (order == DateOrder::year_first) return parse_time_ms(text);
    Cursor c(strip(text));
    auto date = year_last_date(c, order);
    if (!date || !c.take(' ')) return std::nullopt;
    return clock_and_zone_ms(c, *date);
}

}  // namespace gps_track_speed::detail

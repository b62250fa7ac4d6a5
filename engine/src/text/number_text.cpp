#include "text/number_text.hpp"

#include "text/ascii.hpp"
#include "text/blank_text.hpp"

#include "gps_track_speed.hpp"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <utility>

namespace gps_track_speed {

namespace {

using detail::equals_ignoring_case;
using detail::is_digit;

// Checks the grammar digits [. digits] [e [sign] digits], with at least one mantissa digit.
bool is_plain_decimal(std::string_view s)
{
    std::size_t i = 0, digits = 0;
    while (i < s.size() && is_digit(s[i])) { ++i; ++digits; }
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && is_digit(s[i])) { ++i; ++digits; }
    }
    if (digits == 0) return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        std::size_t exp_digits = 0;
        while (i < s.size() && is_digit(s[i])) { ++i; ++exp_digits; }
        if (exp_digits == 0) return false;
    }
    return i == s.size();
}

// The plain form loggers write, digits [. digits] with at most 2^53 as the digits'
// integer and at most 22 of them after the point: both that integer and the power
// of ten are exact doubles, so one division gives the correctly rounded value, the
// one from_chars gives, at a fraction of its cost. Anything else is left to it.
// Eight bytes as the number their eight decimal digits write, the first the most
// significant; nullopt when one of them is not a digit.
std::optional<std::uint64_t> eight_digits(const char* p)
{
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    if constexpr (std::endian::native != std::endian::little) v = __builtin_bswap64(v);
    // Every byte 0x30 to 0x39: its high half 3, and adding 6 keeps it so.
    constexpr std::uint64_t HIGH = 0xF0F0F0F0F0F0F0F0, ZEROS = 0x3030303030303030, SIXES = 0x0606060606060606;
    if ((v & HIGH) != ZEROS || ((v + SIXES) & HIGH) != ZEROS) return std::nullopt;
    v -= ZEROS;
    v = (v * 10 + (v >> 8)) & 0x00FF00FF00FF00FF;
    v = (v * 100 + (v >> 16)) & 0x0000FFFF0000FFFF;
    return (v * 10000 + (v >> 32)) & 0xFFFFFFFF;
}

std::optional<double> short_plain_decimal(std::string_view s)
{
    constexpr std::uint64_t EXACT = std::uint64_t{1} << 53;
    static constexpr std::array<double, 23> POWERS = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                      1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                                      1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    // The common form, a few digits, a point and eight or more: the decimals eight at a
    // time. At most 15 digits in all stay below 2^53.
    if (const std::size_t point = s.find('.'); point != std::string_view::npos && point > 0 && point <= 7 &&
                                               s.size() - point - 1 >= 8 && s.size() - 1 <= 15) {
        std::uint64_t digits = 0;
        for (std::size_t i = 0; i < point; ++i) {
            if (!is_digit(s[i])) return std::nullopt;
            digits = digits * 10 + static_cast<std::uint64_t>(s[i] - '0');
        }
        std::size_t i = point + 1;
        const auto first = eight_digits(s.data() + i);
        if (!first) return std::nullopt;
        digits = digits * 100000000 + *first;
        for (i += 8; i < s.size(); ++i) {
            if (!is_digit(s[i])) return std::nullopt;
            digits = digits * 10 + static_cast<std::uint64_t>(s[i] - '0');
        }
        return static_cast<double>(digits) / POWERS[s.size() - point - 1];
    }
    std::uint64_t digits = 0;
    std::size_t i = 0, count = 0, point = s.size();
    for (; i < s.size(); ++i) {
        const char c = s[i];
        if (is_digit(c)) {
            digits = digits * 10 + static_cast<std::uint64_t>(c - '0');
            if (digits > EXACT) return std::nullopt;
            ++count;
        } else if (c == '.' && point == s.size()) {
            point = i;
        } else {
            return std::nullopt;
        }
    }
    const std::size_t decimals = point == s.size() ? 0 : s.size() - point - 1;
    if (count == 0 || decimals >= POWERS.size()) return std::nullopt;
    return static_cast<double>(digits) / POWERS[decimals];
}

// For a text from_chars found out of range: does its magnitude overflow (else it underflows)?
bool overflows(std::string_view s)
{
    long long position = 0;  // decimal exponent of the first significant digit, roughly
    std::size_t i = 0;
    bool seen_significant = false;
    long long int_digits = 0, leading_frac_zeros = 0;
    for (; i < s.size() && is_digit(s[i]); ++i) {
        if (s[i] != '0') seen_significant = true;
        if (seen_significant) ++int_digits;
    }
    if (i < s.size() && s[i] == '.') {
        for (++i; i < s.size() && is_digit(s[i]); ++i) {
            if (seen_significant) continue;
            if (s[i] != '0') seen_significant = true; else ++leading_frac_zeros;
        }
    }
    position = int_digits > 0 ? int_digits : -leading_frac_zeros;
    long long exponent = 0;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        bool negative = false;
        if (s[i] == '+' || s[i] == '-') negative = s[i++] == '-';
        for (; i < s.size(); ++i) {
            if (exponent < 100000000) exponent = exponent * 10 + (s[i] - '0');
        }
        if (negative) exponent = -exponent;
    }
    return position + exponent > 0;
}

}  // namespace

std::optional<double> parse_decimal(std::string_view text)
{
    text = detail::strip(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    constexpr double inf = std::numeric_limits<double>::infinity();
    if (text.empty()) return std::nullopt;
    if (!is_digit(text.front()) && text.front() != '.') {
        if (equals_ignoring_case(text, "nan")) return std::numeric_limits<double>::quiet_NaN();
        if (equals_ignoring_case(text, "inf") || equals_ignoring_case(text, "infinity")) return negative ? -inf : inf;
        return std::nullopt;
    }
    if (const auto quick = short_plain_decimal(text)) return negative ? -*quick : *quick;
    // Starting with a digit or a dot, from_chars reads only the plain decimal form;
    // it must consume the whole text.
    double value = 0.0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (end != text.data() + text.size()) return std::nullopt;
    if (ec == std::errc::result_out_of_range) {
        if (!is_plain_decimal(text)) return std::nullopt;
        value = overflows(text) ? inf : 0.0;
    } else if (ec != std::errc{}) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

std::optional<double> parse_finite_decimal(std::string_view text)
{
    std::optional<double> v = parse_decimal(text);
    if (v && !std::isfinite(*v)) return std::nullopt;
    return v;
}

std::string strip_blanks(std::string_view text) { return std::string(detail::strip(text)); }

namespace detail {

namespace {

constexpr std::array<std::uint64_t, 10> POWERS_OF_TEN = {1,      10,      100,      1000,      10000,
                                                         100000, 1000000, 10000000, 100000000, 1000000000};

// "00" to "99", so that digits are written two at a time.
constexpr std::array<char, 200> DIGIT_PAIRS = [] {
    std::array<char, 200> pairs{};
    for (int i = 0; i < 100; ++i) {
        pairs[static_cast<std::size_t>(2 * i)] = static_cast<char>('0' + i / 10);
        pairs[static_cast<std::size_t>(2 * i + 1)] = static_cast<char>('0' + i % 10);
    }
    return pairs;
}();

// Writes the `count` lowest decimal digits of v, zero-padded, ending at end.
void write_digits_back(char* end, std::uint64_t v, int count)
{
    for (; count >= 2; count -= 2, v /= 100) {
        end -= 2;
        std::memcpy(end, &DIGIT_PAIRS[static_cast<std::size_t>(v % 100 * 2)], 2);
    }
    if (count == 1) *--end = static_cast<char>('0' + v % 10);
}

int decimal_digits(std::uint64_t v)
{
    int count = 1;
    for (; v >= 10; v /= 10) ++count;
    return count;
}

// Inline in write_fixed, which writes four numbers a point of a GPX file.
inline std::optional<std::uint64_t> units_of(double v, int decimals)
{
    // 10^18 / 10^decimals bounds |v| so that the units fit; 1e9 serves every decimals.
    if (decimals < 0 || decimals > 9 || !(std::fabs(v) < 1e9)) return std::nullopt;
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(v) & ~(std::uint64_t{1} << 63);
    const int biased = static_cast<int>(bits >> 52);
    const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
    // |v| = mantissa × 2^exponent exactly.
    const std::uint64_t mantissa = biased == 0 ? fraction : fraction | std::uint64_t{1} << 52;
    const int exponent = (biased == 0 ? 1 : biased) - 1075;
    const std::uint64_t scale = POWERS_OF_TEN[static_cast<std::size_t>(decimals)];
    __extension__ using Wide = unsigned __int128;
    const Wide scaled = static_cast<Wide>(mantissa) * scale;  // below 2^83
    const int shift = -exponent;  // at least 23, since |v| < 1e9 < 2^30
    if (shift >= 84) return 0;  // below half a unit
    const auto units = static_cast<std::uint64_t>(scaled >> shift);
    const Wide rest = scaled & ((Wide{1} << shift) - 1), half = Wide{1} << (shift - 1);
    return units + (rest > half || (rest == half && (units & 1)) ? 1 : 0);
}

}  // namespace

std::optional<std::uint64_t> fixed_units(double v, int decimals) { return units_of(v, decimals); }

namespace {

// The units' digits, with the point after the whole ones; a divisor known at compile
// time is a multiplication, where one read from a table is a division.
template <int DECIMALS>
char* write_units(char* out, std::uint64_t units)
{
    constexpr std::uint64_t scale = POWERS_OF_TEN[DECIMALS];
    const std::uint64_t whole = units / scale;
    const int whole_digits = decimal_digits(whole);
    out += whole_digits;
    write_digits_back(out, whole, whole_digits);
    if constexpr (DECIMALS > 0) {
        *out++ = '.';
        out += DECIMALS;
        write_digits_back(out, units % scale, DECIMALS);
    }
    return out;
}

template <std::size_t... D>
char* write_units(char* out, std::uint64_t units, int decimals, std::index_sequence<D...>)
{
    char* end = out;
    ((decimals == static_cast<int>(D) ? (end = write_units<static_cast<int>(D)>(out, units), true) : false) || ...);
    return end;
}

}  // namespace

char* write_fixed(char* out, double v, int decimals)
{
    const std::optional<std::uint64_t> units = units_of(v, decimals);
    if (!units) {
        auto [end, ec] = std::to_chars(out, out + FIXED_TEXT_ROOM, v, std::chars_format::fixed, decimals);
        if (ec != std::errc{}) throw Error("숫자를 텍스트로 바꿀 수 없습니다.");
        return end;
    }
    if (std::signbit(v)) *out++ = '-';
    return write_units(out, *units, decimals, std::make_index_sequence<POWERS_OF_TEN.size()>{});
}

void append_fixed(std::string& out, double v, int decimals)
{
    std::array<char, FIXED_TEXT_ROOM> buf;
    out.append(buf.data(), write_fixed(buf.data(), v, decimals));
}

void append_shortest(std::string& out, double v)
{
    std::array<char, 32> buf;  // the shortest form of any double fits in 24
    auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), v);
    if (ec != std::errc{}) throw Error("숫자를 텍스트로 바꿀 수 없습니다.");
    out.append(buf.data(), end);
}

void append_int(std::string& out, long long v)
{
    std::array<char, 24> buf;
    auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), v);
    out.append(buf.data(), end);
}

}  // namespace detail
}  // namespace gps_track_speed

// A fast CSV tokenizer over a file held whole in memory: a separator (commas unless
// told otherwise; loggers also write ";" and tabs), double-quote
// quoting (fields may hold commas, quotes and line breaks), LF, CRLF or CR line
// ends, a leading UTF-8 byte-order mark, and wholly blank lines, which are skipped.
// Quoted fields are unescaped in place, so no field is ever copied.
#pragma once

#include "gps_track_speed.hpp"

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace gps_track_speed::detail {

// The first separator, line feed or carriage return from p on, or end. Fields are
// looked at eight bytes at a time: a logger's row is some sixty bytes of short
// fields, and a byte-by-byte loop with three tests per byte was a quarter of the
// reading.
inline char* field_end(char* p, char* end, char separator)
{
    if constexpr (std::endian::native == std::endian::little) {
        constexpr std::uint64_t ONES = 0x0101010101010101u, HIGHS = 0x8080808080808080u;
        const std::uint64_t sep = ONES * static_cast<unsigned char>(separator), lf = ONES * '\n', cr = ONES * '\r';
        // A byte of x is zero where the high bit of (x - ONES) & ~x is set; a borrow can
        // mark bytes above a zero byte too, never below, so the lowest mark is exact.
        const auto zero_bytes = [](std::uint64_t x) { return (x - ONES) & ~x & HIGHS; };
        for (; end - p >= 8; p += 8) {
            std::uint64_t v;
            std::memcpy(&v, p, 8);
            if (const std::uint64_t hit = zero_bytes(v ^ sep) | zero_bytes(v ^ lf) | zero_bytes(v ^ cr))
                return p + (std::countr_zero(hit) >> 3);
        }
    }
    while (p < end && *p != separator && *p != '\n' && *p != '\r') ++p;
    return p;
}

class CsvScanner {
public:
    // `where` names the file in messages. Scanning begins at byte `start`, which
    // begins line `first_line`, and ends at byte `end` (a line's start) or the data's end.
    CsvScanner(std::string& data, std::string where, char separator = ',', std::size_t start = 0,
               std::size_t first_line = 1, std::size_t end = std::string::npos);

    // Hands each field of the next row to on_field(index, text) and returns true,
    // or returns false at the end of the data. The texts point into the data.
    template <typename OnField>
    bool next_row(OnField&& on_field);

    // The line on which the row last returned began (1-based).
    std::size_t row_line() const { return row_line_; }
    // The line and the byte at which the next row would begin.
    std::size_t line() const { return line_; }
    std::size_t position() const { return static_cast<std::size_t>(p_ - begin_); }

private:
    bool skip_blank_lines();
    std::string_view quoted_field(bool& row_ended);
    void end_of_line(bool& row_ended);

    char* begin_;
    char* p_;
    char* end_;
    char separator_;
    std::size_t line_ = 1;
    std::size_t row_line_ = 0;
    std::string where_;
};

template <typename OnField>
bool CsvScanner::next_row(OnField&& on_field)
{
    if (!skip_blank_lines()) return false;
    row_line_ = line_;
    bool row_ended = false;
    for (std::size_t index = 0; !row_ended; ++index) {
        std::string_view field;
        if (p_ < end_ && *p_ == '"') {
            field = quoted_field(row_ended);
        } else {
            char* start = p_;
            p_ = field_end(p_, end_, separator_);
            field = std::string_view(start, static_cast<std::size_t>(p_ - start));
            if (p_ < end_ && *p_ == separator_) ++p_;
            else end_of_line(row_ended);
        }
        on_field(index, field);
    }
    return true;
}

}  // namespace gps_track_speed::detail

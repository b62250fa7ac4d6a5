/*
 * Construction, blank-line skipping, line ends and quoted fields of the tokenizer, all moving the
 * one cursor p_ toward end_ and counting lines in line_, which next_row copies as the row's line.
 * Quoted fields are rewritten in place toward their own start.
 */
#include "csv/csv_scanner.hpp"

#include <algorithm>

namespace gps_track_speed::detail {

// Start and end are clamped to the data, and end_ is never below p_; the byte-order mark is
// skipped only at byte 0.
CsvScanner::CsvScanner(std::string& data, std::string where, char separator, std::size_t start,
                       std::size_t first_line, std::size_t end)
    : begin_(data.data()), p_(data.data() + std::min(start, data.size())),
      end_(data.data() + std::max(std::min(end, data.size()), std::min(start, data.size()))), separator_(separator),
      line_(first_line), where_(std::move(where))
{
    // Spreadsheet programs start their UTF-8 exports with a byte-order mark.
    if (start == 0 && data.size() >= 3 && data.compare(0, 3, "\xEF\xBB\xBF") == 0) p_ += 3;
}

// A line with content leaves p_ at its start, so its leading blanks stay in the first field.
bool CsvScanner::skip_blank_lines()
{
    for (;;) {
        char* q = p_;
        while (q < end_ && (*q == ' ' || *q == '\t')) ++q;
        if (q == end_) {
            p_ = q;
            return false;
        }
        if (*q != '\n' && *q != '\r') return true;
        p_ = q;
        bool ignored = false;
        end_of_line(ignored);
    }
}

void CsvScanner::end_of_line(bool& row_ended)
{
    // Set even at end_, so a last row without a line end still closes.
    row_ended = true;
    if (p_ == end_) return;
    if (*p_ == '\r') {
        ++p_;
        if (p_ < end_ && *p_ == '\n') ++p_;
    } else {
        ++p_;  // '\n'
    }
    ++line_;
}

std::string_view CsvScanner::quoted_field(bool& row_ended)
{
    const std::size_t opened_on = line_;
    // out never passes p_: each "" pair writes one quote, so "a""b" becomes a"b.
    char* out = p_;
    char* start = p_;
    ++p_;  // the opening quote
    for (;;) {
        if (p_ == end_)
            throw Error(where_ + ": " + std::to_string(opened_on) + "번째 줄에서 시작한 따옴표가 닫히지 않았습니다.", where_,
                        opened_on);
        char c = *p_++;
        if (c == '"') {
            if (p_ < end_ && *p_ == '"') {
                *out++ = '"';
                ++p_;
                continue;
            }
            break;
        }
        // For CRLF only the LF counts, so "a\r\nb" adds one line.
        if (c == '\n' || (c == '\r' && (p_ == end_ || *p_ != '\n'))) ++line_;
        *out++ = c;
    }
    // Text after the closing quote belongs to the same field, as spreadsheet programs read it.
    while (p_ < end_ && *p_ != separator_ && *p_ != '\n' && *p_ != '\r') *out++ = *p_++;
    if (p_ < end_ && *p_ == separator_) ++p_;
    else end_of_line(row_ended);
    return std::string_view(start, static_cast<std::size_t>(out - start));
}

}  // namespace gps_track_speed::detail

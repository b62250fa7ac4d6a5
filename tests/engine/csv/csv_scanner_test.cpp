/*
 * Tests field_end and CsvScanner. The first test puts a stop byte at every offset up to 19 behind
 * many kinds of filler bytes and checks that field_end finds it, and that it runs to the end when
 * the stop is removed. rows_of drives next_row until it returns false, collecting each row's
 * fields. With it, the second test checks whole rows across LF, CRLF and lone CR line ends,
 * semicolon separators and quoted fields.
 */
#include "csv/csv_scanner.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using gps_track_speed::detail::CsvScanner;
using gps_track_speed::detail::field_end;

// Each field is copied into its row before next_row returns, so rows own their text.
std::vector<std::vector<std::string>> rows_of(std::string data, char separator = ',')
{
    CsvScanner scanner(data, "t.csv", separator);
    std::vector<std::vector<std::string>> rows;
    for (;;) {
        std::vector<std::string> row;
        if (!scanner.next_row([&](std::size_t, std::string_view f) { row.emplace_back(f); })) break;
        rows.push_back(row);
    }
    return rows;
}

// A field ends at the first separator or line end, wherever it falls within the
// eight bytes looked at together, and neighbouring byte values (a hyphen beside the
// comma, a vertical tab beside the line feed, UTF-8 bytes above 0x7F) end nothing.
TEST(CsvScanner, FieldEndsAtTheFirstStopAtEveryPlaceInAWord)
{
    const std::string fillers[] = {"a", "-", "\x0B", "\x0C", "\xED\x95\x9C", "\x80", "\xFF", "+", "\t", " "};
    for (const char stop : {',', '\n', '\r', ';'})
        for (const auto& filler : fillers)
            for (std::size_t before = 0; before < 20; ++before)
                for (std::size_t after : {0, 1, 7, 8, 9}) {
                    // A filler may span several bytes, so it is repeated to at least `before`
                    // bytes. resize then trims to exactly `before`, which may cut a multibyte
                    // filler part way.
                    std::string text;
                    while (text.size() < before) text += filler;
                    text.resize(before, filler[0]);
                    const std::size_t at = text.size();
                    text += stop;
                    text += std::string(after, 'x');
                    // ';' is tried only as the separator; ',', '\n' and '\r' are tried with a
                    // comma separator.
                    const char separator = stop == ';' ? ';' : ',';
                    char* begin = text.data();
                    // Tails of 7, 8 and 9 bytes put the end of the data on either side of an
                    // eight-byte boundary after the stop.
                    ASSERT_EQ(field_end(begin, begin + text.size(), separator) - begin, static_cast<long>(at))
                        << "stop " << int(stop) << " after " << before << " bytes of " << int(filler[0]);
                    // Without the stop the field runs to the end.
                    std::string bare = text.substr(0, at);
                    ASSERT_EQ(field_end(bare.data(), bare.data() + bare.size(), separator) - bare.data(),
                              static_cast<long>(at));
                }
}

TEST(CsvScanner, RowsOfLongAndShortFieldsWithEveryLineEnd)
{
    struct Case {
        const char* what;
        std::string data;
        char separator;
        std::vector<std::vector<std::string>> rows;
    };
    // In the second case a lone CR ends a row, and the ';' in "m;n" is data because the separator
    // is a comma.
    const Case cases[] = {
        {"LF", "2024-05-01 10:00:00.25,34.73330000\n1,,3\n", ',', {{"2024-05-01 10:00:00.25", "34.73330000"}, {"1", "", "3"}}},
        {"CRLF and CR", "abcdefghijk,l\r\nm;n\rop", ',', {{"abcdefghijk", "l"}, {"m;n"}, {"op"}}},
        {"semicolons", "34,7333;126,4170;12,5\n", ';', {{"34,7333", "126,4170", "12,5"}}},
        {"quoted beside plain", "\"a,b\",cdefghijklmnop,\"q\"\"r\"\n", ',', {{"a,b", "cdefghijklmnop", "q\"r"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(rows_of(c.data, c.separator), c.rows);
    }
}

}  // namespace

// A table read in pieces on several threads gives exactly what one reading from
// the start gives: the same values bit for bit, the same report, and the same
// failure naming the same line, wherever the rows are cut.
#include "csv/csv_pieces.hpp"
#include "csv/plain_csv_reader.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <string>
#include <vector>

namespace {

using gps_track_speed::Error;
using gps_track_speed::LoadResult;
using gps_track_speed::detail::piece_starts;
using gps_track_speed::detail::read_plain_csv_cut;
using testing::ElementsAre;
using testing::IsEmpty;

TEST(CsvPieces, StartAfterTheNextLineFeedAndNeverInsideQuotes)
{
    const std::string data = "Lat,Lon,Speed\n1,2,3\r\n\n4,5,6\n7,8,9";
    const std::size_t body = 14;
    EXPECT_THAT(piece_starts(data, body, std::vector<std::size_t>{0, 14, 15, 20, 21, 22, 23, 29, 40}),
                ElementsAre(21, 22, 28));
    // A quoted field may hold a line break: no line feed is sure to end a row.
    EXPECT_THAT(piece_starts("Lat,Lon,Speed\n1,2,3\n\"4\",5,6\n7,8,9\n", body, std::vector<std::size_t>{15}), IsEmpty());
    // Quotes in the header alone don't matter.
    EXPECT_THAT(piece_starts("\"Lat\",Lon,Speed\n1,2,3\n4,5,6\n", 16, std::vector<std::size_t>{17}), ElementsAre(22));
}

// Every bit of two reads alike, NaN payloads included.
template <class T>
bool same_bits(const std::vector<T>& a, const std::vector<T>& b)
{
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

template <class T>
bool same_bits(const std::optional<std::vector<T>>& a, const std::optional<std::vector<T>>& b)
{
    return a.has_value() == b.has_value() && (!a || same_bits(*a, *b));
}

void expect_same(const LoadResult& pieces, const LoadResult& whole, const std::string& what)
{
    const auto& p = pieces.track;
    const auto& w = whole.track;
    EXPECT_TRUE(same_bits(p.lat, w.lat) && same_bits(p.lon, w.lon) && same_bits(p.spd_kmh, w.spd_kmh)) << what;
    EXPECT_TRUE(same_bits(p.ele, w.ele)) << what;
    EXPECT_TRUE(same_bits(p.rtk, w.rtk)) << what;
    EXPECT_EQ(p.time_str, w.time_str) << what;
    EXPECT_EQ(pieces.report.out_of_range, whole.report.out_of_range) << what;
    EXPECT_EQ(pieces.report.beyond_max_speed, whole.report.beyond_max_speed) << what;
}

struct Failure {
    std::string message;
    std::size_t line = 0, column = 0;
    bool operator==(const Failure&) const = default;
};

struct Outcome {
    std::optional<LoadResult> result;
    std::optional<Failure> failure;
};

Outcome read_cut(const std::string& csv, const std::vector<std::size_t>& cuts)
{
    Outcome o;
    try {
        o.result = read_plain_csv_cut(csv, "t.csv", true, cuts);
    } catch (const Error& e) {
        o.failure = Failure{e.what(), e.line(), e.column()};
    }
    return o;
}

struct TableCase {
    const char* name;
    const char* csv;
};

class CsvReadInPieces : public testing::TestWithParam<TableCase> {};

// One cut at every byte (every kind of boundary: before a blank line, a line of
// blanks, a CRLF, a dropped row, the last line without an end), then a cut at every
// byte at once, which makes every line a piece of its own.
TEST_P(CsvReadInPieces, ReadsAsOnePieceWhereverCut)
{
    const std::string csv = GetParam().csv;
    const Outcome whole = read_cut(csv, {});
    std::vector<std::vector<std::size_t>> cut_sets;
    for (std::size_t c = 0; c < csv.size(); ++c) cut_sets.push_back({c});
    cut_sets.emplace_back(csv.size());
    std::iota(cut_sets.back().begin(), cut_sets.back().end(), std::size_t{0});
    for (const auto& cuts : cut_sets) {
        const std::string what = "cut at " + std::to_string(cuts.front()) + (cuts.size() > 1 ? " and every byte after" : "");
        const Outcome pieces = read_cut(csv, cuts);
        ASSERT_EQ(pieces.failure.has_value(), whole.failure.has_value()) << what;
        if (whole.failure) EXPECT_EQ(*pieces.failure, *whole.failure) << what << ": " << pieces.failure->message;
        else expect_same(*pieces.result, *whole.result, what);
    }
}

INSTANTIATE_TEST_SUITE_P(Tables, CsvReadInPieces, testing::Values(
    TableCase{"EveryColumn",
              "\xEF\xBB\xBFTime,Lat,Lon,Alt,Speed(km/h),RTK\n"
              "2024-05-01 10:00:00.00,37.5,127.1,30.5,12.25,4\n"
              "2024-05-01 10:00:00.25,37.6,127.2,,13.5,5\n"
              "2024-05-01 10:00:00.50,,127.3,31,14,4\n"          // dropped: no latitude
              "2024-05-01 10:00:00.75,95,127.4,31,14,4\n"        // dropped: beyond the pole
              "2024-05-01 10:00:01.00,37.7,127.5,32,1e308,4\n"   // dropped: no vehicle is that fast
              "2024-05-01 10:00:01.25,37.8,127.6,-0,nan,4\n"
              "2024-05-01 10:00:01.50,37.9,127.7,33,15.125,4.7\n"
              "2024-05-01 10:00:01.75,38.0,127.8,34,-0"},        // short of its RTK cell, no line end
    TableCase{"CrlfBlankLinesAndShortRows",
              "Lat,Lon,Speed,Ele,Time\r\n\r\n1,2,3,4,a\r\n   \r\n\t\r\n5,6,7\r\n\r\n8,9,10,x,b\r\n11,12,13,14,c\r\n\r\n"},
    TableCase{"OptionalColumnsFailLate",
              "Lat,Lon,Speed,Elevation,Fix\n1,2,3,4,1\n1,2,3,4,1\n1,2,3,4,1\n1,2,3,high,\n1,2,3,4,1\n"},
    TableCase{"LoneCarriageReturns", "Lat,Lon,Speed\r1,2,3\r4,5,6\n7,8,9\r\r10,11,12\n"},
    TableCase{"TextInALaterRow", "Lat,Lon,Speed\n1,2,3\n\n4,5,6\n7,8,9\n10,abc,\n11,12,13\n14,15,x\n"},
    TableCase{"TooManyFieldsLate", "Lat,Lon,Speed\n1,2,3\r\n4,5,6\r\n\r\n7,8,9,10\r\n11,12,13\r\n"},
    TableCase{"QuotedFieldsHoldingLineBreaks",
              "Lat,Lon,Speed,Time\n1,2,3,\"a\nb\"\n4,5,6,\"c\"\"\nd\"\n7,8,x,e\n"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

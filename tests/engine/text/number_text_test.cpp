/*
 * Tests the text-number helpers: parse_decimal turns a decimal text into an optional double,
 * path_extension takes a path's suffix, and the detail writers append_fixed and write_fixed print
 * fixed-point digits. The results are checked against std::from_chars and std::to_chars, bit for
 * bit and byte for byte. The inputs are hand-picked edge cases plus many values from a xorshift
 * generator, and its fixed seeds make every run test the same values.
 */
#include "gps_track_speed.hpp"
#include "text/number_text.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

using gps_track_speed::parse_decimal;
using gps_track_speed::path_extension;

namespace {

TEST(DecimalNumber, AcceptsSignFractionExponentAndBlanks)
{
    // Each pair is a text and the double it must give; "1e-400" underflows to zero rather than
    // being refused. EXPECT_EQ compares with ==, under which -0.0 equals 0.0, so the "-0" case
    // checks the value but not the sign.
    const std::pair<const char*, double> cases[] = {
        {"300", 300}, {" 0.90 ", 0.9}, {"+5", 5}, {"-1", -1}, {"3e2", 300}, {"2.5E-1", 0.25},
        {".5", 0.5}, {"5.", 5}, {"\t7\n", 7}, {"1e-400", 0}, {"-0", -0.0}};
    for (auto [text, value] : cases) {
        auto v = parse_decimal(text);
        ASSERT_TRUE(v) << text;
        EXPECT_EQ(*v, value) << text;
    }
}

TEST(DecimalNumber, RefusesOtherTexts)
{
    // The whole text must be a number: a trailing unit, a hex prefix, an exponent or point without
    // digits, a doubled sign, an inner blank or a comma each fail, as do words that only begin
    // like the special names.
    for (const char* text : {"", "  ", "300km", "abc", "0x10", "1e", "e5", ".", "+-1", "1 2", "1,5", "--1", "1_000",
                             "infinite", "nan5",
                             // a point and eight or more decimals, read eight bytes at a time: a
                             // stray byte anywhere among them, just below '0' or just above '9'
                             "34.7332999/", "34.7332999:", "34./3329993", "34.:3329993", "34.73 29993",
                             "3a.73329993", "34.73329993e", "34.73329993.5", "34.7332999\x80"})
        EXPECT_FALSE(parse_decimal(text)) << text;
}

// The plain decimals loggers write take a shortcut; every value must still be the
// correctly rounded one, bit for bit, on both sides of where the shortcut stops
// (2^53 as the digits' integer, 22 decimals).
TEST(DecimalNumber, PlainDecimalsAreCorrectlyRoundedBitForBit)
{
    // std::from_chars in its general format gives the correctly rounded double. It takes a leading
    // minus but no plus or blanks, which is why the texts below only ever gain a '-'.
    const auto exact = [](const std::string& text) {
        double v = 0;
        std::from_chars(text.data(), text.data() + text.size(), v);
        return v;
    };
    // 9007199254740993 is 2^53 + 1, halfway between the doubles 2^53 and 2^53 + 2, so ties-to-even
    // must give 2^53; the 22- and 23-decimal fractions and the zero-padded integer part sit on
    // either side of the shortcut's limit, and "5e-324" is the smallest subnormal.
    std::vector<std::string> texts = {"9007199254740992",  "9007199254740993",  "9007199254740994",
                                      "0.9007199254740993", "900719925474099.3", "1.0000000000000000000001",
                                      "0.1234567890123456789012", "0.12345678901234567890123", "0000000000000000000001.5",
                                      "123456789012345678901234567890", "0.30000000000000004", "5e-324"};
    std::uint64_t rng = 88172645463325252u;
    char buffer[64];
    for (int i = 0; i < 20000; ++i) {
        rng ^= rng << 13, rng ^= rng >> 7, rng ^= rng << 17;
        // rng >> 11 keeps 53 bits, so dividing by 2^53 gives a fraction in [0, 1); rng % 9 - 2
        // picks a power of ten from -2 to 6, so when rng % 9 is 0 the value is below 0.01.
        const double v = static_cast<double>(rng >> 11) / 9007199254740992.0 * std::pow(10.0, static_cast<int>(rng % 9) - 2);
        for (int decimals : {2, 8, 15}) {
            // Values stay below 10^6, so at most 6 digits, a point and 15 decimals fit the 64-byte
            // buffer.
            const auto end = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed, decimals).ptr;
            texts.emplace_back(buffer, end);
        }
    }
    for (const auto& text : texts)
        for (const std::string& signed_text : {text, "-" + text}) {
            const auto v = parse_decimal(signed_text);
            ASSERT_TRUE(v) << signed_text;
            // Comparing bit patterns, unlike ==, makes a negative zero such as "-0.00" keep its
            // sign.
            ASSERT_EQ(std::bit_cast<std::uint64_t>(*v), std::bit_cast<std::uint64_t>(exact(signed_text))) << signed_text;
        }
}

TEST(DecimalNumber, ReadsNanAndInfAsNonFinite)
{
    // NaN never compares equal, so it is tested with isnan.
    EXPECT_TRUE(std::isnan(*parse_decimal("NaN")));
    EXPECT_EQ(*parse_decimal(" -inf"), -INFINITY);
    EXPECT_EQ(*parse_decimal("Infinity"), INFINITY);
    // Overflow yields an infinity, not a refusal, just as "1e-400" reads as zero.
    EXPECT_EQ(*parse_decimal("1e400"), INFINITY);
    EXPECT_EQ(*parse_decimal("-1e400"), -INFINITY);
}

TEST(PathExtension, FollowsTheLastDotOfTheLastComponent)
{
    // Only the last path component counts, so "/a.b/track" has none. A component whose dots all
    // lead it has no extension. The letters' case is kept, and a trailing dot yields ".".
    const std::pair<const char*, const char*> cases[] = {
        {"/data/ride.csv", ".csv"}, {"TRACK.GPX", ".GPX"}, {"track.gpx.csv", ".csv"}, {"track", ""},
        {".gpx", ""}, {"..gpx", ""}, {"/a.b/track", ""}, {"/data/.hidden.gpx", ".gpx"}, {"ride.", "."}};
    for (auto [path, ext] : cases) EXPECT_EQ(path_extension(path), ext) << path;
}

TEST(FixedText, IsCorrectlyRoundedFromTheBinaryValue)
{
    // 0.15, 2.675 and 1.005 are stored slightly below their decimal text, so they round down to
    // "0.1", "2.67" and "1.00"; 0.25 is exact, and its tie goes to the even "0.2".
    const std::tuple<double, int, const char*> cases[] = {
        {0.25, 1, "0.2"}, {0.15, 1, "0.1"}, {2.675, 2, "2.67"}, {1.005, 2, "1.00"}, {37.5, 8, "37.50000000"},
        {12.34567, 3, "12.346"}, {10, 3, "10.000"}, {12.3, 1, "12.3"}};
    for (auto [v, decimals, text] : cases) {
        std::string out;
        gps_track_speed::detail::append_fixed(out, v, decimals);
        EXPECT_EQ(out, text);
    }
}

// The writers' own digits must be the general conversion's, byte for byte: halfway
// cases (ties go to the even neighbour), carries through every digit, signed zeros,
// subnormals, and both sides of where the short way stops (1e9, 9 decimals).
TEST(FixedText, ShortWayWritesWhatTheGeneralConversionWrites)
{
    std::vector<double> values = {0.0, -0.0, 0.5, 1.5, 2.5, 0.125, 0.375, 2.675, 1.005, 0.05, 0.15, 9.5,
                                  99.995, 9.9999999999, 999999999.5, 999999999.9999999, 1e9, 1e9 + 0.5,
                                  1e-9, 5e-10, 4.9e-324, 2.2250738585072014e-308, 37.566500001, 126.97800005,
                                  1e15, 1e300, INFINITY, NAN, 0.000000005, 0.0000000050000000001};
    std::uint64_t rng = 0x9E3779B97F4A7C15u;
    for (int i = 0; i < 30000; ++i) {
        rng ^= rng << 13, rng ^= rng >> 7, rng ^= rng << 17;
        const double unit = static_cast<double>(rng >> 11) / 9007199254740992.0;
        // rng % 14 - 4 gives powers of ten from -4 to 9, straddling the 1e9 limit of the short
        // way.
        values.push_back(unit * std::pow(10.0, static_cast<int>(rng % 14) - 4));
        // Exact halves of the last decimal: k / 2^j for small j.
        values.push_back(static_cast<double>(rng % 100000) / static_cast<double>(1u << (rng >> 60)));
    }
    // The longest reference text is 1e300 with 10 decimals: a sign, 301 digits, a point and 10
    // decimals, well inside 400 bytes.
    char expected[400], got[gps_track_speed::detail::FIXED_TEXT_ROOM];
    for (double v : values)
        for (double signed_v : {v, -v})
            for (int decimals = 0; decimals <= 10; ++decimals) {
                const auto want_end = std::to_chars(expected, expected + sizeof expected, signed_v,
                                                    std::chars_format::fixed, decimals).ptr;
                // write_fixed writes from the start of got and returns the end of its text.
                const char* got_end = gps_track_speed::detail::write_fixed(got, signed_v, decimals);
                const char* got_begin = got;
                ASSERT_EQ(std::string(got_begin, got_end), std::string(expected, want_end))
                    << signed_v << " with " << decimals << " decimals";
            }
}

}  // namespace

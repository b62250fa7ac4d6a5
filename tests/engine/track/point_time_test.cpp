#include "track/point_time.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>
#include <vector>

namespace {

using namespace gps_track_speed::detail;

constexpr std::int64_t T_2024_06_15_1030Z = 1718447400000;  // 2024-06-15 10:30:00 UTC
constexpr std::int64_t HOUR_MS = 3600000;

struct TimeCase {
    std::string_view text;
    std::optional<std::int64_t> ms;
};

class PointTimeText : public testing::TestWithParam<TimeCase> {};

TEST_P(PointTimeText, ReadsToEpochMilliseconds)
{
    EXPECT_EQ(parse_time_ms(GetParam().text), GetParam().ms) << GetParam().text;
}

const TimeCase TIME_CASES[] = {
    TimeCase{"2024-06-15T10:30:00Z", T_2024_06_15_1030Z},
    TimeCase{"  2024-06-15T10:30:00z \r", T_2024_06_15_1030Z},
    TimeCase{"2024-06-15 10:30:00", T_2024_06_15_1030Z},
    TimeCase{"2024-06-15T10:30", T_2024_06_15_1030Z},
    TimeCase{"2024-06-15T10:30:00.250Z", T_2024_06_15_1030Z + 250},
    TimeCase{"2024-06-15T10:30:00.1234567Z", T_2024_06_15_1030Z + 123},
    TimeCase{"2024-06-15T12:30:00+02:00", T_2024_06_15_1030Z},
    TimeCase{"2024-06-15T12:30:00+0200", T_2024_06_15_1030Z},
    TimeCase{"2024-06-15T03:30:00-07", T_2024_06_15_1030Z},
    TimeCase{"2024-06-15T10:30:00 +00:00", T_2024_06_15_1030Z},
    TimeCase{"2024/06/15 10:30:00", T_2024_06_15_1030Z},
    TimeCase{"2024-06-14T24:00:00Z", T_2024_06_15_1030Z - 10 * HOUR_MS - 30 * 60000},
    TimeCase{"1969-12-31T23:59:59Z", -1000},
    TimeCase{"", std::nullopt},
    TimeCase{"10:30:00", std::nullopt},
    TimeCase{"2024-06-15", std::nullopt},
    TimeCase{"2024-02-30T10:30:00Z", std::nullopt},
    TimeCase{"2024-06-15T25:00:00Z", std::nullopt},
    TimeCase{"2024-06-15T10:61:00Z", std::nullopt},
    TimeCase{"2024-06/15T10:30:00Z", std::nullopt},
    TimeCase{"2024-06-15T10:30:00Q", std::nullopt},
    TimeCase{"2024-06-15T10:30:00+02:00x", std::nullopt},
    TimeCase{"2024-06-15T10:30:00.Z", std::nullopt},
    TimeCase{"2024-06-15T", std::nullopt},
};

INSTANTIATE_TEST_SUITE_P(Forms, PointTimeText, testing::ValuesIn(TIME_CASES));

TEST(PointTimeReader, ReadsATrackOfTimesAsEachAlone)
{
    // Every form after every other, so that texts follow others with the same date
    // and separator, with another, and with a failed or an unusual one.
    std::vector<std::string_view> texts;
    for (const TimeCase& c : TIME_CASES) texts.push_back(c.text);
    for (std::string_view named : {"Sun, 25 Sep 2011 13:00:22 +0000", "2024-06-15T10:30:01Z", "2024-06-15 10:30:02",
                                   "2024-06-15T10:30:02 junk", "2024-06-16T00:00:00Z"})
        texts.push_back(named);
    PointTimeReader reader;
    for (std::string_view before : texts)
        for (std::string_view text : texts) {
            reader.read(before);
            EXPECT_EQ(reader.read(text), parse_time_ms(text)) << text << " after " << before;
        }
}

TEST(PointTimeParts, DatesAlone)
{
    using std::chrono::sys_days;
    const auto day_ms = [](std::string_view text) -> std::optional<std::int64_t> {
        auto d = parse_date(text);
        if (!d) return std::nullopt;
        return std::int64_t{d->time_since_epoch().count()} * 86400000;
    };
    EXPECT_EQ(day_ms("2024-06-15"), T_2024_06_15_1030Z - 37800000);
    EXPECT_EQ(day_ms("2024/06/15"), T_2024_06_15_1030Z - 37800000);
    EXPECT_EQ(day_ms("20240615"), T_2024_06_15_1030Z - 37800000);
    EXPECT_EQ(day_ms("240615"), T_2024_06_15_1030Z - 37800000);
    EXPECT_EQ(day_ms("991231"), 946598400000);
    EXPECT_EQ(day_ms("240230"), std::nullopt);
    EXPECT_EQ(day_ms("2024-6-15"), std::nullopt);
    EXPECT_EQ(day_ms("15.06.2024"), std::nullopt);
}

TEST(PointTime, ZoneIsNamedByZOffsetOrAbbreviation)
{
    const std::pair<std::string_view, bool> cases[] = {
        {"2024-06-15T10:30:00Z", true},
        {" 2024-06-15 10:30:00.250+02:00 ", true},
        {"2024-06-15T10:30:00 -07", true},
        {"2024-06-15T10:30:00+0530", true},
        {"Sun Sep 25 06:00:22 PDT 2011", true},
        {"Sun, 25 Sep 2011 13:00:22 +0000", true},
        {"25 Sep 2011 13:00:22 GMT", true},
        {"2024-06-15T10:30:00", false},
        {"2013/04/30 14:23:57", false},
        {"Sep 25 2011 06:00:22", false},
        // Not a date and time at all.
        {"10:30:00Z", false},
        {"", false},
    };
    for (const auto& [text, zoned] : cases) EXPECT_EQ(time_text_has_zone(text), zoned) << text;
}

TEST(PointTimeParts, ClocksAloneAndOffsets)
{
    EXPECT_EQ(parse_clock_ms("14:23:57"), 14 * HOUR_MS + 23 * 60000 + 57000);
    EXPECT_EQ(parse_clock_ms(" 22:50:22"), 22 * HOUR_MS + 50 * 60000 + 22000);
    EXPECT_EQ(parse_clock_ms("12:52:47.000"), 12 * HOUR_MS + 52 * 60000 + 47000);
    EXPECT_EQ(parse_clock_ms("173418"), 17 * HOUR_MS + 34 * 60000 + 18000);
    EXPECT_EQ(parse_clock_ms("173418.50"), 17 * HOUR_MS + 34 * 60000 + 18500);
    EXPECT_EQ(parse_clock_ms("14:23"), 14 * HOUR_MS + 23 * 60000);
    EXPECT_EQ(parse_clock_ms("246000"), std::nullopt);
    EXPECT_EQ(parse_clock_ms("14:23:57Z"), std::nullopt);
    EXPECT_EQ(parse_clock_ms(""), std::nullopt);

    EXPECT_EQ(parse_utc_offset_ms("+00:00"), 0);
    EXPECT_EQ(parse_utc_offset_ms(" -06:00"), -6 * HOUR_MS);
    EXPECT_EQ(parse_utc_offset_ms("+0530"), 5 * HOUR_MS + 30 * 60000);
    EXPECT_EQ(parse_utc_offset_ms("Z"), 0);
    EXPECT_EQ(parse_utc_offset_ms("6"), std::nullopt);
    EXPECT_EQ(parse_utc_offset_ms(""), std::nullopt);
}

TEST(PointTimeParts, EpochSecondsAndMillisecondsToldApartBySize)
{
    EXPECT_EQ(parse_epoch_ms("1718447400"), T_2024_06_15_1030Z);
    EXPECT_EQ(parse_epoch_ms("1718447400.5"), T_2024_06_15_1030Z + 500);
    EXPECT_EQ(parse_epoch_ms("1718447400000"), T_2024_06_15_1030Z);
    EXPECT_EQ(parse_epoch_ms("-5"), std::nullopt);
    EXPECT_EQ(parse_epoch_ms("12abc"), std::nullopt);
    EXPECT_EQ(parse_epoch_ms("1e12"), std::nullopt);
    EXPECT_EQ(parse_epoch_ms(""), std::nullopt);
}

}  // namespace

namespace {

// Dates and times with month and day names, as ctime, Java and mail headers write them.
INSTANTIATE_TEST_SUITE_P(WithNames, PointTimeText, testing::Values(
    TimeCase{"Sat Jun 15 03:30:00 PDT 2024", T_2024_06_15_1030Z},
    TimeCase{"Sat Jun 15 10:30:00 2024", T_2024_06_15_1030Z},
    TimeCase{"15 Jun 2024 10:30:00 GMT", T_2024_06_15_1030Z},
    TimeCase{"Sat, 15 Jun 2024 12:30:00 +0200", T_2024_06_15_1030Z},
    TimeCase{"Saturday June 15 2024 19:30:00 KST", T_2024_06_15_1030Z},
    TimeCase{"15 jun 2024 12:30:00 CEST", T_2024_06_15_1030Z},
    TimeCase{"Sat Jun 15 6:30:00 EDT 2024", T_2024_06_15_1030Z},
    TimeCase{"Sat Jun 15 10:30:00.500 UTC 2024", T_2024_06_15_1030Z + 500},
    TimeCase{"Sat Jun 15 10:30:00 XYZ 2024", std::nullopt},   // an unknown zone is no time
    TimeCase{"Sat Jun 31 10:30:00 UTC 2024", std::nullopt},   // no such day
    TimeCase{"Sat Jun 15 UTC 2024", std::nullopt},            // no clock
    TimeCase{"Jun 15 10:30:00", std::nullopt},                // no year
    TimeCase{"15 2024 10:30:00", std::nullopt}));             // no month

TEST(PointTime, IsoUtcTextRoundTrips)
{
    for (std::int64_t ms : {T_2024_06_15_1030Z, T_2024_06_15_1030Z + 250, std::int64_t{-1000}, std::int64_t{0}}) {
        const std::string text = iso_utc_text(ms);
        EXPECT_EQ(parse_time_ms(text), ms) << text;
        EXPECT_EQ(text.back(), 'Z');
    }
    EXPECT_EQ(iso_utc_text(T_2024_06_15_1030Z), "2024-06-15T10:30:00Z");
    EXPECT_EQ(iso_utc_text(T_2024_06_15_1030Z + 5), "2024-06-15T10:30:00.005Z");
    EXPECT_EQ(iso_utc_text(-1000), "1969-12-31T23:59:59Z");
}

}  // namespace

namespace {

// Dates with the year last take the order the file's own values show.
TEST(PointTime, YearLastDatesTakeTheOrderTheValuesShow)
{
    using Cells = std::vector<std::string_view>;
    EXPECT_EQ(year_last_date_order(Cells{"05/09/11", "25/09/11"}), DateOrder::day_first);
    EXPECT_EQ(year_last_date_order(Cells{"09/05/2011", "09/25/2011"}), DateOrder::month_first);
    EXPECT_EQ(year_last_date_order(Cells{"05.09.2011"}), DateOrder::day_first);
    EXPECT_EQ(year_last_date_order(Cells{"05/09/2011", "06/09/2011"}), std::nullopt);
    EXPECT_EQ(year_last_date_order(Cells{"25/09/2011", "09/25/2011"}), std::nullopt);  // the values disagree
    EXPECT_EQ(year_last_date_order(Cells{"2011-09-25", ""}), std::nullopt);
    const auto sept_5 = parse_date("2011-09-05");
    EXPECT_EQ(parse_date("5/9/11", DateOrder::day_first), sept_5);
    EXPECT_EQ(parse_date("09/05/2011", DateOrder::month_first), sept_5);
    EXPECT_EQ(parse_date("31/02/2011", DateOrder::day_first), std::nullopt);
    EXPECT_EQ(parse_date("2011-09-05", DateOrder::year_first), sept_5);
    EXPECT_EQ(parse_time_ms("05.09.2011 13:00:22 +02:00", DateOrder::day_first),
              parse_time_ms("2011-09-05T11:00:22Z"));
}

}  // namespace

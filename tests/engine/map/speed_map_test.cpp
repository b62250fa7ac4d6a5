/*
 * Checks how build_map_page_data turns latitude, longitude and speed arrays plus MapOptions into
 * the page's encoded fields, and how save_speed_map writes that page or refuses it without
 * creating folders or leaving temporaries. The helpers varint_list and integers decode the base64
 * zigzag varints into plain integers, and speed_texts uses them to rebuild each point's speed text
 * the way the page would, so tests compare against ordinary numbers. FileSizeLimit caps the
 * process's writable file size for the duration of a scope, so that a page write fails part way
 * through.
 */
#include "gps_track_speed.hpp"
#include "map/map_page_data.hpp"
#include "text/number_text.hpp"
#include "test_support.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <set>
#include <limits>
#include <sys/resource.h>

using gps_track_speed::Error;
using gps_track_speed::MapOptions;
using gps_track_speed::save_speed_map;
using gps_track_speed::detail::build_map_page_data;
using testing::HasSubstr;
using testing::Not;
using testing::ThrowsMessage;

namespace {

using gts_test::files_in;

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();

// Gives n evenly spaced values; for example ramp(3, 0, 10) is 0, 10, 20, used for distinct
// positions and speeds.
std::vector<double> ramp(std::size_t n, double start, double step)
{
    std::vector<double> v;
    for (std::size_t i = 0; i < n; ++i) v.push_back(start + static_cast<double>(i) * step);
    return v;
}

// The page data's varints (base64 of zigzag integers, seven bits a byte) as the
// comma-joined integers they hold.
std::string varint_list(const std::string& base64)
{
    // The standard base64 alphabet: a character's index here is its 6-bit value.
    static const std::string digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string bytes;
    // bits gathers 6 bits per character and held counts the ones not yet emitted; e.g. "Zg": Z=25,
    // then g gives 25<<6|32 = 1632 with held 12, so the byte is 1632>>4 & 0xFF = 102 and 4 bits
    // stay held.
    unsigned bits = 0, held = 0;
    for (char c : base64) {
        // Padding ends the data; fewer than 8 bits left over are dropped.
        if (c == '=') break;
        bits = bits << 6 | static_cast<unsigned>(digits.find(c));
        if ((held += 6) >= 8) bytes += static_cast<char>(bits >> (held -= 8) & 0xFF);
    }
    std::string out;
    std::uint64_t u = 0;
    int shift = 0;
    // Each byte adds its low 7 bits above the ones before, least significant group first.
    for (char c : bytes) {
        u |= static_cast<std::uint64_t>(static_cast<unsigned char>(c) & 0x7F) << shift;
        shift += 7;
        // A set high bit means the integer continues in the next byte.
        if (static_cast<unsigned char>(c) & 0x80) continue;
        if (!out.empty()) out += ',';
        // Zigzag decoding: an even u gives u/2 and an odd u gives -(u/2)-1, so 4 becomes 2 and 3
        // becomes -2.
        out += std::to_string(u & 1 ? -static_cast<long long>(u >> 1) - 1 : static_cast<long long>(u >> 1));
        u = 0;
        shift = 0;
    }
    return out;
}

// An empty list gives an empty vector, because the loop never starts.
std::vector<long long> integers(const std::string& list)
{
    std::vector<long long> out;
    for (std::size_t at = 0; at < list.size();) {
        std::size_t comma = list.find(',', at);
        if (comma == std::string::npos) comma = list.size();
        out.push_back(std::stoll(list.substr(at, comma - at)));
        at = comma + 1;
    }
    return out;
}

// Each point's speed text with one or two decimals, joined by commas, as the page
// rebuilds them from the data: the hundredths, the tenths that round a final 5
// away from zero, and the points whose texts are given as they are.
std::string speed_texts(const gps_track_speed::detail::MapPageData& d, int decimals)
{
    // speeds holds differences of hundredths, and the other two lists hold gaps between point
    // indices.
    const auto deltas = integers(varint_list(d.speeds)), out_steps = integers(varint_list(d.speeds_rounded_out));
    const auto odd_steps = integers(d.odd_speed_points);
    const std::string& odd_text = decimals == 1 ? d.odd_speed1 : d.odd_speed2;
    std::vector<std::string> odd_texts;
    // Guarding on odd_steps keeps an empty text from yielding one empty entry; testing at <= size
    // collects a trailing empty field.
    for (std::size_t at = 0; at <= odd_text.size() && !odd_steps.empty();) {
        std::size_t comma = std::min(odd_text.find(',', at), odd_text.size());
        odd_texts.push_back(odd_text.substr(at, comma - at));
        at = comma + 1;
    }
    std::set<long long> out;
    // Running sums turn the gaps into absolute indices: steps 2, 3 mark points 2 and 5.
    for (long long at = 0; long long step : out_steps) out.insert(at += step);
    std::map<long long, std::string> odd;
    for (long long at = 0, k = 0; long long step : odd_steps) odd[at += step] = odd_texts.at(k++);
    std::string texts;
    long long h = 0;
    // h is the point's speed in hundredths, the running sum of the differences.
    for (std::size_t i = 0; i < deltas.size(); ++i) {
        h += deltas[i];
        if (i > 0) texts += ',';
        if (odd.count(static_cast<long long>(i))) {
            texts += odd[static_cast<long long>(i)];
            continue;
        }
        // For one decimal, a final hundredths digit below 5 truncates and above 5 rounds up;
        // exactly 5 rounds up only for points in out, because a final 5 need not be a tie in
        // binary.
        const long long a = std::llabs(h), last = a % 10;
        const long long units = decimals == 2 ? a : last < 5 || (last == 5 && !out.count(static_cast<long long>(i))) ? a / 10 : a / 10 + 1;
        const long long scale = decimals == 2 ? 100 : 10;
        // The sign comes from h, so -0.04 with one decimal gives a = 4, units 0 and "-0.0"; two
        // decimals pad a single digit, so 1.00 rather than 1.0.
        texts += (h < 0 ? "-" : "") + std::to_string(units / scale) + '.' +
                 (decimals == 2 && units % scale < 10 ? "0" : "") + std::to_string(units % scale);
    }
    return texts;
}

// n is the shortest of the three arrays, so each case has fewer than two points.
TEST(SpeedMapData, FewerThanTwoPointsFailWithoutCreatingAnything)
{
    struct Case { std::vector<double> lat, lon, spd; };
    const Case cases[] = {
        {{}, {}, {}},
        {{37.5}, {127.0}, {10.0}},
        {{37.5, 37.6}, {127.0}, {10.0, 20.0}},        // n is the shortest sequence
        {{37.5, 37.6}, {127.0, 127.1}, {10.0}},
    };
    gts_test::TempDir dir;
    for (const auto& c : cases) {
        const auto out = dir / "new/folder/map.html";
        EXPECT_THAT([&] { save_speed_map(c.lat, c.lon, c.spd, out); },
                    ThrowsMessage<Error>(testing::StrEq("포인트가 너무 적습니다(최소 2개 필요).")));
        // The folder "new" must not exist: the check fails before anything is created.
        EXPECT_FALSE(std::filesystem::exists(dir / "new"));
    }
}

TEST(SpeedMapData, SpeedTextsAreCorrectlyRoundedFromTheBinaryValue)
{
    // 2.675 and 0.15 are stored just below their decimal halves, so they round down at the last
    // place, while the exact 0.25 gives 0.2.
    const std::vector<double> spd = {0.25, 0.15, 2.675, 1.005, -0.04, 12.3456, 300.0};
    const auto d = build_map_page_data(ramp(7, 37.5, 1e-4), ramp(7, 127.0, 1e-4), spd, {});
    EXPECT_EQ(speed_texts(d, 1), "0.2,0.1,2.7,1.0,-0.0,12.3,300.0");
    EXPECT_EQ(speed_texts(d, 2), "0.25,0.15,2.67,1.00,-0.04,12.35,300.00");
}

// Every speed's texts come back as the general conversion writes them, whichever way
// the data carries them: signed zeros and tiny negatives, final fives, speeds on both
// sides of 10^9 and 10^13 km/h, and many ordinary ones.
TEST(SpeedMapData, SpeedTextsComeBackForEveryKindOfSpeed)
{
    std::vector<double> spd = {-0.0, -0.001, -0.004, -0.05, -0.15, 0.05, 0.95, 0.949999, 9.995, 99.95, 2.5e-5,
                               999999999.994, 999999999.995, 1e9, 1e9 + 0.25, 123456789012.345, 9.99e12, 1.5e13};
    // A fixed seed makes every run check the same speeds.
    std::uint64_t rng = 0x2545F4914F6CDD1Du;
    for (int i = 0; i < 3000; ++i) {
        // One xorshift step with shifts 13, 7 and 17.
        rng ^= rng << 13, rng ^= rng >> 7, rng ^= rng << 17;
        // rng >> 11 keeps 53 bits, and dividing them by 2^53 gives a value in [0, 1).
        const double unit = static_cast<double>(rng >> 11) / 9007199254740992.0;
        // The low bit picks the sign and rng % 6 - 2 picks a power from 10^-2 to 10^3.
        spd.push_back((rng & 1 ? -1.0 : 1.0) * unit * std::pow(10.0, static_cast<int>(rng % 6) - 2));
        // Three decimals plus 0.005 lands each value on or near a final five in the hundredths.
        spd.push_back(static_cast<double>(rng % 100000) / 1000.0 + 0.005);  // near a final five
    }
    const auto d = build_map_page_data(ramp(spd.size(), 37.5, 1e-6), ramp(spd.size(), 127.0, 1e-6), spd, {});
    for (int decimals : {1, 2}) {
        std::string expected;
        for (std::size_t i = 0; i < spd.size(); ++i) {
            if (i > 0) expected += ',';
            // The expected text comes from append_fixed, so the compact encoding must agree with
            // the general conversion for every value.
            gps_track_speed::detail::append_fixed(expected, spd[i], decimals);
        }
        EXPECT_EQ(speed_texts(d, decimals), expected) << decimals << " decimals";
    }
}

TEST(SpeedMapData, SpeedsThatAreNotNumbersAreSpeltOutNotWrittenAsNumbers)
{
    // Stretch means here are NaN, NaN and -inf ((nan+inf)/2, (inf-inf)/2, (-inf+5)/2), and all
    // take index 0, the same as NaN and -inf points.
    const auto d = build_map_page_data(ramp(4, 37.5, 1e-4), ramp(4, 127.0, 1e-4), {NaN, Inf, -Inf, 5.0}, {});
    EXPECT_EQ(speed_texts(d, 1), "nan,inf,-inf,5.0");
    EXPECT_EQ(speed_texts(d, 2), "nan,inf,-inf,5.00");
    // NaN counts as standstill, +inf as the top of the scale.
    ASSERT_EQ(d.palette.size(), 3u);
    EXPECT_EQ(d.palette[0], "#0000FF");
    EXPECT_EQ(d.palette[1], "#000000");
    // palette lists each colour once and the colour lists index into it, so four points need three
    // entries.
    EXPECT_EQ(varint_list(d.line_colours), "0,0,0");
    EXPECT_EQ(varint_list(d.point_colours), "0,1,0,2");
}

TEST(SpeedMapData, StretchesTakeTheColourOfTheirMeanSpeed)
{
    const auto d = build_map_page_data(ramp(5, 37.5, 1e-4), ramp(5, 127.0, 1e-4), {100, 200, 0, 18, 300}, {});
    // Means 150, 100, 9, 159; the points 100, 200, 0, 18, 300.
    std::vector<std::string> line, point;
    // Each decoded index is mapped through the palette to its colour text.
    for (auto [encoded, out] : {std::pair{&d.line_colours, &line}, std::pair{&d.point_colours, &point}}) {
        const std::string text = varint_list(*encoded);
        std::string_view rest = text;
        while (!rest.empty()) {
            auto comma = rest.find(',');
            out->push_back(d.palette.at(std::stoul(std::string(rest.substr(0, comma)))));
            rest = comma == std::string_view::npos ? "" : rest.substr(comma + 1);
        }
    }
    using gps_track_speed::speed_to_hex;
    // The mean of 9 is given as a literal colour, while the others are checked through
    // speed_to_hex.
    EXPECT_THAT(line, testing::ElementsAre(speed_to_hex(150), speed_to_hex(100), "#0800F6", speed_to_hex(159)));
    EXPECT_THAT(point, testing::ElementsAre(speed_to_hex(100), speed_to_hex(200), "#0000FF", speed_to_hex(18),
                                            "#000000"));
}

TEST(SpeedMapData, PositionsAreDifferencesOfTenMillionthsOfADegree)
{
    // The third longitude, -0.00000004, rounds to 0 units, so the step to 2.0 is exactly 20000000.
    const auto d = build_map_page_data({37.5665432, 37.5665442, 37.5665430, 1.0}, {126.978, 126.9779995, -0.00000004, 2.0},
                                       {1, 2, 3, 4}, {});
    // The first point is written whole and later points as latitude and longitude differences:
    // 37.5665442 - 37.5665432 gives 10 and 126.9779995 - 126.978 gives -5.
    EXPECT_EQ(varint_list(d.positions), "375665432,1269780000,10,-5,-12,-1269779995,-365665430,20000000");
    EXPECT_EQ(d.gaps, "");
    EXPECT_EQ(d.count, 4u);
}

TEST(SpeedMapData, PointsWithoutAUsablePositionAreLeftOffAndOutOfTheCentre)
{
    // lon is longer than lat: the extra longitude is no point, also not in the centre.
    const auto d = build_map_page_data({10.0, NaN, 20.0, 30.0, 1e7}, {100.0, 110.0, Inf, 120.0, 5.0, 170.0},
                                       {1, 2, 3, 4, 5, 6}, {});
    EXPECT_EQ(d.count, 5u);
    EXPECT_EQ(d.gaps, "1,2,4");
    // Only points 0 and 3 are written: (10, 100) whole, then steps of 20 and 20 degrees. The
    // centre is their mean, (20, 110).
    EXPECT_EQ(varint_list(d.positions), "100000000,1000000000,200000000,200000000");
    EXPECT_EQ(d.centre_lat, "20.0000000");
    EXPECT_EQ(d.centre_lon, "110.0000000");
}

TEST(SpeedMapData, CentreIsTheMeanOfTheFirstNPoints)
{
    // Only the first three longitudes count: (127 + 127.3 + 127.5) / 3 = 127.2666667, with 150
    // ignored.
    const auto d = build_map_page_data({37.0, 37.1, 37.2}, {127.0, 127.3, 127.5, 150.0}, {1, 2, 3, 4}, {});
    EXPECT_EQ(d.centre_lat, "37.1000000");
    EXPECT_EQ(d.centre_lon, "127.2666667");
}

TEST(SpeedMapData, StepsWeightAndLegendNumbersAreTruncatedTowardZero)
{
    struct Case {
        MapOptions opt;
        std::size_t point_step, label_step;
        int weight;
        const char* legend_vmax;
        const char* legend_label_step;
    };
    // The rows show what is read off: 2.7 becomes step 2, 5.9 becomes weight 5, NaN weight falls
    // back to 5, non-positive steps become 1, a negative weight becomes 0, an infinite weight
    // becomes 1000, and large steps come out as 10, the length of this ten-point track.
    const Case cases[] = {
        {{}, 1, 5, 5, "300", "5"},
        {{.vmax = 250.9, .weight = 5.9, .point_step = 2.7, .label_step = 2.5}, 2, 2, 5, "250", "2"},
        {{.vmax = 0.0, .weight = 0.5, .point_step = 0, .label_step = 0}, 1, 1, 0, "0", "1"},
        {{.vmax = -0.5, .weight = -3, .point_step = -2, .label_step = -7.5}, 1, 1, 0, "0", "1"},
        {{.vmax = NaN, .weight = NaN, .point_step = NaN, .label_step = NaN}, 1, 1, 5, "300", "1"},
        {{.vmax = Inf, .weight = Inf, .point_step = 1e300, .label_step = Inf}, 10, 10, 1000, "300",
         "1000000000000000"},
        {{.label_step = 40}, 1, 10, 5, "300", "40"},   // the legend shows the step as given
    };
    for (const auto& c : cases) {
        const auto d = build_map_page_data(ramp(10, 37.5, 1e-4), ramp(10, 127.0, 1e-4), ramp(10, 0, 10), c.opt);
        EXPECT_EQ(d.point_step, c.point_step);
        EXPECT_EQ(d.label_step, c.label_step);
        EXPECT_EQ(d.weight, c.weight);
        EXPECT_EQ(d.legend_vmax, c.legend_vmax);
        EXPECT_EQ(d.legend_label_step, c.legend_label_step);
    }
}

TEST(SpeedMapData, LegendBarPutsRedWhereTheScaleDoes)
{
    struct Case {
        MapOptions opt;
        const char* gradient;
        const char* cut_kmh;   // the tick's speed; empty: no tick
        const char* cut_percent;
    };
    // The red stop sits at the threshold and the tick reads vmax times it: 250 × 0.85 = 212.5 and
    // 45 / 3 = 15, with the percent cut to six significant digits.
    const Case cases[] = {
        {{}, "linear-gradient(to right, #0000FF, #FF0000 90%, #000000)", "270", "90"},
        {{.vmax = 250, .threshold = 0.85}, "linear-gradient(to right, #0000FF, #FF0000 85%, #000000)", "212.5", "85"},
        {{.vmax = 45, .threshold = 1.0 / 3.0}, "linear-gradient(to right, #0000FF, #FF0000 33.3333%, #000000)", "15",
         "33.3333"},
        // Red at the bar's end: the right end's number names it.
        {{.threshold = 1}, "linear-gradient(to right, #0000FF, #FF0000)", "", ""},
        {{.threshold = 0}, "linear-gradient(to right, #0000FF, #FF0000)", "", ""},
        {{.threshold = NaN}, "linear-gradient(to right, #0000FF, #FF0000)", "", ""},
        // A cut beyond vmax: the bar ends in the purple vmax gets, with no red on it.
        {{.threshold = 1.1}, "linear-gradient(to right, #0000FF, #E80017)", "", ""},
        // The colours fall back to vmax 300 (the legend's right end reads 0).
        {{.vmax = 0}, "linear-gradient(to right, #0000FF, #FF0000 90%, #000000)", "270", "90"},
    };
    for (const auto& c : cases) {
        // The speeds 0, 10 and 20 have no effect on the legend; only the options change it.
        const auto d = build_map_page_data(ramp(3, 37.5, 1e-4), ramp(3, 127.0, 1e-4), ramp(3, 0, 10), c.opt);
        EXPECT_EQ(d.legend_gradient, c.gradient);
        EXPECT_EQ(d.legend_cut_kmh, c.cut_kmh);
        EXPECT_EQ(d.legend_cut_percent, c.cut_percent);
    }
}

TEST(SpeedMapData, TileSources)
{
    auto tiles = [](std::string text) {
        return build_map_page_data({1, 2}, {1, 2}, {1, 2}, {.tiles = std::move(text)}).tiles;
    };
    // Named sources are matched regardless of case, since "openstreetmap" also finds the
    // attribution.
    EXPECT_EQ(tiles("OpenStreetMap").url, "https://tile.openstreetmap.org/{z}/{x}/{y}.png");
    EXPECT_THAT(tiles("openstreetmap").attribution, HasSubstr("OpenStreetMap</a> contributors"));
    EXPECT_EQ(tiles("https://t.example/{z}/{x}/{y}.png").url, "https://t.example/{z}/{x}/{y}.png");

    // The {s} and {r} placeholders pass through unchanged with the others.
    EXPECT_EQ(tiles("https://{s}.t.example/{z}/{x}/{y}{r}.png").url, "https://{s}.t.example/{z}/{x}/{y}{r}.png");

    // Leaflet fills {z} {x} {y} {s} {r} only; with any other brace it throws and the
    // page would show nothing, so such a template is refused before anything is written.
    const std::string refused[] = {
        "Stamen Toner",
        "https://t.example/{z}/{x}/{y}/{foo}.png",
        "https://t.example/{z}/{x}/{-y}.png",
        "https://t.example/{z}/{x}/{ y }.png",
        "https://t.example/{z}/{x}/{y}.png?k={}",
        "https://t.example/{z}/{x}/{y}.png{",
        "https://t.example/{z}/{x}/{y}}.png",
        "https://t.example/{z}/{x}.png",
    };
    gts_test::TempDir dir;
    for (const auto& text : refused) {
        // Each refused template throws before the folder "sub" is created.
        EXPECT_THAT([&] { save_speed_map({1, 2}, {1, 2}, {1, 2}, dir / "sub/m.html", {.tiles = text}); },
                    ThrowsMessage<Error>(testing::StrEq("알 수 없는 배경 지도입니다: " + text)));
        EXPECT_FALSE(std::filesystem::exists(dir / "sub")) << text;
    }
}

TEST(SpeedMapData, TrackAcrossTheMeridianIsCentredOnItAndStaysOnePiece)
{
    struct Case {
        std::vector<double> lon;
        const char* centre_lon;
        const char* positions;   // longitude differences only matter here; latitude is 0
    };
    // Positions are (latitude, longitude) difference pairs; latitude is 0, so every second number
    // is a longitude.
    const Case cases[] = {
        // Fiji: +179.9 and -179.9 are 0.2° apart; the mean of the unwrapped longitudes
        // 179.9, 180.1, 180.2 is 180.0667, which is -179.9333 on the map.
        {{179.9, -179.9, -179.8}, "-179.9333333", "0,-1801000000,0,2000000,0,1000000"},
        // Westward across: 179.5 is reached from -179.5 the short way.
        {{-179.5, 179.5, 179.0}, "179.6666667", "0,1805000000,0,-10000000,0,-5000000"},
        // A step of more than half a turn goes the short way round: 10 to 185 (-175).
        {{10.0, -175.0}, "97.5000000", "0,100000000,0,1750000000"},
    };
    // The unwrapped longitudes are shifted by whole turns so that their mean lies within ±180:
    // -179.5, 179.5, 179.0 become 180.5, 179.5, 179.0 with mean 179.6667, and the first position
    // reads 1805000000.
    for (const auto& c : cases) {
        const std::vector<double> lat(c.lon.size(), 0.0);
        const auto d = build_map_page_data(lat, c.lon, std::vector<double>(c.lon.size(), 10.0), {});
        EXPECT_EQ(d.centre_lon, c.centre_lon);
        EXPECT_EQ(varint_list(d.positions), c.positions);
    }
}

TEST(SpeedMapData, TrackThatDoesNotCrossTheMeridianKeepsTheArithmeticMean)
{
    // Steps of exactly half a turn, and longitudes beyond 180 written as such, are no crossing.
    const auto half = build_map_page_data({0, 0}, {-90.0, 90.0}, {1, 1}, {});
    EXPECT_EQ(half.centre_lon, "0.0000000");
    // Steps of 2 and 2.5 degrees stay under half a turn, so 179, 181, 183.5 keep their mean
    // 181.1666667 without wrapping.
    const auto beyond = build_map_page_data({0, 0, 0}, {179.0, 181.0, 183.5}, {1, 1, 1}, {});
    EXPECT_EQ(beyond.centre_lon, "181.1666667");
    EXPECT_EQ(varint_list(beyond.positions), "0,1790000000,0,20000000,0,25000000");
}

TEST(SpeedMapData, OpensFittedOnlyWhenAsked)
{
    EXPECT_FALSE(build_map_page_data({1, 2}, {1, 2}, {1, 2}, {}).fit);
    EXPECT_TRUE(build_map_page_data({1, 2}, {1, 2}, {1, 2}, {.fit_track = true}).fit);
}

TEST(SpeedMapData, OpeningUnitIsOneThePageKnows)
{
    for (const char* unit : {"km/h", "mph", "kn", "m/s", "pace"})
        EXPECT_EQ(build_map_page_data({1, 2}, {1, 2}, {1, 2}, {.unit = unit}).unit, unit);
    EXPECT_EQ(build_map_page_data({1, 2}, {1, 2}, {1, 2}, {}).unit, "km/h");
    gts_test::TempDir dir;
    // Units are matched exactly and with case, so "KM/H" and the empty text are refused.
    for (const char* unit : {"kmh", "KM/H", "knots", ""}) {
        EXPECT_THAT([&] { save_speed_map({1, 2}, {1, 2}, {1, 2}, dir / "sub/m.html", {.unit = unit}); },
                    ThrowsMessage<Error>(testing::StrEq(
                        std::string("알 수 없는 속도 단위입니다(km/h, mph, kn, m/s, pace 중 하나): ") + unit)));
        EXPECT_FALSE(std::filesystem::exists(dir / "sub")) << unit;
    }
}

TEST(SpeedMapData, TimesNameTheirZoneOrNot)
{
    struct Case {
        gps_track_speed::TextColumn times;
        std::optional<bool> zoned;
    };
    const Case cases[] = {
        {{"2024-06-15T10:30:00Z", "2024-06-15T10:30:01Z"}, true},
        {{"2024-06-15 12:30:00+02:00", "2024-06-15 12:30:01+02:00"}, true},
        {{"2024-06-15T10:30:00", "2024-06-15T10:30:01"}, false},
        // The first time that reads as one tells.
        {{"", "2024-06-15T10:30:01Z"}, true},
        {{"no time", "never"}, std::nullopt},
    };
    for (const auto& c : cases) {
        const MapOptions opt{.time_str = &c.times};
        // times_zoned is empty when no time reads, or when no time column is given.
        EXPECT_EQ(build_map_page_data({1, 2}, {1, 2}, {1, 2}, opt).times_zoned, c.zoned) << c.times[1];
    }
    EXPECT_EQ(build_map_page_data({1, 2}, {1, 2}, {1, 2}, {}).times_zoned, std::nullopt);
}

TEST(SpeedMapData, ZoomStaysWithinTheTileLayersLevels)
{
    // The opening zoom is clamped to 0..19, so -2 gives 0 and 25 gives 19.
    auto zoom = [](int z) { return build_map_page_data({1, 2}, {1, 2}, {1, 2}, {.zoom_start = z}).zoom; };
    EXPECT_EQ(zoom(18), 18);
    EXPECT_EQ(zoom(3), 3);
    EXPECT_EQ(zoom(-2), 0);
    EXPECT_EQ(zoom(25), 19);
}

TEST(ScriptString, EscapesWhatCouldEndTheScriptOrTheString)
{
    struct Case { std::string_view in, out; };
    const Case cases[] = {
        {"plain {z}/{x}", R"("plain {z}/{x}")"},
        {R"(say "hi" \ there)", R"("say \"hi\" \\ there")"},
        {"</script><!--", R"("\u003c/script\u003e\u003c!--")"},
        {"a&b", R"("a\u0026b")"},
        {"line\nbreak\ttab\x01", R"("line\u000abreak\u0009tab\u0001")"},
        {"sep\u2028par\u2029", R"("sep\u2028par\u2029")"},
        {"한글 km/h", "\"한글 km/h\""},
    };
    for (const auto& c : cases) {
        std::string out;
        gps_track_speed::detail::append_script_string(out, c.in);
        EXPECT_EQ(out, c.out) << c.in;
    }
}

TEST(Base64, EncodesRfc4648Vectors)
{
    // The last case adds high bytes and a NUL, so encoding must treat the input as raw bytes of
    // the given length.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {std::string_view("\xff\xfe\x00", 3), "//4A"}};
    for (auto [in, out] : cases) {
        std::string text;
        gps_track_speed::detail::append_base64(text, in);
        EXPECT_EQ(text, out);
    }
}

TEST(SpeedMapPage, IsOneStandaloneUtf8PageWithTheTrackAndLegend)
{
    gts_test::TempDir dir;
    const auto out = dir / "made/on/demand/map.html";
    // The nested folders are made on demand; vmax 250.9 and label_step 7.9 are shown as 250 and 7
    // in the legend.
    save_speed_map({37.5, 37.5001, 37.5002}, {127.0, 127.0001, 127.0002}, {10.0, 20.0, 30.0}, out,
                   {.vmax = 250.9, .label_step = 7.9});
    const std::string page = gts_test::read_file(out);
    EXPECT_THAT(page, HasSubstr("<meta charset=\"utf-8\">"));
    EXPECT_THAT(page, HasSubstr("Leaflet 1.9.4"));
    EXPECT_THAT(page, HasSubstr("window.L_DISABLE_3D = true;"));
    // Pure ASCII: other characters as HTML references (and \u escapes in scripts).
    EXPECT_TRUE(std::all_of(page.begin(), page.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }));
    EXPECT_THAT(page, HasSubstr("KESTRAVO  Track &#xBD84;&#xC11D;&#xAE30;"));
    EXPECT_THAT(page, HasSubstr("<span>0</span><span>250</span>"));
    EXPECT_THAT(page, HasSubstr("&#xC810; &#xC606; &#xC22B;&#xC790; &#xD45C;&#xC2DC; (label_step=7)"));
    EXPECT_THAT(page, HasSubstr("\"speeds\":\"0A/QD9AP\""));  // 10, 20 and 30 km/h in hundredths
    EXPECT_THAT(page, HasSubstr("url(data:image/png;base64,"));
    EXPECT_THAT(page, Not(HasSubstr("url(images/")));       // nothing is looked for beside the page
    EXPECT_THAT(page, Not(HasSubstr("sourceMappingURL")));
    EXPECT_THAT(page, Not(HasSubstr("{{")));
    // A single file in the folder means no temporary file was left behind.
    EXPECT_EQ(files_in(out.parent_path()), 1u);
}

TEST(SpeedMapPage, HostileTileTextCannotEndTheDataScript)
{
    gts_test::TempDir dir;
    const auto out = dir / "map.html";
    // The tile text closes the script tag inside the JSON data, which the escaping must
    // neutralise.
    save_speed_map({1, 2}, {1, 2}, {1, 2}, out, {.tiles = "https://x/{z}/{x}/{y}?</script><script>alert(1)//"});
    const std::string page = gts_test::read_file(out);
    const auto data = page.find("<script type=\"application/json\" id=\"track-data\">");
    ASSERT_NE(data, std::string::npos);
    // The first closing tag after the data's start ends the data block, so the escaped text has to
    // lie before it.
    const auto end = page.find("</script>", data);
    EXPECT_THAT(page.substr(data, end - data), HasSubstr(R"(?\u003c/script\u003e\u003cscript\u003ealert(1)//")"));
    EXPECT_THAT(page, Not(HasSubstr("<script>alert(1)")));
}

TEST(SpeedMapPage, ReplacesAnExistingPage)
{
    gts_test::TempDir dir;
    const auto out = dir.write("map.html", "old page");
    save_speed_map({1, 2}, {1, 2}, {1, 2}, out);
    EXPECT_THAT(gts_test::read_file(out), HasSubstr("<!DOCTYPE html>"));
    EXPECT_EQ(files_in(dir.path()), 1u);
}

// Caps the size of files this process may write, so that writing the page fails
// part way (EFBIG) the way a full disk would.
class FileSizeLimit {
public:
    // SIGXFSZ is ignored before the limit is lowered, so a write past the cap fails with an error
    // instead of killing the test process.
    explicit FileSizeLimit(rlim_t bytes)
    {
        old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &old_);
        rlimit capped = old_;
        // Only the soft limit is lowered; the hard limit is kept, so the destructor can raise the
        // soft limit back.
        capped.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &capped);
    }
    ~FileSizeLimit()
    {
        // Restores in the reverse order of the constructor: the limit first, then the old signal
        // handler.
        setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, old_handler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit old_{};
    void (*old_handler_)(int) = nullptr;
};

TEST(SpeedMapPage, FailedWriteLeavesTheOldPageAndNoTemporaryFile)
{
    gts_test::TempDir dir;
    const auto out = dir.write("map.html", "old page");
    {
        // The limit lives in this inner scope so it is lifted before the old page is read back.
        FileSizeLimit limit(64 * 1024);  // the page with Leaflet inlined is far larger
        EXPECT_THAT([&] { save_speed_map({1, 2}, {1, 2}, {1, 2}, out); },
                    ThrowsMessage<Error>(HasSubstr("출력 파일을 쓸 수 없습니다: " + out.string())));
    }
    EXPECT_EQ(gts_test::read_file(out), "old page");
    // After the failure the folder holds only the old page: the partial output was removed.
    EXPECT_EQ(files_in(dir.path()), 1u);
}

TEST(SpeedMapPage, FolderThatCannotBeCreatedFailsWithItsPath)
{
    gts_test::TempDir dir;
    // A file named "taken" sits where the page's folder would have to be created.
    const auto blocker = dir.write("taken", "a file where a folder should be");
    EXPECT_THAT([&] { save_speed_map({1, 2}, {1, 2}, {1, 2}, blocker / "sub/map.html"); },
                ThrowsMessage<Error>(HasSubstr("출력 폴더를 만들 수 없습니다: ")));
}

}  // namespace

#include "map/map_page_data.hpp"

#include "map/track_centre.hpp"

#include "io/cancel_check.hpp"

#include "text/ascii.hpp"
#include "text/number_text.hpp"
#include "track/point_count.hpp"
#include "track/point_time.hpp"
#include "track/speed_colour.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>

namespace gps_track_speed::detail {

namespace {

// Positions travel as integers of 1e-7 degree (about 1 cm), which JavaScript
// numbers hold exactly.
constexpr double UNITS_PER_DEGREE = 1e7;
constexpr std::int64_t UNITS_PER_TURN = 3'600'000'000;

// max(1, trunc(step)); a step that isn't a number counts as 1, and an endless one
// stops at 1e15, far beyond any track, so that the legend shows a number.
double whole_step(double step)
{
    return std::isnan(step) ? 1.0 : std::clamp(std::trunc(step), 1.0, 1e15);
}

// The step the loops take: any step beyond the track draws only point 0.
std::size_t loop_step(double step, std::size_t n)
{
    double t = whole_step(step);
    return t >= static_cast<double>(n) ? n : static_cast<std::size_t>(t);
}

int derived_weight(double weight)
{
    if (std::isnan(weight)) return 5;
    return static_cast<int>(std::clamp(std::trunc(weight), 0.0, 1000.0));
}

// Whether every {...} in a tile URL template is one Leaflet fills in: {z}, {x},
// {y}, {s} (subdomain) or {r} (retina suffix). Leaflet throws on any other name,
// and then the page shows nothing; a lone brace is refused as a likely typo.
bool only_known_placeholders(const std::string& url)
{
    for (std::size_t at = 0; at < url.size(); ++at) {
        if (url[at] == '}') return false;
        if (url[at] != '{') continue;
        if (at + 2 >= url.size() || url[at + 2] != '}') return false;
        if (std::string_view("zxysr").find(url[at + 1]) == std::string_view::npos) return false;
        at += 2;
    }
    return true;
}

// "OpenStreetMap" is the standard OSM layer; a URL template with {z}, {x} and {y}
// names another tile server (whose attribution the user's page then lacks).
TileSource tile_source(const std::string& tiles)
{
    if (equals_ignoring_case(tiles, "OpenStreetMap"))
        return {"https://tile.openstreetmap.org/{z}/{x}/{y}.png",
                "&copy; <a href=\"https://www.openstreetmap.org/copyright\">OpenStreetMap</a> contributors", 19};
    bool is_template = tiles.find("{z}") != std::string::npos && tiles.find("{x}") != std::string::npos &&
                       tiles.find("{y}") != std::string::npos && only_known_placeholders(tiles);
    if (!is_template) throw Error("알 수 없는 배경 지도입니다: " + tiles);
    return {tiles, "", 19};
}

// The units the page can show speeds in; the page data itself stays in km/h.
std::string page_unit(const std::string& unit)
{
    for (std::string_view known : {"km/h", "mph", "kn", "m/s", "pace"})
        if (unit == known) return unit;
    throw Error("알 수 없는 속도 단위입니다(km/h, mph, kn, m/s, pace 중 하나): " + unit);
}

// A file writes all its times one way: the first time that reads as a date and time
// tells whether they name their zone.
std::optional<bool> times_zoned(const TextColumn* time_str, std::size_t n)
{
    if (!time_str) return std::nullopt;
    for (std::size_t i = 0; i < std::min(n, time_str->size()); ++i)
        if (parse_time_ms((*time_str)[i])) return time_text_has_zone((*time_str)[i]);
    return std::nullopt;
}

// Speed texts as the tooltip, popup and label show them; a speed that isn't a
// number is spelt out, never written as a number.
void append_speed(std::string& out, double v, int decimals)
{
    if (std::isnan(v)) out += "nan";
    else if (std::isinf(v)) out += v > 0 ? "inf" : "-inf";
    else append_fixed(out, v, decimals);
}

// A percentage to four decimals at most, without trailing zeros: 90 for a cut at 0.9.
std::string percent_text(double fraction)
{
    std::string text;
    append_fixed(text, fraction * 100.0, 4);
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
    return text;
}

// The legend bar in the map's colours. Its width stands for 0 to vmax, so red sits
// at the cut's share of it; a cut at or beyond vmax leaves the bar blue to the
// colour vmax gets (pure red at the cut, a purple short of it beyond).
void add_legend_scale(MapPageData& d, double vmax, double threshold)
{
    const SpeedScale scale = speed_scale(vmax, threshold);
    const double at = scale.cut_kmh / scale.vmax_kmh;
    if (at < 1.0) {
        d.legend_cut_percent = percent_text(at);
        append_shortest(d.legend_cut_kmh, scale.cut_kmh);
        d.legend_gradient = "linear-gradient(to right, #0000FF, #FF0000 " + d.legend_cut_percent + "%, #000000)";
        return;
    }
    std::string top(7, '#');
    write_hex_colour(top.data(), speed_rgb(scale.vmax_kmh, scale));
    d.legend_gradient = "linear-gradient(to right, #0000FF, " + top + ")";
}

class Palette {
public:
    Palette(double vmax, double threshold) : scale_(speed_scale(vmax, threshold)) {}

    long long index(double speed_kmh)
    {
        const std::uint32_t rgb = speed_rgb(speed_kmh, scale_);
        Recent& recent = recent_[(rgb * 0x9E3779B1u) >> (32 - RECENT_BITS)];
        if (recent.rgb != rgb) {
            auto [it, added] = index_.try_emplace(rgb, static_cast<long long>(colours_.size()));
            if (added) {
                std::string& hex = colours_.emplace_back(7, '#');
                write_hex_colour(hex.data(), rgb);
            }
            recent = {rgb, it->second};
        }
        return recent.index;
    }
    std::vector<std::string> take() { return std::move(colours_); }

private:
    // A track has a few hundred colours, asked for twice a point: a small table of the
    // colours met keeps most lookups off the hash map and its division per probe.
    static constexpr unsigned RECENT_BITS = 10;
    struct Recent {
        std::uint32_t rgb = 0xFFFFFFFFu;  // no colour: colours have 24 bits
        long long index = 0;
    };
    SpeedScale scale_;
    std::unordered_map<std::uint32_t, long long> index_;
    std::vector<std::string> colours_;
    std::array<Recent, std::size_t{1} << RECENT_BITS> recent_{};
};

// A speed's texts with one and two decimals as the page rebuilds them from the
// hundredths h: the sign of h, then |h| / 100 with two decimals, and |h| rounded to
// tenths (a final 5 towards zero unless rounded_out) with one. Speeds beyond 1e13
// km/h keep their texts: their hundredths would pass 2^53, where the page's numbers
// stop being exact.
struct PlainSpeed {
    std::int64_t hundredths = 0;
    bool rounded_out = false;
};

void append_plain(std::string& out, std::int64_t units, int decimals, bool negative)
{
    if (negative) out += '-';
    const std::int64_t scale = decimals == 2 ? 100 : 10;
    append_int(out, units / scale);
    out += '.';
    std::int64_t rest = units % scale;
    if (decimals == 2 && rest < 10) out += '0';
    append_int(out, rest);
}

std::int64_t digits_of(std::string_view text)
{
    std::int64_t v = 0;
    for (char c : text)
        if (c >= '0' && c <= '9') v = v * 10 + (c - '0');
    return v;
}

// The tenths the page makes from the hundredths a, and whether the texts' own
// tenths round a final 5 away from zero.
struct RebuiltTenths {
    std::int64_t tenths = 0;
    bool rounded_out = false;
};

RebuiltTenths rebuilt_tenths(std::int64_t a, std::int64_t tenths)
{
    const std::int64_t down = a / 10, last = a % 10;
    const bool rounded_out = last == 5 && tenths == down + 1;
    return {last < 5 ? down : last > 5 || rounded_out ? down + 1 : down, rounded_out};
}

// want1 and want2 are scratch space, kept by the caller so that a million points
// don't allocate two million strings.
std::optional<PlainSpeed> plain_speed(std::string_view text1, std::string_view text2, std::string& want1,
                                      std::string& want2)
{
    if (text2.size() > 17 || text2.empty() || !(text2.back() >= '0' && text2.back() <= '9')) return std::nullopt;
    const bool negative = text2.front() == '-';
    const std::int64_t a = digits_of(text2);
    const RebuiltTenths rebuilt = rebuilt_tenths(a, digits_of(text1));
    want1.clear();
    want2.clear();
    append_plain(want2, a, 2, negative && a != 0);
    append_plain(want1, rebuilt.tenths, 1, negative && a != 0);
    if (want1 != text1 || want2 != text2) return std::nullopt;
    return PlainSpeed{negative ? -a : a, rebuilt.rounded_out};
}

// The same from the texts' digits as integers (fixed_units), where they have them:
// the texts of a speed below 10^9 km/h are its sign, its hundredths or tenths and a
// point, so they are plain unless the page would rebuild other tenths or a sign
// that the hundredths lost ("-0.00").
std::optional<std::optional<PlainSpeed>> plain_speed(double v)
{
    const std::optional<std::uint64_t> hundredths = fixed_units(v, 2), tenths = fixed_units(v, 1);
    if (!hundredths || !tenths) return std::nullopt;
    const auto a = static_cast<std::int64_t>(*hundredths);
    const bool negative = std::signbit(v);
    const RebuiltTenths rebuilt = rebuilt_tenths(a, static_cast<std::int64_t>(*tenths));
    if ((negative && a == 0) || rebuilt.tenths != static_cast<std::int64_t>(*tenths))
        return std::optional<PlainSpeed>{};
    return PlainSpeed{negative ? -a : a, rebuilt.rounded_out};
}

}  // namespace

MapPageData build_map_page_data(const std::vector<double>& lat, const std::vector<double>& lon,
                                const std::vector<double>& spd_kmh, const MapOptions& opt)
{
    const std::size_t n = point_count(lat, lon, spd_kmh);
    if (n < 2) throw Error("포인트가 너무 적습니다(최소 2개 필요).");

    MapPageData d;
    d.count = n;
    d.tiles = tile_source(opt.tiles);
    d.unit = page_unit(opt.unit);
    d.times_zoned = times_zoned(opt.time_str, n);
    d.zoom = std::clamp(opt.zoom_start, 0, d.tiles.max_zoom);
    d.fit = opt.fit_track;
    d.weight = derived_weight(opt.weight);
    d.point_step = loop_step(opt.point_step, n);
    d.label_step = loop_step(opt.label_step, n);
    append_fixed(d.legend_label_step, whole_step(opt.label_step), 0);

    // A vmax the colour scale can't use shows the 300 it falls back to.
    double legend_vmax = std::isfinite(opt.vmax) ? std::trunc(opt.vmax) + 0.0 : 300.0;
    append_fixed(d.legend_vmax, legend_vmax, 0);
    add_legend_scale(d, opt.vmax, opt.threshold);

    const TrackCentre centre = track_centre(lat, lon, n);
    append_fixed(d.centre_lat, centre.lat, 7);
    append_fixed(d.centre_lon, centre.lon, 7);

    std::string bytes;
    bytes.reserve(n * 6);
    std::int64_t prev_lat = 0, prev_lon = 0;
    long long turns = centre.first_turns;
    double prev_degrees = 0.0;
    std::size_t placed = 0;
    for (std::size_t i = 0; i < n; ++i) {
        stop_if_cancelled_at(opt.cancel, i);
        if (!placeable(lat[i], lon[i])) {
            if (!d.gaps.empty()) d.gaps += ',';
            append_int(d.gaps, static_cast<long long>(i));
            continue;
        }
        if (placed++ > 0) turns += turns_between(prev_degrees, lon[i]);
        prev_degrees = lon[i];
        auto ulat = static_cast<std::int64_t>(std::llround(lat[i] * UNITS_PER_DEGREE));
        auto ulon = static_cast<std::int64_t>(std::llround(lon[i] * UNITS_PER_DEGREE)) + turns * UNITS_PER_TURN;
        append_varint(bytes, ulat - prev_lat);
        append_varint(bytes, ulon - prev_lon);
        prev_lat = ulat;
        prev_lon = ulon;
    }

    append_base64(d.positions, bytes);

    Palette palette(opt.vmax, opt.threshold);
    bytes.clear();
    for (std::size_t i = 0; i + 1 < n; ++i) {
        stop_if_cancelled_at(opt.cancel, i);
        append_varint(bytes, palette.index((spd_kmh[i] + spd_kmh[i + 1]) / 2.0));
    }
    append_base64(d.line_colours, bytes);
    bytes.clear();
    std::string speeds, rounded_out, text1, text2, want1, want2;
    std::int64_t prev_hundredths = 0;
    std::size_t prev_rounded_out = 0, prev_odd = 0;
    for (std::size_t i = 0; i < n; ++i) {
        stop_if_cancelled_at(opt.cancel, i);
        append_varint(bytes, palette.index(spd_kmh[i]));
        text1.clear();
        text2.clear();
        const auto from_units = plain_speed(spd_kmh[i]);
        if (!from_units || !*from_units) {
            append_speed(text1, spd_kmh[i], 1);
            append_speed(text2, spd_kmh[i], 2);
        }
        const std::optional<PlainSpeed> plain = from_units ? *from_units : plain_speed(text1, text2, want1, want2);
        const std::int64_t hundredths = plain ? plain->hundredths : prev_hundredths;
        append_varint(speeds, hundredths - prev_hundredths);
        prev_hundredths = hundredths;
        if (plain && plain->rounded_out) {
            append_varint(rounded_out, static_cast<std::int64_t>(i - prev_rounded_out));
            prev_rounded_out = i;
        }
        if (!plain) {
            if (!d.odd_speed_points.empty()) {
                d.odd_speed_points += ',';
                d.odd_speed1 += ',';
                d.odd_speed2 += ',';
            }
            append_int(d.odd_speed_points, static_cast<long long>(i - prev_odd));
            prev_odd = i;
            d.odd_speed1 += text1;
            d.odd_speed2 += text2;
        }
    }
    append_base64(d.point_colours, bytes);
    append_base64(d.speeds, speeds);
    append_base64(d.speeds_rounded_out, rounded_out);
    d.palette = palette.take();
    return d;
}

void append_script_string(std::string& out, std::string_view text)
{
    out += '"';
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == '<' || c == '>' || c == '&' || c == 0x7f) {
            out += "\\u00";
            out += HEX_LOWER[c >> 4];
            out += HEX_LOWER[c & 15];
        } else if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                   (static_cast<unsigned char>(text[i + 2]) == 0xA8 ||
                    static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
            // U+2028 and U+2029 end a line in older JavaScript engines.
            out += static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
            i += 2;
        } else {
            out += static_cast<char>(c);
        }
    }
    out += '"';
}

void append_base64(std::string& out, std::string_view bytes)
{
    static constexpr char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // The text's length is known: it is made room for once and written in place.
    const std::size_t start = out.size();
    out.resize(start + (bytes.size() + 2) / 3 * 4);
    char* to = out.data() + start;
    const auto* from = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3, to += 4) {
        const std::uint32_t v = std::uint32_t{from[i]} << 16 | std::uint32_t{from[i + 1]} << 8 | from[i + 2];
        to[0] = digits[v >> 18];
        to[1] = digits[(v >> 12) & 63];
        to[2] = digits[(v >> 6) & 63];
        to[3] = digits[v & 63];
    }
    if (std::size_t rest = bytes.size() - i; rest > 0) {
        std::uint32_t v = std::uint32_t{from[i]} << 16;
        if (rest == 2) v |= std::uint32_t{from[i + 1]} << 8;
        to[0] = digits[v >> 18];
        to[1] = digits[(v >> 12) & 63];
        to[2] = rest == 2 ? digits[(v >> 6) & 63] : '=';
        to[3] = '=';
    }
}

}  // namespace gps_track_speed::detail

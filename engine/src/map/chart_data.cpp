#include "map/chart_data.hpp"

#include "io/cancel_check.hpp"
#include "map/map_page_data.hpp"
#include "map/track_centre.hpp"
#include "text/integer_lists.hpp"
#include "text/number_text.hpp"
#include "track/geo_distance.hpp"
#include "track/point_count.hpp"
#include "track/point_time.hpp"
#include "track/scale_top.hpp"
#include "track/speed_colour.hpp"

#include <algorithm>
#include <charconv>
#include <string_view>
#include <cmath>

namespace gps_track_speed::detail {

namespace {

// Integers the page's JavaScript numbers hold exactly, with room for their sums.
constexpr double MAX_ABS_SCALED = 1e15;
// The chart leaves off a speed it can't count in hundredths of km/h (speed_chart.js).
constexpr double MAX_CHART_SPEED_KMH = MAX_ABS_SCALED / 100.0;

void append_index(std::string& list, std::size_t i)
{
    if (!list.empty()) list += ',';
    append_int(list, static_cast<long long>(i));
}

std::optional<std::int64_t> tenths(double v)
{
    if (!std::isfinite(v) || std::fabs(v) * 10.0 >= MAX_ABS_SCALED) return std::nullopt;
    return std::llround(v * 10.0);
}

// Elevations to 0.1 for the readout; a track whose every elevation is missing has none.
void add_elevations(ChartData& d, const std::vector<double>& ele, const CancelFlag* cancel)
{
    std::string values, gaps;
    values.reserve(d.count * 3);
    DifferenceList list(values);
    bool any = false;
    for (std::size_t i = 0; i < d.count; ++i) {
        stop_if_cancelled_at(cancel, i);
        auto e = i < ele.size() ? tenths(ele[i]) : std::nullopt;
        if (!e) {
            append_index(gaps, i);
            continue;
        }
        list.append(*e);
        any = true;
    }
    if (!any) return;
    d.ele_dm = std::move(values);
    d.ele_gaps = std::move(gaps);
}

// Times as offsets from the first point, for a time axis: only when every point's
// time parses, since a time axis with holes would misplace the points after them.
void add_times(ChartData& d, const TextColumn& time_str, const CancelFlag* cancel)
{
    if (time_str.size() < d.count) return;
    std::string offsets;
    offsets.reserve(d.count * 2);
    StepChangeList list(offsets);
    PointTimeReader times;
    for (std::size_t i = 0; i < d.count; ++i) {
        stop_if_cancelled_at(cancel, i);
        auto ms = times.read(time_str[i]);
        if (!ms) return;
        if (i == 0) d.time_start_ms = *ms;
        list.append(*ms - d.time_start_ms);
    }
    d.time_ms = std::move(offsets);
}

// The same from times already read, one per point.
void add_read_times(ChartData& d, const std::vector<std::int64_t>& time_ms, const CancelFlag* cancel)
{
    std::string offsets;
    offsets.reserve(d.count * 2);
    StepChangeList list(offsets);
    if (d.count > 0) d.time_start_ms = time_ms[0];
    for (std::size_t i = 0; i < d.count; ++i) {
        stop_if_cancelled_at(cancel, i);
        list.append(time_ms[i] - d.time_start_ms);
    }
    d.time_ms = std::move(offsets);
}

}  // namespace

ChartData build_chart_data(const std::vector<double>& lat, const std::vector<double>& lon,
                           const std::vector<double>& spd_kmh, const MapOptions& opt,
                           const std::vector<std::int64_t>* time_ms)
{
    ChartData d;
    d.count = point_count(lat, lon, spd_kmh);
    const auto scale = speed_scale(opt.vmax, opt.threshold);
    d.vmax_kmh = scale.vmax_kmh;
    d.cut_kmh = scale.cut_kmh;
    // The axis ends where the legend does (its vmax cut to an integer); a vmax below
    // 1 km/h, whose legend reads 0, keeps its own value, so the axis never collapses.
    const double legend_vmax = std::isfinite(opt.vmax) ? std::trunc(opt.vmax) : 0.0;
    d.axis_max_kmh = legend_vmax >= 1.0 ? legend_vmax : scale.vmax_kmh;
    // A track faster than that reaches above it, to a round value at least 2 % over
    // its top speed, so that no peak is cut flat or drawn along the plot's top edge
    // (above vmax the line has the scale's top colour).
    double top_kmh = 0.0;
    for (std::size_t i = 0; i < d.count; ++i) {
        const double v = spd_kmh[i];
        if (std::fabs(v) < MAX_CHART_SPEED_KMH && v > top_kmh) top_kmh = v;
    }
    if (top_kmh > d.axis_max_kmh) d.axis_max_kmh = round_value_above(top_kmh * 1.02);

    // Distance runs along the placed points; a point without a position adds
    // nothing and keeps the distance of the point before it.
    StepChangeList distances(d.distance_dm);
    d.distance_dm.reserve(d.count * 3);
    double metres = 0.0;
    std::size_t last = d.count;
    for (std::size_t i = 0; i < d.count; ++i) {
        stop_if_cancelled_at(opt.cancel, i);
        if (placeable(lat[i], lon[i])) {
            if (last < d.count) metres += great_circle_m(lat[last], lon[last], lat[i], lon[i]);
            last = i;
        }
        distances.append(std::llround(metres * 10.0));
    }

    // The times read already stand for opt.time_str; a page given none has no time axis.
    if (opt.time_str && time_ms && time_ms->size() >= d.count) add_read_times(d, *time_ms, opt.cancel);
    else if (opt.time_str) add_times(d, *opt.time_str, opt.cancel);
    if (opt.ele) add_elevations(d, *opt.ele, opt.cancel);
    return d;
}

namespace {

// The most characters append_varints_of writes for a list: a varint has no more
// bytes than its item's digits and comma, base64 four characters for three bytes.
std::size_t max_varints_text(std::string_view list)
{
    return (list.size() + 2) / 3 * 4 + 2;
}

// A comma-joined list of integers as the page reads long series: varints in base64.
// bytes is scratch space, kept by the caller for all the lists.
void append_varints_of(std::string& out, std::string_view list, std::string& bytes)
{
    bytes.clear();
    while (!list.empty()) {
        long long v = 0;
        auto [end, ec] = std::from_chars(list.data(), list.data() + list.size(), v);
        append_varint(bytes, v);
        list.remove_prefix(static_cast<std::size_t>(end - list.data()));
        if (!list.empty()) list.remove_prefix(1);
    }
    out += '"';
    append_base64(out, bytes);
    out += '"';
}

}  // namespace

void append_chart_json(std::string& out, const ChartData& d)
{
    // The long lists' texts are made room for at once, so the text isn't copied as
    // each of them is appended.
    std::size_t room = 256 + max_varints_text(d.distance_dm);
    if (d.time_ms) room += max_varints_text(*d.time_ms);
    if (d.ele_dm) room += max_varints_text(*d.ele_dm) + d.ele_gaps->size();
    out.reserve(out.size() + room);
    std::string bytes;
    bytes.reserve(std::max({d.distance_dm.size(), d.time_ms ? d.time_ms->size() : 0,
                            d.ele_dm ? d.ele_dm->size() : 0}));
    out += "{\"count\":";
    append_int(out, static_cast<long long>(d.count));
    out += ",\"vmax\":";
    append_fixed(out, d.vmax_kmh, 6);
    out += ",\"cut\":";
    // A threshold far above 1 gives a cut beyond any number worth writing: all blue.
    append_fixed(out, std::min(d.cut_kmh, d.vmax_kmh * 1e9), 6);
    out += ",\"axisMax\":";
    append_shortest(out, d.axis_max_kmh);
    out += ",\"distance\":";
    append_varints_of(out, d.distance_dm, bytes);
    if (d.time_ms) {
        out += ",\"timeStart\":";
        append_int(out, d.time_start_ms);
        out += ",\"time\":";
        append_varints_of(out, *d.time_ms, bytes);
    }
    if (d.ele_dm) {
        out += ",\"ele\":";
        append_varints_of(out, *d.ele_dm, bytes);
        out += ",\"eleGaps\":[";
        out += *d.ele_gaps;
        out += ']';
    }
    out += '}';
}

}  // namespace gps_track_speed::detail

#include "gps_track_speed.hpp"

#include "text/blank_text.hpp"

#include "io/bulk_memory.hpp"
#include "io/cancel_check.hpp"
#include "io/file_io.hpp"
#include "gpx/xml_position.hpp"
#include "gpx/xml_walk.hpp"
#include "track/point_time.hpp"
#include "track/geo_distance.hpp"
#include "track/speed_derivation.hpp"
#include "track/speed_sources.hpp"

#include <pugixml.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace gps_track_speed {

namespace {

using detail::next_after_subtree;
using detail::next_in_subtree;
using detail::strip;
using detail::strip_ns;
using detail::text_of;

// Only what the walk needs: elements, attributes and their text. CDATA counts as
// text. Text that is an element's first child is kept in the element itself
// (embed_pcdata), which saves a node for every ele, time and speed_kmh element,
// four of a point's ten. No DOCTYPE, comment or processing-instruction nodes are built,
// and pugixml never reads external entities; references to entities declared in
// a DTD stay as literal text, so nothing is expanded.
constexpr unsigned PARSE_OPTIONS =
    pugi::parse_cdata | pugi::parse_escapes | pugi::parse_eol | pugi::parse_embed_pcdata;

using detail::SpeedSource;

constexpr double MPS_TO_KMH = 3.6;
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// The length of an ISO 8601 time with milliseconds and zone ("2024-05-01T10:00:00.000Z"),
// which sizes the room for a track's times at once; longer ones grow it.
constexpr std::size_t TIME_TEXT_BYTES = 24;

struct PointLists {
    bool full = false;  // elevations and times are kept only in full mode
    bool auto_speed = false;
    // Speeds as recorded (NaN where none), with their SpeedSource codes.
    std::vector<double> lat, lon, speed, ele;
    std::vector<std::uint8_t> source;
    TextColumn time;
    std::string point_time;  // the time of the point being read, reused from point to point
    // With auto_speed: each point's time (NO_TIME without one), 1 where a point
    // begins a new track segment.
    std::vector<std::int64_t> time_ms;
    std::vector<std::uint8_t> starts_piece;
    pugi::xml_node last_parent;
    std::size_t recorded_kmh = 0, recorded_mps = 0, beyond_max = 0, out_of_range = 0;

    // Room for every point at once: growing by doubling would touch and copy
    // about twice the memory on a large track.
    void reserve(std::size_t n)
    {
        for (auto* v : {&lat, &lon, &speed, &ele}) {
            if (v == &ele && !full) continue;
            v->reserve(n);
            detail::advise_huge_pages(v->data(), v->capacity() * sizeof(double));
        }
        source.reserve(n);
        if (auto_speed) {
            time_ms.reserve(n);
            starts_piece.reserve(n);
        }
        if (!full) return;
        time.reserve(n, n * TIME_TEXT_BYTES);
    }
};

// About the number of track points, from "<trkpt" and ":trkpt" in the text
// before the parser changes it in place; only sizes the lists.
std::size_t count_trkpt_names(std::string_view text)
{
    std::size_t count = 0;
    for (std::size_t at = text.find("trkpt", 1); at != std::string_view::npos; at = text.find("trkpt", at + 5))
        if (text[at - 1] == '<' || text[at - 1] == ':') ++count;
    return count;
}

void read_point(pugi::xml_node trkpt, PointLists& out, std::string& scratch)
{
    pugi::xml_attribute lat_attr = trkpt.attribute("lat");
    pugi::xml_attribute lon_attr = trkpt.attribute("lon");
    if (!lat_attr || !lon_attr) return;
    std::optional<double> lat = parse_finite_decimal(lat_attr.value());
    std::optional<double> lon = parse_finite_decimal(lon_attr.value());
    if (!lat || !lon) return;
    if (!detail::usable_position(*lat, *lon)) {
        ++out.out_of_range;
        return;
    }

    std::optional<double> ele;
    bool has_time = false;
    // NaN while the point records none. Devices record speed in m/s in an element
    // named "speed": GPX 1.0 has it in the point, extensions of GPX 1.1 (Garmin,
    // OsmAnd, gpxdata, ...) in any namespace.
    double speed = NaN, speed_mps = NaN;
    std::int64_t time_ms = detail::NO_TIME;
    bool set_aside = false;  // a recorded speed beyond any vehicle's was read as missing
    const auto within_bound = [&](double kmh) {
        if (std::abs(kmh) <= MAX_SPEED_KMH) return true;
        set_aside = true;
        return false;
    };
    const auto take_speed_mps = [&](pugi::xml_node e) {
        if (!std::isnan(speed_mps)) return;
        const auto v = parse_finite_decimal(text_of(e, scratch));
        if (v && within_bound(*v * MPS_TO_KMH)) speed_mps = *v;
    };
    for (pugi::xml_node child = trkpt.first_child(); child; child = child.next_sibling()) {
        if (child.type() != pugi::node_element) continue;
        std::string_view name = strip_ns(child.name());
        if (name == "ele") {
            if (out.full) ele = parse_finite_decimal(text_of(child, scratch));
        } else if (name == "time") {
            if (out.auto_speed) time_ms = detail::parse_time_ms(text_of(child, scratch)).value_or(detail::NO_TIME);
            if (!out.full) continue;
            out.point_time.assign(strip(text_of(child, scratch)));
            has_time = true;
        } else if (name == "extensions") {
            // A point nested in the extensions is a point of its own, read in its turn,
            // and its speeds are its own: skipping it keeps the reading linear however
            // deep points nest.
            for (pugi::xml_node e = child; e;) {
                const std::string_view inner = strip_ns(e.name());
                if (inner == "trkpt") {
                    e = next_after_subtree(e, child);
                    continue;
                }
                if (inner == "speed_kmh") {
                    const auto v = parse_finite_decimal(text_of(e, scratch));
                    speed = v && within_bound(*v) ? *v : NaN;
                } else if (out.auto_speed && inner == "speed") {
                    take_speed_mps(e);
                }
                e = next_in_subtree(e, child);
            }
        } else if (out.auto_speed && name == "speed") {
            take_speed_mps(child);
        }
    }

    out.lat.push_back(*lat);
    out.lon.push_back(*lon);
    const bool has_kmh = !std::isnan(speed), has_mps = out.auto_speed && speed_mps >= 0;
    if (set_aside && !has_kmh && !has_mps) ++out.beyond_max;
    // A speed element states no unit: m/s by convention, which the track's motion may overrule.
    if (has_kmh) {
        ++out.recorded_kmh;
        out.speed.push_back(speed);
        out.source.push_back(SpeedSource::stated(SpeedUnit::kmh));
    } else if (has_mps) {
        ++out.recorded_mps;
        out.speed.push_back(speed_mps);
        out.source.push_back(SpeedSource::conventional(SpeedUnit::m_per_s));
    } else {
        out.speed.push_back(NaN);
        out.source.push_back(SpeedSource::NONE);
    }
    if (out.auto_speed) {
        out.time_ms.push_back(time_ms);
        pugi::xml_node parent = trkpt.parent();
        out.starts_piece.push_back(parent != out.last_parent ? 1 : 0);
        out.last_parent = parent;
    }
    if (ele) out.ele.push_back(*ele);
    if (has_time) out.time.push_back(out.point_time);
}

PointLists read_points(pugi::xml_node root, const LoadOptions& options, std::size_t point_bound)
{
    PointLists lists;
    lists.full = options.full;
    lists.auto_speed = options.auto_speed;
    lists.reserve(point_bound);
    std::string scratch;
    std::size_t visited = 0;
    for (pugi::xml_node e = root; e; e = next_in_subtree(e, root.parent())) {
        detail::stop_if_cancelled_at(options.cancel, ++visited);
        if (strip_ns(e.name()) == "trkpt") read_point(e, lists, scratch);
    }
    return lists;
}

const char* describe(pugi::xml_parse_status status)
{
    switch (status) {
    case pugi::status_unrecognized_tag: return "알 수 없는 태그입니다";
    case pugi::status_bad_pi: return "처리 명령(<?...?>)이 잘못되었습니다";
    case pugi::status_bad_comment: return "주석이 잘못되었습니다";
    case pugi::status_bad_cdata: return "CDATA 구역이 잘못되었습니다";
    case pugi::status_bad_doctype: return "문서 형식 선언(DOCTYPE)이 잘못되었습니다";
    case pugi::status_bad_pcdata: return "텍스트가 잘못되었습니다";
    case pugi::status_bad_start_element: return "시작 태그가 잘못되었습니다";
    case pugi::status_bad_attribute: return "속성이 잘못되었습니다";
    case pugi::status_bad_end_element: return "끝 태그가 잘못되었습니다";
    case pugi::status_end_element_mismatch: return "끝 태그가 시작 태그와 맞지 않거나 닫히지 않은 요소가 있습니다";
    case pugi::status_no_document_element: return "문서 요소가 없습니다";
    default: return "XML 구문 오류입니다";
    }
}

// The bytes before an in-place parse, for the position of a syntax error.
using OriginalBytes = std::function<std::string()>;

[[noreturn]] void fail_not_well_formed(std::string_view where, const OriginalBytes& original,
                                      pugi::xml_encoding encoding, std::ptrdiff_t offset, const char* what)
{
    std::string bytes;
    try {
        bytes = original();
    } catch (const Error&) {
    }
    const detail::XmlPosition pos = detail::xml_position(bytes, encoding, offset);
    throw Error("GPX 파일이 올바른 XML이 아닙니다: " + std::string(where) + " (" + detail::xml_position_text(pos) +
                    ": " + what + ")",
                std::string(where), pos.line, pos.column);
}

// Whether the device reading finds speeds in a track the plain reading found none in.
bool auto_speed_reads_speeds(pugi::xml_node root, std::size_t n, const CancelFlag* cancel);

LoadResult read_gpx_in_place(std::string& buffer, std::string_view where, const LoadOptions& options,
                             const OriginalBytes& original);

}  // namespace

namespace {

LoadResult settled(PointLists& lists, bool derive, const CancelFlag* cancel)
{
    const LoadReport report = detail::settle_speeds(
        lists.lat, lists.lon,
        {.values = &lists.speed, .sources = &lists.source, .time_ms = &lists.time_ms,
         .starts_piece = &lists.starts_piece, .beyond_max = lists.beyond_max},
        derive, cancel);
    LoadResult result;
    result.report = report;
    result.report.out_of_range = lists.out_of_range;
    return result;
}

bool auto_speed_reads_speeds(pugi::xml_node root, std::size_t n, const CancelFlag* cancel)
{
    PointLists device = read_points(root, {.full = false, .auto_speed = true, .cancel = cancel}, n);
    const LoadReport report = settled(device, true, cancel).report;
    // The plain reading took no speed_kmh, so any speed the device reading has is new:
    // a speed element judged to hold km/h counts as well.
    return report.recorded_kmh > 0 || report.recorded_other > 0 || report.derived > 0;
}

LoadResult read_gpx_in_place(std::string& buffer, std::string_view where, const LoadOptions& options,
                             const OriginalBytes& original)
{
    const bool return_full = options.full;
    const std::size_t point_bound = count_trkpt_names(buffer);
    // Declared in this order so that the document, which points into the buffer and
    // into the arena, goes first.
    detail::PugiArenaScope arena;
    pugi::xml_document doc;
    pugi::xml_parse_result parsed =
        doc.load_buffer_inplace(buffer.data(), buffer.size(), PARSE_OPTIONS, pugi::encoding_auto);
    if (parsed.status == pugi::status_out_of_memory)
        throw Error("GPX 파일을 읽을 메모리가 부족합니다: " + std::string(where), std::string(where));
    if (!parsed) fail_not_well_formed(where, original, parsed.encoding, parsed.offset, describe(parsed.status));
    detail::stop_if_cancelled(options.cancel);  // pugixml parses in one call, so the check comes after it

    // pugixml accepts a second root element (two files joined together); XML does not.
    // Text after the root is skipped by the parser and isn't refused.
    pugi::xml_node root;
    for (pugi::xml_node top = doc.first_child(); top; top = top.next_sibling()) {
        if (top.type() != pugi::node_element) continue;
        if (root)
            fail_not_well_formed(where, original, parsed.encoding, top.offset_debug() - 1,
                                 "문서 요소 뒤에 다른 내용이 있습니다");
        root = top;
    }

    PointLists lists = read_points(root, {.full = return_full, .auto_speed = options.auto_speed, .cancel = options.cancel}, point_bound);
    if (lists.lat.size() < 2)
        throw Error("GPX에서 트랙포인트(trkpt)를 충분히 찾지 못했습니다. (최소 2개 필요)");

    const std::size_t n = lists.lat.size();
    LoadResult result = settled(lists, options.auto_speed, options.cancel);
    // A track without a single km/h speed: would the device reading find speeds? The
    // document is walked once more for it, the file isn't read again.
    if (options.tell_auto_speed && !options.auto_speed && lists.recorded_kmh == 0)
        result.report.auto_speed_reads_speeds = auto_speed_reads_speeds(root, n, options.cancel);

    TrackData& t = result.track;
    t.lat = std::move(lists.lat);
    t.lon = std::move(lists.lon);
    t.spd_kmh = std::move(lists.speed);
    if (return_full) {
        if (lists.ele.size() == n) t.ele = std::move(lists.ele);
        if (lists.time.size() == n) t.time_str = std::move(lists.time);
    }
    return result;
}

}  // namespace

TrackData load_gpx(const std::filesystem::path& in_gpx, bool return_full)
{
    return load_gpx(in_gpx, LoadOptions{.full = return_full}).track;
}

LoadResult load_gpx(const std::filesystem::path& in_gpx, const LoadOptions& options)
{
    std::string buffer = detail::read_whole_file(in_gpx, options.cancel);
    // The parse changes the buffer in place, so a syntax error's position is counted
    // in the file read again: only a failed read pays for it.
    return read_gpx_in_place(buffer, detail::display_path(in_gpx), options,
                             [&in_gpx] { return detail::read_whole_file(in_gpx); });
}

LoadResult read_gpx(std::string bytes, std::string_view where, const LoadOptions& options)
{
    // Bytes held by the caller have no file to read again: a copy keeps the original
    // for the position of a syntax error.
    const std::string original = bytes;
    return read_gpx_in_place(bytes, where, options, [&original] { return original; });
}

}  // namespace gps_track_speed

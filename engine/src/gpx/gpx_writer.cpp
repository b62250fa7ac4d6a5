#include "gps_track_speed.hpp"

#include "text/ascii.hpp"
#include "text/blank_text.hpp"
#include "text/utf8.hpp"
#include "track/point_count.hpp"
#include "track/point_time.hpp"

#include "io/file_io.hpp"
#include "text/number_text.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace gps_track_speed {

namespace {

using detail::is_digit;
using detail::strip;
using detail::utf8_sequence;


// Appends the zone of a time ("Z" or an offset) from the start of `rest`, as
// xsd:dateTime writes it: "+0900" and "+09" become "+09:00". Anything else adds nothing.
void append_zone(std::string& out, std::string_view rest)
{
    if (rest.empty()) return;
    if (rest.front() == 'Z') { out += 'Z'; return; }
    if (rest.front() != '+' && rest.front() != '-') return;
    auto two_digits = [&](std::size_t at) { return rest.size() >= at + 2 && is_digit(rest[at]) && is_digit(rest[at + 1]); };
    if (!two_digits(1)) return;
    std::string_view minutes = "00";
    if (rest.size() > 3 && rest[3] == ':' && two_digits(4)) minutes = rest.substr(4, 2);
    else if (two_digits(3)) minutes = rest.substr(3, 2);
    const int hh = (rest[1] - '0') * 10 + (rest[2] - '0');
    const int mm = (minutes[0] - '0') * 10 + (minutes[1] - '0');
    if (hh > 14 || mm > 59 || (hh == 14 && mm != 0)) return;  // no such offset exists
    out += rest.front();
    out.append(rest.substr(1, 2));
    out += ':';
    out.append(minutes);
}

// The time as GPX carries it: date, "T", hh:mm:ss, then only an optional
// fraction and an optional zone (a blank before the zone is dropped). Replacing
// blanks alone would turn "2024-05-01 10:00:00 +09:00" into a text no GPX reader
// accepts; trailing words such as "UTC" are left out. Returns false when the text
// doesn't begin with a full date and time.
bool append_gpx_time(std::string& out, std::string_view raw)
{
    const std::string_view s = strip(raw);
    if (!detail::looks_full_date_time(s)) return false;
    out.append(s.substr(0, 10));
    out += 'T';
    out.append(s.substr(11, 8));
    std::string_view rest = s.substr(19);
    if (rest.size() >= 2 && rest[0] == '.' && is_digit(rest[1])) {
        std::size_t end = 1;
        while (end < rest.size() && is_digit(rest[end])) ++end;
        out.append(rest.substr(0, end));
        rest.remove_prefix(end);
    }
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
    append_zone(out, rest);
    return true;
}

// Appends text as XML character data. Characters XML 1.0 cannot carry (control
// characters other than tab, line feed and carriage return, U+FFFE, U+FFFF) and
// bytes that aren't UTF-8 are left out, so the file always stays readable; a
// carriage return is written as a reference so that readers don't turn it into
// a line feed.
void append_xml_text(std::string& out, std::string_view text)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '\r': out += "&#13;"; break;
            default:
                if (c >= 0x20 || c == '\t' || c == '\n') out += static_cast<char>(c);
                break;
            }
            continue;
        }
        const std::size_t len = utf8_sequence(text.substr(i));
        if (len == 0) { ++i; continue; }
        const bool non_character = len == 3 && c == 0xEF && p[i + 1] == 0xBF && p[i + 2] >= 0xBE;
        if (!non_character) out.append(text.substr(i, len));
        i += len;
    }
}

// A point's fixed parts are set in a buffer of its own and appended at once: a
// million points would otherwise cost a dozen appends each, and the text's length
// was checked for every one of them.
class PointText {
public:
    template <std::size_t N>
    void put(const char (&literal)[N])
    {
        std::memcpy(end_, literal, N - 1);
        end_ += N - 1;
    }
    void put_fixed(double v, int decimals) { end_ = detail::write_fixed(end_, v, decimals); }
    void put_int(std::int64_t v) { end_ = std::to_chars(end_, text_.data() + text_.size(), v).ptr; }
    // Appends what was set and starts again.
    void flush_to(std::string& out)
    {
        out.append(text_.data(), end_);
        end_ = text_.data();
    }

private:
    // Room for the longest point: three finite numbers of up to 309 digits and their
    // decimals, and the tags around them, with a whole number's room after the last.
    std::array<char, 2048 + detail::FIXED_TEXT_ROOM> text_;
    char* end_ = text_.data();
};

// The writer behind both forms of save_gpx. Each spill of the output buffer (a
// megabyte, a few thousand points) checks the flag.
void write_gpx(const std::vector<double>& lat, const std::vector<double>& lon, const std::vector<double>& spd_kmh,
               const std::filesystem::path& out_gpx, const std::optional<std::vector<double>>& ele,
               const std::optional<TextColumn>& time_str,
               const std::optional<std::vector<std::int64_t>>& rtk, std::string_view track_name,
               const CancelFlag* cancel, const std::function<void()>& before_commit)
{
    const std::size_t n = detail::point_count(lat, lon, spd_kmh);
    const std::size_t n_ele = ele ? ele->size() : 0;
    const std::size_t n_time = time_str ? time_str->size() : 0;
    const std::size_t n_rtk = rtk ? rtk->size() : 0;

    detail::create_output_dir(out_gpx);
    detail::AtomicOutputFile file(out_gpx, cancel);
    std::string& out = file.buffer();

    out += "<?xml version='1.0' encoding='utf-8'?>\n"
           "<gpx version=\"1.1\" creator=\"KESTRAVO Track 분석기\" xmlns=\"http://www.topografix.com/GPX/1/1\">\n"
           "  <trk>\n";
    const std::size_t name_start = out.size();
    out += "    <name>";
    append_xml_text(out, track_name);
    if (out.size() == name_start + 10) {
        out.resize(name_start);
        out += "    <name />\n";
    } else {
        out += "</name>\n";
    }

    out += "    <trkseg";
    bool any_point = false;
    PointText text;
    for (std::size_t i = 0; i < n; ++i) {
        // The format has no way to carry a position or speed that isn't a number,
        // so such a point (which no reader produces) is left out, as the CSV reader drops it.
        if (!std::isfinite(lat[i]) || !std::isfinite(lon[i]) || !std::isfinite(spd_kmh[i])) continue;
        if (!any_point) { out += ">\n"; any_point = true; }
        text.put("      <trkpt lat=\"");
        text.put_fixed(lat[i], 8);
        text.put("\" lon=\"");
        text.put_fixed(lon[i], 8);
        text.put("\">\n");
        if (i < n_ele && std::isfinite((*ele)[i])) {
            text.put("        <ele>");
            text.put_fixed((*ele)[i], 3);
            text.put("</ele>\n");
        }
        text.flush_to(out);
        if (i < n_time) {
            const std::size_t mark = out.size();
            out += "        <time>";
            if (append_gpx_time(out, (*time_str)[i])) out += "</time>\n";
            else out.resize(mark);
        }
        text.put("        <extensions>\n          <speed_kmh>");
        text.put_fixed(spd_kmh[i], 3);
        text.put("</speed_kmh>\n");
        if (i < n_rtk) {
            text.put("          <rtk>");
            text.put_int((*rtk)[i]);
            text.put("</rtk>\n");
        }
        text.put("        </extensions>\n      </trkpt>\n");
        text.flush_to(out);
        file.flush_if_full();
    }
    out += any_point ? "    </trkseg>\n" : " />\n";
    out += "  </trk>\n</gpx>";
    if (before_commit) before_commit();
    file.commit();
}

}  // namespace

void save_gpx(const std::vector<double>& lat, const std::vector<double>& lon, const std::vector<double>& spd_kmh,
              const std::filesystem::path& out_gpx, const std::optional<std::vector<double>>& ele,
              const std::optional<TextColumn>& time_str,
              const std::optional<std::vector<std::int64_t>>& rtk, std::string_view track_name)
{
    write_gpx(lat, lon, spd_kmh, out_gpx, ele, time_str, rtk, track_name, nullptr, {});
}

void save_gpx(const TrackData& track, const std::filesystem::path& out_gpx, const GpxOptions& opt)
{
    write_gpx(track.lat, track.lon, track.spd_kmh, out_gpx, track.ele, track.time_str, track.rtk, opt.track_name,
              opt.cancel, opt.before_commit);
}

}  // namespace gps_track_speed

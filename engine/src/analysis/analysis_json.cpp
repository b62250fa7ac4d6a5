#include "analysis/analysis_json.hpp"

#include "io/file_io.hpp"
#include "text/number_text.hpp"

#include <chrono>
#include <cmath>

namespace gps_track_speed::detail {

namespace {

class JsonObject {
public:
    explicit JsonObject(std::string& out) : out_(out) { out_ += '{'; }
    ~JsonObject() { out_ += '}'; }
    JsonObject(const JsonObject&) = delete;
    JsonObject& operator=(const JsonObject&) = delete;

    std::string& key(const char* name)
    {
        if (!first_) out_ += ',';
        first_ = false;
        out_ += '"';
        out_ += name;
        out_ += "\":";
        return out_;
    }
    void number(const char* name, std::optional<double> v, int decimals)
    {
        std::string& out = key(name);
        if (v && std::isfinite(*v)) append_fixed(out, *v, decimals);
        else out += "null";
    }
    void integer(const char* name, std::optional<long long> v)
    {
        std::string& out = key(name);
        if (v) append_int(out, *v);
        else out += "null";
    }
    void time(const char* name, std::optional<std::int64_t> ms)
    {
        std::string& out = key(name);
        if (!ms) {
            out += "null";
            return;
        }
        out += '"';
        append_utc_time(out, *ms);
        out += '"';
    }
    void text(const char* name, const std::string& v)
    {
        // Names and kinds are the engine's own texts: letters, digits and blanks.
        std::string& out = key(name);
        out += '"';
        out += v;
        out += '"';
    }

private:
    std::string& out_;
    bool first_ = true;
};

constexpr int METRES = 1, SECONDS = 3, SPEED = 3, DEGREES = 7;

std::optional<long long> index_of(std::optional<std::size_t> i)
{
    return i ? std::optional<long long>(static_cast<long long>(*i)) : std::nullopt;
}

const char* kind_name(LapKind kind)
{
    switch (kind) {
    case LapKind::out: return "out";
    case LapKind::in: return "in";
    case LapKind::lap: break;
    }
    return "lap";
}

void append_summary(std::string& out, const TrackSummary& s)
{
    JsonObject o(out);
    o.number("distance_m", s.distance_m, METRES);
    o.number("duration_s", s.duration_s, SECONDS);
    o.number("moving_time_s", s.moving_time_s, SECONDS);
    o.number("avg_speed_kmh", s.avg_speed_kmh, SPEED);
    o.number("moving_avg_speed_kmh", s.moving_avg_speed_kmh, SPEED);
    o.number("max_speed_kmh", s.max_speed_kmh, SPEED);
    o.number("ascent_m", s.ascent_m, METRES);
    o.number("descent_m", s.descent_m, METRES);
    o.integer("max_speed_index", index_of(s.max_speed_index));
    o.integer("point_count", static_cast<long long>(s.point_count));
    o.number("logging_rate_hz", s.logging_rate_hz, 3);
}

void append_lap(std::string& out, const Lap& lap)
{
    JsonObject o(out);
    o.integer("number", lap.number);
    o.text("kind", kind_name(lap.kind));
    o.time("start_time", lap.start_time_ms);
    o.number("time_s", lap.time_s, SECONDS);
    std::string& list = o.key("sectors_s");
    list += '[';
    for (std::size_t k = 0; k < lap.sectors_s.size(); ++k) {
        if (k > 0) list += ',';
        if (lap.sectors_s[k]) append_fixed(list, *lap.sectors_s[k], SECONDS);
        else list += "null";
    }
    list += ']';
    o.number("max_speed_kmh", lap.max_speed_kmh, SPEED);
    o.number("min_speed_kmh", lap.min_speed_kmh, SPEED);
    o.integer("start_index", index_of(lap.start_index));
    o.integer("end_index", index_of(lap.end_index));
    o.number("start_s", lap.start_s, SECONDS);
    o.number("end_s", lap.end_s, SECONDS);
    o.number("start_distance_m", lap.start_distance_m, METRES);
    o.number("end_distance_m", lap.end_distance_m, METRES);
}

void append_split(std::string& out, const Split& split)
{
    JsonObject o(out);
    o.integer("number", split.number);
    o.number("distance_m", split.distance_m, METRES);
    o.number("time_s", split.time_s, SECONDS);
    o.number("avg_speed_kmh", split.avg_speed_kmh, SPEED);
    o.integer("start_index", static_cast<long long>(split.start_index));
    o.integer("end_index", static_cast<long long>(split.end_index));
}

void append_best_run(std::string& out, const BestRun& run)
{
    JsonObject o(out);
    o.text("name", run.name);
    o.number("speed_kmh", run.speed_kmh, SPEED);
    o.time("start_time", run.start_time_ms);
    const bool found = run.speed_kmh.has_value();
    o.integer("start_index", found ? std::optional<long long>(static_cast<long long>(run.start_index)) : std::nullopt);
    o.integer("end_index", found ? std::optional<long long>(static_cast<long long>(run.end_index)) : std::nullopt);
    if (run.parts.empty()) return;
    std::string& list = o.key("runs");
    list += '[';
    for (std::size_t k = 0; k < run.parts.size(); ++k) {
        if (k > 0) list += ',';
        JsonObject p(list);
        p.number("speed_kmh", run.parts[k].speed_kmh, SPEED);
        p.time("start_time", run.parts[k].start_time_ms);
        p.integer("start_index", static_cast<long long>(run.parts[k].start_index));
        p.integer("end_index", static_cast<long long>(run.parts[k].end_index));
    }
    list += ']';
}

template <class T, class F>
void append_list(std::string& out, const std::vector<T>& items, F append_item)
{
    out += '[';
    for (std::size_t k = 0; k < items.size(); ++k) {
        if (k > 0) out += ',';
        append_item(out, items[k]);
    }
    out += ']';
}

// The runs of moving steps, from the running moving time: a step moves where the
// total grows. Per run its first point (as the difference to the last point of the
// run before), its number of steps, and its first step's time in ms. Within a run the
// steps after the first take the times the chart shows; the first is written because
// a clock that stepped back before the run is held at the earlier time, which
// shortens that one step.
void append_moving_runs(std::string& out, const std::optional<std::vector<std::int64_t>>& moving_ms)
{
    if (!moving_ms) {
        out += "null";
        return;
    }
    const auto& m = *moving_ms;
    out += '[';
    bool first_item = true;
    std::size_t previous_last = 0;
    const auto item = [&](std::int64_t v) {
        if (!first_item) out += ',';
        first_item = false;
        append_int(out, v);
    };
    for (std::size_t k = 1; k < m.size();) {
        if (m[k] <= m[k - 1]) {
            ++k;
            continue;
        }
        const std::size_t first = k - 1;
        std::size_t last = k;
        while (last + 1 < m.size() && m[last + 1] > m[last]) ++last;
        item(static_cast<std::int64_t>(first - previous_last));
        item(static_cast<std::int64_t>(last - first));
        item(m[k] - m[k - 1]);
        previous_last = last;
        k = last + 1;
    }
    out += ']';
}

// A running total (ascent or descent, m) as the points where it grows in whole
// decimetres: per change the point (as the difference to the point of the change
// before) and the decimetres added. Climbs change the total rarely at decimetre
// resolution, and a stretch's climb is the sum of the changes inside it.
void append_climb_changes(std::string& out, const std::optional<std::vector<double>>& running_m)
{
    if (!running_m) {
        out += "null";
        return;
    }
    out += '[';
    std::int64_t dm_before = 0;
    std::size_t point_before = 0;
    bool first_item = true;
    for (std::size_t i = 0; i < running_m->size(); ++i) {
        const auto dm = static_cast<std::int64_t>(std::llround((*running_m)[i] * 10.0));
        if (dm == dm_before) continue;
        if (!first_item) out += ',';
        first_item = false;
        append_int(out, static_cast<long long>(i - point_before));
        out += ',';
        append_int(out, dm - dm_before);
        dm_before = dm;
        point_before = i;
    }
    out += ']';
}

}  // namespace

void append_utc_time(std::string& out, std::int64_t ms)
{
    using namespace std::chrono;
    const sys_time<milliseconds> at{milliseconds(ms)};
    const auto day = floor<days>(at);
    const year_month_day date{day};
    const hh_mm_ss clock{at - day};
    const auto two = [&](long long v) {
        if (v < 10) out += '0';
        append_int(out, v);
    };
    append_int(out, static_cast<int>(date.year()));
    out += '-';
    two(static_cast<unsigned>(date.month()));
    out += '-';
    two(static_cast<unsigned>(date.day()));
    out += 'T';
    two(clock.hours().count());
    out += ':';
    two(clock.minutes().count());
    out += ':';
    two(clock.seconds().count());
    out += '.';
    const long long milli = clock.subseconds().count();
    if (milli < 100) out += '0';
    if (milli < 10) out += '0';
    append_int(out, milli);
    out += 'Z';
}

void append_analysis_json(std::string& out, const TrackAnalysis& a, bool point_series)
{
    JsonObject o(out);
    append_summary(o.key("summary"), a.summary);
    std::string& line = o.key("start_line");
    if (a.start_line) {
        JsonObject p(line);
        p.number("lat", a.start_line->lat, DEGREES);
        p.number("lon", a.start_line->lon, DEGREES);
    } else {
        line += "null";
    }
    append_list(o.key("laps"), a.laps, append_lap);
    o.integer("best_lap", a.best_lap ? std::optional<long long>(*a.best_lap) : std::nullopt);
    o.number("theoretical_best_s", a.theoretical_best_s, SECONDS);
    append_list(o.key("splits"), a.splits, append_split);
    append_list(o.key("mile_splits"), a.mile_splits, append_split);
    append_list(o.key("best_runs"), a.best_runs, append_best_run);
    if (!point_series) return;
    append_moving_runs(o.key("moving_runs"), a.moving_ms);
    append_climb_changes(o.key("ascent_changes"), a.ascent_m);
    append_climb_changes(o.key("descent_changes"), a.descent_m);
}

}  // namespace gps_track_speed::detail

namespace gps_track_speed {

std::string summary_json_text(const TrackAnalysis& analysis)
{
    std::string out;
    detail::append_analysis_json(out, analysis, false);
    out += '\n';
    return out;
}

void write_summary_json(const TrackAnalysis& analysis, const std::filesystem::path& out_json, const CancelFlag* cancel)
{
    detail::create_output_dir(out_json);
    detail::AtomicOutputFile file(out_json, cancel);
    file.write(summary_json_text(analysis));
    file.commit();
}

}  // namespace gps_track_speed

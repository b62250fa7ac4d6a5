#include "generation_job.hpp"

#include "gps_track_speed.hpp"

#include <cctype>
#include <exception>
#include <charconv>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace gts_app {

namespace {

// Tells, on leaving a piece of work however it ends, that it has ended.
class EndTold {
public:
    explicit EndTold(std::promise<void>& end) : end_(end) {}
    ~EndTold() { end_.set_value(); }
    EndTold(const EndTold&) = delete;
    EndTold& operator=(const EndTold&) = delete;

private:
    std::promise<void>& end_;
};

// Output files that a running job of this process writes.
class OutputClaims {
public:
    explicit OutputClaims(const JobSettings& job)
    {
        for (const std::string* p : {&job.out_html, &job.out_png, &job.out_gpx, &job.out_summary_json})
            if (!p->empty()) paths_.push_back(key_of(*p));
        std::lock_guard lock(mutex());
        for (const auto& p : paths_)
            if (busy().count(p))
                throw gps_track_speed::Error("같은 출력 파일을 쓰는 작업이 이미 진행 중입니다: " + p, p);
        busy().insert(paths_.begin(), paths_.end());
    }
    ~OutputClaims()
    {
        std::lock_guard lock(mutex());
        for (const auto& p : paths_) busy().erase(p);
    }
    OutputClaims(const OutputClaims&) = delete;
    OutputClaims& operator=(const OutputClaims&) = delete;

private:
    static std::string key_of(const std::string& path)
    {
        std::error_code ec;
        auto canonical =
            std::filesystem::weakly_canonical(std::filesystem::absolute(gps_track_speed::path_from_utf8(path), ec), ec);
        return ec ? path : gps_track_speed::utf8_text(canonical);
    }
    static std::mutex& mutex() { static std::mutex m; return m; }
    static std::set<std::string>& busy() { static std::set<std::string> s; return s; }

    std::vector<std::string> paths_;
};


// One piece of work's marks, its end told as the scope is left (also by an exception).
class MarkedStep {
public:
    MarkedStep(const StepMark& mark, std::string_view step) : mark_(mark), step_(step) { tell(true); }
    ~MarkedStep() { tell(false); }
    MarkedStep(const MarkedStep&) = delete;
    MarkedStep& operator=(const MarkedStep&) = delete;

private:
    void tell(bool begins) const
    {
        if (mark_) mark_(step_, begins);
    }
    const StepMark& mark_;
    std::string_view step_;
};

gps_track_speed::TrackData read_track(const JobSettings& job, const SpeedNote& note,
                                      const gps_track_speed::CancelFlag* cancel, gps_track_speed::LoadReport& report)
{
    namespace gts = gps_track_speed;
    SpeedFacts facts;
    facts.auto_speed = job.auto_speed;
    gts::LoadResult loaded;
    try {
        loaded = gts::load_track(gts::path_from_utf8(job.in_path),
                                 {.full = true, .auto_speed = job.auto_speed, .tell_auto_speed = !job.auto_speed, .cancel = cancel});
    } catch (const gts::Error& e) {
        // The engine tried the device reading on the bytes it had read.
        if (note && !job.auto_speed && e.auto_speed_reads_file()) {
            facts.read_failed = facts.auto_speed_would_help = true;
            note(facts);
        }
        throw;
    }
    facts.report = report = loaded.report;
    facts.auto_speed_would_help =
        !job.auto_speed && (loaded.report.auto_speed_reads_speeds || loaded.report.auto_speed_unit.has_value());
    if (note) note(facts);
    return std::move(loaded.track);
}


// Thrown at the GPX file's commit when a step before it failed: its work is discarded.
struct EarlierStepFailed {};

// A writer's turn to replace its file, given once: true lets it, false (also when
// the job leaves without giving it) makes it give up and leave the file as it was.
class CommitTurn {
public:
    CommitTurn() : turn_(promise_.get_future().share()) {}
    ~CommitTurn() { give(false); }
    CommitTurn(const CommitTurn&) = delete;
    CommitTurn& operator=(const CommitTurn&) = delete;

    void give(bool go)
    {
        if (given_) return;
        given_ = true;
        promise_.set_value(go);
    }
    // What the writer calls before it commits.
    std::function<void()> wait() const
    {
        return [turn = turn_] {
            if (!turn.get()) throw EarlierStepFailed{};
        };
    }

private:
    std::promise<bool> promise_;
    std::shared_future<bool> turn_;
    bool given_ = false;
};

// The GPX text, built on a thread of its own from the moment the track is read: it
// needs neither the analysis nor the colour scale, so it runs while they are worked
// out. Its file is replaced only when commit() gives it its turn; leaving without
// that (an earlier step failed, or the job was cancelled) stops it where it is and
// discards its work, so a failed analysis is reported without waiting for the text.
class GpxBuild {
public:
    GpxBuild(const JobSettings& job, const gps_track_speed::TrackData& track, const gps_track_speed::CancelFlag* cancel,
             const StepMark& mark)
        : job_cancel_(cancel)
    {
        if (job.out_gpx.empty()) return;
        done_ = std::async(std::launch::async, [&job, &track, &mark, this, wait = turn_.wait()] {
            namespace gts = gps_track_speed;
            std::optional<MarkedStep> piece(std::in_place, mark, "gpx text");
            const auto turn = [&] {
                piece.reset();
                wait();
                piece.emplace(mark, "gpx file");
            };
            gts::save_gpx(track, gts::path_from_utf8(job.out_gpx),
                          {.track_name = GPX_TRACK_NAME, .cancel = &stop_, .before_commit = turn});
        });
    }
    ~GpxBuild()
    {
        stop_ = true;
        turn_.give(false);
        if (done_.valid()) done_.wait();
    }
    GpxBuild(const GpxBuild&) = delete;
    GpxBuild& operator=(const GpxBuild&) = delete;

    bool wanted() const { return done_.valid(); }
    void commit()
    {
        // From here on the job's cancel flag reaches the writer through the writer's own,
        // a cancel already set before the writer is let replace its file.
        const auto pass_on_cancel = [this] {
            if (job_cancel_ && job_cancel_->load()) stop_ = true;
        };
        pass_on_cancel();
        turn_.give(true);
        while (done_.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) pass_on_cancel();
        done_.get();
    }

private:
    const gps_track_speed::CancelFlag* job_cancel_;
    gps_track_speed::CancelFlag stop_{false};
    CommitTurn turn_;
    std::future<void> done_;
};

// The map step, on a thread of its own from the moment the track is read: waits for
// the analysis where one is made, tells the notes, reports its status and writes the
// page, while the job's thread draws the plot. The page is the first output, so it
// needs no turn; the plot's and the GPX file's turns come once run() has seen it
// written, and a failure is given again to every later caller.
class MapStep {
public:
    MapStep(const JobSettings& job, const gps_track_speed::TrackData& track, const StatusReport& report,
            const gps_track_speed::CancelFlag* cancel, std::future<gps_track_speed::TrackAnalysis>& analysis_work,
            const AnalysisNote& analysed, const VmaxNote& vmax_chosen, const StepMark& mark)
        : job_(job), track_(track), report_(report), cancel_(cancel), analysis_work_(analysis_work),
          analysed_(analysed), vmax_chosen_(vmax_chosen), mark_(mark)
    {
    }

    ~MapStep()
    {
        if (work_.valid()) work_.wait();
    }
    MapStep(const MapStep&) = delete;
    MapStep& operator=(const MapStep&) = delete;

    void start()
    {
        work_ = std::async(std::launch::async, [this] { write(); });
    }

    // Waits for the page to be written; its failure, if any, propagates.
    void run()
    {
        if (!ran_) {
            ran_ = true;
            try {
                work_.get();
            } catch (...) {
                error_ = std::current_exception();
            }
        }
        if (error_) std::rethrow_exception(error_);
    }

    const gps_track_speed::TrackAnalysis* analysis() const { return analysis_ ? &*analysis_ : nullptr; }

private:
    void write()
    {
        namespace gts = gps_track_speed;
        if (analysis_work_.valid()) {
            analysis_ = analysis_work_.get();
            if (analysed_) analysed_(*analysis_);
        }
        if (job_.vmax_auto && vmax_chosen_) vmax_chosen_(job_.vmax);
        report_(STATUS_MAP);
        const MarkedStep piece(mark_, "map");
        gts::save_speed_map(track_.lat, track_.lon, track_.spd_kmh, gts::path_from_utf8(job_.out_html),
                            {.vmax = job_.vmax,
                             .threshold = job_.thr,
                             .weight = static_cast<double>(job_.w),
                             .zoom_start = job_.zoom_start,
                             .fit_track = job_.fit_track,
                             .unit = job_.unit,
                             .chart = job_.chart,
                             .ele = track_.ele ? &*track_.ele : nullptr,
                             .time_str = track_.time_str ? &*track_.time_str : nullptr,
                             .analysis = job_.analysis,
                             .track_analysis = analysis(),
                             .cancel = cancel_});
    }

    const JobSettings& job_;
    const gps_track_speed::TrackData& track_;
    const StatusReport& report_;
    const gps_track_speed::CancelFlag* cancel_;
    std::future<gps_track_speed::TrackAnalysis>& analysis_work_;
    const AnalysisNote& analysed_;
    const VmaxNote& vmax_chosen_;
    const StepMark& mark_;
    std::optional<gps_track_speed::TrackAnalysis> analysis_;
    std::future<void> work_;
    bool ran_ = false;
    std::exception_ptr error_;
};

// The work after the read runs side by side (the engine's functions keep no state
// between calls): the GPX text and the map step already under way on threads of their
// own, the analysis on another, the plot drawn on this thread, where prepare_png_fonts
// loaded its fonts. The plot's picture waits for the page to be written before it
// replaces its file, and the GPX file waits for the plot; so the files are still
// replaced one after another in the steps' order, each step's status text as its turn
// comes, and a failed step keeps every later file as it was, as when the steps ran one
// by one. Each writer checks the job's cancel flag itself.
void write_outputs(const JobSettings& job, const gps_track_speed::TrackData& track, MapStep& map,
                   const StatusReport& report, const gps_track_speed::CancelFlag* cancel, GpxBuild& gpx,
                   const std::shared_future<void>& analysis_ended, const StepMark& mark)
{
    namespace gts = gps_track_speed;
    if (!job.out_png.empty()) {
        // The plot needs no analysis, but drawn beside it on two cores it slows down the
        // analysis the page waits for, the longer way to the job's end. So the plot
        // starts once the analysis has ended.
        if (analysis_ended.valid()) analysis_ended.wait();
        // The page's error, if any, comes before the plot's own.
        bool png_reported = false;
        const auto png_turn = [&] {
            map.run();
            if (png_reported) return;
            png_reported = true;
            report(STATUS_PNG);
        };
        std::optional<MarkedStep> piece(std::in_place, mark, "plot");
        const auto turn = [&] {
            piece.reset();
            png_turn();
            piece.emplace(mark, "plot file");
        };
        try {
            gts::maybe_save_png(track.lat, track.lon, track.spd_kmh, gts::path_from_utf8(job.out_png),
                                {.vmax = job.vmax, .threshold = job.thr, .cancel = cancel, .before_commit = turn});
            piece.reset();
            png_turn();
        } catch (const gts::Cancelled&) {
            throw;
        } catch (...) {
            png_turn();
            throw;
        }
    }
    map.run();
    if (gpx.wanted()) {
        report(STATUS_GPX);
        gpx.commit();
    }
    if (!job.out_summary_json.empty() && map.analysis()) {
        const MarkedStep piece(mark, "summary");
        gts::write_summary_json(*map.analysis(), gts::path_from_utf8(job.out_summary_json), cancel);
    }
}

// Speeds a logger recorded (its Doppler speeds) serve the best runs over a time;
// speeds derived from positions, or none, leave them to the positions.
bool speeds_recorded(const gps_track_speed::LoadReport& r)
{
    const std::size_t recorded = r.recorded_kmh + r.recorded_other;
    return r.without_speed == 0 && recorded > r.derived;
}

}  // namespace

namespace {

std::string unit_name(gps_track_speed::SpeedUnit unit)
{
    switch (unit) {
    case gps_track_speed::SpeedUnit::m_per_s: return "m/s";
    case gps_track_speed::SpeedUnit::knots: return "노트(kn)";
    case gps_track_speed::SpeedUnit::mph: return "mph";
    case gps_track_speed::SpeedUnit::kmh: break;
    }
    return "km/h";
}

std::string sources_note_text(const SpeedFacts& facts, std::string_view switch_name)
{
    const std::string name(switch_name);
    const auto& r = facts.report;
    if (!facts.auto_speed) {
        if (!facts.auto_speed_would_help) return {};
        if (facts.read_failed) return "speed: " + name + " 옵션을 켜면 기기 파일로 읽을 수 있습니다.";
        if (r.auto_speed_unit)
            return "speed: 속도 열을 km/h로 읽었습니다. 위치와 시간으로 계산한 속도와 비교하면 " +
                   unit_name(*r.auto_speed_unit) + " 값입니다. " + name + " 옵션을 켜면 " +
                   unit_name(*r.auto_speed_unit) + "로 읽습니다.";
        return "speed: 파일에 km/h 속도가 없어 모두 0 km/h입니다. " + name +
               " 옵션을 켜면 기록된 속도나 시간으로 계산한 속도를 씁니다.";
    }
    struct Part {
        std::size_t points;
        std::string text;
    };
    std::vector<Part> parts;
    if (r.recorded_kmh) parts.push_back({r.recorded_kmh, "기록된 km/h 값 사용"});
    if (r.recorded_other) parts.push_back({r.recorded_other, "기록된 " + unit_name(r.other_unit.value_or(gps_track_speed::SpeedUnit::m_per_s)) + " 값 사용"});
    if (r.derived) parts.push_back({r.derived, "시간으로 계산"});
    if (r.without_speed) parts.push_back({r.without_speed, "속도 없음(0 km/h)"});
    std::string text = "speed: ";
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) text += ", ";
        text += parts[i].text;
        if (parts.size() > 1) text += " " + std::to_string(parts[i].points) + "점";
    }
    if (r.bare_column_unit)
        text += " (단위 없는 속도 열을 " + unit_name(*r.bare_column_unit) + "로 읽음)";
    else if (r.judged_unit && r.conventional_unit)
        text += " (단위가 적히지 않은 속도를 " + unit_name(*r.conventional_unit) + "가 아니라 " +
                unit_name(*r.judged_unit) + "로 읽음: 위치와 시간으로 계산한 속도와 비교함)";
    return text;
}

// 100000 as "100,000".
std::string with_thousands(long long v)
{
    std::string digits = std::to_string(v), out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

}  // namespace

std::string speed_note_text(const SpeedFacts& facts, std::string_view switch_name)
{
    std::string text = sources_note_text(facts, switch_name);
    if (const std::size_t beyond = facts.report.beyond_max_speed; beyond > 0) {
        if (!text.empty()) text += '\n';
        // Read as an empty cell is: a plain CSV row is dropped, a GPX point gets 0 km/h,
        // and with auto_speed another source gives the speed where one can.
        text += "speed: " + with_thousands(static_cast<long long>(gps_track_speed::MAX_SPEED_KMH)) +
                " km/h를 넘는 속도 " + std::to_string(beyond) + "개는 빈 값으로 처리했습니다.";
    }
    // Latitudes beyond ±90° and longitudes beyond ±180°: left out in either reading.
    if (const std::size_t out = facts.report.out_of_range; out > 0) {
        if (!text.empty()) text += '\n';
        text += "위치가 범위를 벗어난 행 " + std::to_string(out) + "개를 건너뜀";
    }
    return text;
}

// A function try block: "std::bad_alloc" says nothing to a person, so running out of
// memory in any step is reported as such, naming the track that was too large.
std::string vmax_auto_text(double vmax_kmh)
{
    char number[32];
    const auto end = std::to_chars(number, number + sizeof number, vmax_kmh).ptr;
    return "Vmax 자동: " + std::string(number, end) + " km/h";
}

void run_generation_job(const JobSettings& job, const StatusReport& report, const SpeedNote& note,
                        const gps_track_speed::CancelFlag* cancel, const AnalysisNote& analysed,
                        const VmaxNote& vmax_chosen, const StepMark& mark) try
{
    namespace gts = gps_track_speed;
    OutputClaims claims(job);
    if (!job.out_png.empty()) gts::prepare_png_fonts();
    // Outside the steps, so that a cancel is reported before the track is released:
    // freeing the time texts of ten million points takes a few hundred milliseconds.
    gts::TrackData track;
    try {
        report(STATUS_READING);
        gts::LoadReport load_report;
        {
            const MarkedStep piece(mark, "read");
            track = read_track(job, note, cancel, load_report);
        }
        GpxBuild gpx(job, track, cancel, mark);

        JobSettings fitted = job;
        if (job.vmax_auto) fitted.vmax = gts::auto_vmax_kmh(track.spd_kmh);
        std::promise<void> analysis_end;  // outlives the analysis, whose future waits for it
        std::shared_future<void> analysis_ended;
        std::future<gts::TrackAnalysis> analysis_work;
        if (job.analysis || !job.out_summary_json.empty() || analysed) {
            analysis_ended = analysis_end.get_future().share();
            analysis_work = std::async(std::launch::async, [&] {
                const EndTold told(analysis_end);
                const MarkedStep piece(mark, "analysis");
                return gts::analyse_track(track, {.start_line = job.start_line,
                                                  .sectors = job.sectors,
                                                  .sector_lines = job.sector_lines,
                                                  .recorded_speeds = speeds_recorded(load_report),
                                                  .cancel = cancel});
            });
        }
        MapStep map(fitted, track, report, cancel, analysis_work, analysed, vmax_chosen, mark);
        map.start();
        write_outputs(fitted, track, map, report, cancel, gpx, analysis_ended, mark);
    } catch (const gts::Cancelled&) {
        report(STATUS_CANCELLED);
        throw;
    }
    report(STATUS_DONE);
} catch (const std::bad_alloc&) {
    throw gps_track_speed::Error("메모리가 부족해 작업을 마치지 못했습니다: " + job.in_path, job.in_path);
}

}  // namespace gts_app

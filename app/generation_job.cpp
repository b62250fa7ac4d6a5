#include "generation_job.hpp"

#include "gps_track_speed.hpp"

#include <filesystem>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <vector>

namespace gts_app {

namespace {

// Output files that a running job of this process writes.
class OutputClaims {
public:
    explicit OutputClaims(const JobSettings& job)
    {
        for (const std::string* p : {&job.out_html, &job.out_png, &job.out_gpx})
            if (!p->empty()) paths_.push_back(key_of(*p));
        std::lock_guard lock(mutex());
        for (const auto& p : paths_)
            if (busy().count(p))
                throw gps_track_speed::Error("같은 출력 파일을 쓰는 작업이 이미 진행 중입니다: " + p);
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
        auto canonical = std::filesystem::weakly_canonical(std::filesystem::absolute(path, ec), ec);
        return ec ? path : canonical.string();
    }
    static std::mutex& mutex() { static std::mutex m; return m; }
    static std::set<std::string>& busy() { static std::set<std::string> s; return s; }

    std::vector<std::string> paths_;
};

}  // namespace

// A function try block: "std::bad_alloc" says nothing to a person, so running out of
// memory in any step is reported as such, naming the track that was too large.
void run_generation_job(const JobSettings& job, const StatusReport& report) try
{
    namespace gts = gps_track_speed;
    OutputClaims claims(job);

    report(STATUS_READING);
    const gts::TrackData track = gts::load_track(job.in_path, true);

    report(STATUS_MAP);
    gts::save_speed_map(track.lat, track.lon, track.spd_kmh, job.out_html,
                        {.vmax = job.vmax, .threshold = job.thr, .weight = static_cast<double>(job.w)});

    if (!job.out_png.empty()) {
        report(STATUS_PNG);
        gts::maybe_save_png(track.lat, track.lon, track.spd_kmh, job.out_png, job.vmax, job.thr);
    }
    if (!job.out_gpx.empty()) {
        report(STATUS_GPX);
        gts::save_gpx(track.lat, track.lon, track.spd_kmh, job.out_gpx, track.ele, track.time_str, track.rtk,
                      GPX_TRACK_NAME);
    }
    report(STATUS_DONE);
} catch (const std::bad_alloc&) {
    throw gps_track_speed::Error("메모리가 부족해 작업을 마치지 못했습니다: " + job.in_path);
}

}  // namespace gts_app

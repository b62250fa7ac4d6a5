#include "generation_job.hpp"

#include "gps_track_speed.hpp"

#include <filesystem>
#include <mutex>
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

void run_generation_job(const JobSettings& job, const StatusReport& report)
{
    namespace gts = gps_track_speed;
    OutputClaims claims(job);

    report(STATUS_READING);
    const gts::TrackData track = gts::load_track(job.in_path, true);

    report(STATUS_MAP);
    gts::save_speed_map(track.lat, track.lon, track.spd_kmh, job.out_html,
                        {.vmax = job.vmax,
                         .threshold = job.thr,
                         .weight = static_cast<double>(job.w),
                         .chart = job.chart,
                         .ele = track.ele ? &*track.ele : nullptr,
                         .time_str = track.time_str ? &*track.time_str : nullptr});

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
}

}  // namespace gts_app

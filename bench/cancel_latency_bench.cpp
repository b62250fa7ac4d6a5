// How soon a cancelled job stops: the whole job of the window and the command line
// (read the CSV, write HTML, PNG and GPX) on a generated track, cancelled at several
// moments of each step. Printed: the time from setting the flag to the job's
// "취소됨" report (what the window and the command line show; outputs are settled by
// then) and to the job's return (after it has released the track's memory). A run
// without cancelling (after a warm-up run) gives each step's length, and the moments
// are fractions of it.
//   cancel_latency_bench [POINTS] [DIR]      (default 10000000 points, in /tmp)
#include "bench_support.hpp"
#include "form_checks.hpp"
#include "generation_job.hpp"
#include "gps_track_speed.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Step {
    std::string status;
    double begins_s;
};

struct Outcome {
    std::vector<Step> steps;
    bool cancelled = false;
    double ended_s = 0;
    std::string status_at_cancel;
};

// Runs the job on its own thread; `cancel_at` picks the status and how long after it
// the flag is set (none: run to the end). Returns when the job has ended.
Outcome run_job(const gts_app::JobSettings& job, const std::string& cancel_status, double cancel_after_s,
                double& set_at_s)
{
    gps_track_speed::CancelFlag flag{false};
    std::mutex mutex;
    Outcome outcome;
    const auto start = Clock::now();
    bool ended = false;
    std::thread worker([&] {
        try {
            gts_app::run_generation_job(
                job,
                [&](std::string_view status) {
                    std::lock_guard lock(mutex);
                    outcome.steps.push_back({std::string(status), gts_bench::seconds_since(start)});
                },
                {}, &flag);
        } catch (const gps_track_speed::Cancelled&) {
            outcome.cancelled = true;
        }
        std::lock_guard lock(mutex);
        outcome.ended_s = gts_bench::seconds_since(start);
        ended = true;
    });
    set_at_s = -1;
    if (!cancel_status.empty()) {
        for (;;) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            std::lock_guard lock(mutex);
            if (ended) break;
            double begins = -1;
            for (const auto& s : outcome.steps)
                if (s.status == cancel_status) begins = s.begins_s;
            if (begins >= 0 && gts_bench::seconds_since(start) >= begins + cancel_after_s) {
                flag.store(true);
                set_at_s = gts_bench::seconds_since(start);
                outcome.status_at_cancel = outcome.steps.back().status;
                break;
            }
        }
    }
    worker.join();
    return outcome;
}

}  // namespace

int main(int argc, char** argv)
{
    const long points = argc > 1 ? std::atol(argv[1]) : 10'000'000;
    const fs::path dir = argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path() / "gts_cancel_bench";
    fs::create_directories(dir);
    const fs::path csv = dir / ("track_" + std::to_string(points) + ".csv");
    if (!fs::exists(csv)) gts_bench::write_circuit_csv(csv, points);

    gts_app::FormTexts form;
    form.in_file = csv.string();
    form.out_html = (dir / "out_track.html").string();
    form.out_png = (dir / "out_track.png").string();
    form.out_gpx = (dir / "out_track.gpx").string();
    const gts_app::JobSettings job = gts_app::validate_form(form);

    double unused = 0;
    run_job(job, {}, 0, unused);  // warm-up: the file in the page cache
    const Outcome whole = run_job(job, {}, 0, unused);
    std::printf("cancel latency: %ld points, %.1f MB CSV; the whole job %.2f s:", points,
                static_cast<double>(fs::file_size(csv)) / 1e6, whole.ended_s);
    for (std::size_t i = 0; i < whole.steps.size(); ++i)
        std::printf(" %s %.2f s%s", whole.steps[i].status.c_str(),
                    (i + 1 < whole.steps.size() ? whole.steps[i + 1].begins_s : whole.ended_s) - whole.steps[i].begins_s,
                    i + 1 < whole.steps.size() ? "," : "\n");

    std::printf("%-30s %8s  %-26s %11s %11s\n", "cancel planned", "at s", "step when set", "report ms", "return ms");
    double worst = 0, worst_return = 0;
    for (std::size_t i = 0; i + 1 < whole.steps.size(); ++i) {
        const double length = whole.steps[i + 1].begins_s - whole.steps[i].begins_s;
        for (double fraction : {0.05, 0.5, 0.95}) {
            double set_at = -1;
            const Outcome o = run_job(job, whole.steps[i].status, fraction * length, set_at);
            if (!o.cancelled || set_at < 0) {
                std::printf("%-22s %3.0f %% %8s  ended first\n", whole.steps[i].status.c_str(), fraction * 100, "-");
                continue;
            }
            const double report_ms = (o.steps.back().begins_s - set_at) * 1000;
            const double return_ms = (o.ended_s - set_at) * 1000;
            worst = std::max(worst, report_ms);
            worst_return = std::max(worst_return, return_ms);
            std::printf("%-22s %3.0f %% %8.2f  %-22s %11.1f %11.1f\n", whole.steps[i].status.c_str(), fraction * 100,
                        set_at, o.status_at_cancel.c_str(), report_ms, return_ms);
        }
    }
    std::printf("slowest report: %.1f ms (target < 200 ms); slowest return %.1f ms; peak RSS %.0f MB\n", worst,
                worst_return, gts_bench::peak_rss_mb());
    return 0;
}

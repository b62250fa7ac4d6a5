// The whole job's timeline (read the track, write the HTML map, the PNG plot and
// the GPX file, as the command line runs it): when each piece of work began and
// ended and on which thread, to see which waits on which and what decides the
// job's length. Each run prints one table and a bar per piece.
//   job_timeline_bench [--runs N] TRACK [DIR]      (outputs in DIR, default a temporary folder)
#include "bench_support.hpp"
#include "form_checks.hpp"
#include "generation_job.hpp"
#include "gps_track_speed.hpp"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// One begin/end span of a step; ends_s stays -1 until its end mark arrives, and thread is a small
// number given in order of first appearance, not the system thread id.
struct Piece {
    std::string step;
    int thread = 0;
    double begins_s = -1, ends_s = -1;
    double begins_mb = 0, ends_mb = 0;
};

// Resident memory of this process now, in MB.
double rss_mb()
{
    // The second field of statm is resident pages, taken here as 4096 bytes each; an unreadable or
    // malformed file gives 0.
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    if (!f) return 0;
    long pages = 0, resident = 0;
    const int got = std::fscanf(f, "%ld %ld", &pages, &resident);
    std::fclose(f);
    return got == 2 ? static_cast<double>(resident) * 4096.0 / 1e6 : 0.0;
}

// Shared by the job's threads and the sampler thread: everything but start is read and written
// under mutex, while start is set once at construction and only read.
struct Timeline {
    std::mutex mutex;
    Clock::time_point start = Clock::now();
    std::map<std::thread::id, int> threads;
    std::vector<Piece> pieces;
    std::vector<std::pair<std::string, double>> statuses;
    double top_mb = 0, top_at_s = 0;  // highest resident memory sampled, and when

    void mark(std::string_view step, bool begins)
    {
        // Time and memory are taken before the lock, so waiting for another thread's mark doesn't
        // shift this one.
        const double at = gts_bench::seconds_since(start);
        const double mb = rss_mb();
        std::lock_guard lock(mutex);
        const auto id = std::this_thread::get_id();
        // emplace keeps an existing entry, so a thread keeps its number; a new one gets the
        // current count, e.g. 0 for the first thread to mark, 1 for the second.
        const int thread = threads.emplace(id, static_cast<int>(threads.size())).first->second;
        if (begins) {
            pieces.push_back({std::string(step), thread, at, -1, mb, 0});
            return;
        }
        // An end closes the newest still-open piece of that step, searched from the back; an end
        // with no open piece is dropped.
        for (auto it = pieces.rbegin(); it != pieces.rend(); ++it)
            if (it->step == step && it->ends_s < 0) {
                it->ends_s = at;
                it->ends_mb = mb;
                return;
            }
    }
};

void print(const Timeline& t, double total_s)
{
    constexpr int BAR = 60;
    std::printf("%-10s %6s %8s %8s %8s %7s %7s  0%*s%.2f s\n", "piece", "thread", "begins", "ends", "takes", "MB at", "MB end",
                BAR - 1, "", total_s);
    for (const auto& p : t.pieces) {
        // A piece never closed is drawn up to the job's end.
        const double ends = p.ends_s < 0 ? total_s : p.ends_s;
        std::string bar(BAR, ' ');
        // Columns scale with total time: with 2.0 s total, a piece from 0.5 to 1.0 s fills columns
        // 15 to 29; a very short piece still gets one '#'.
        const int from = static_cast<int>(p.begins_s / total_s * BAR);
        const int to = std::max(from + 1, static_cast<int>(ends / total_s * BAR));
        for (int i = from; i < to && i < BAR; ++i) bar[static_cast<std::size_t>(i)] = '#';
        std::printf("%-10s %6d %8.3f %8.3f %8.3f %7.0f %7.0f  |%s|\n", p.step.c_str(), p.thread, p.begins_s, ends,
                    ends - p.begins_s, p.begins_mb, p.ends_mb, bar.c_str());
    }
    std::printf("  resident memory highest at %.3f s: %.0f MB (sampled every 2 ms)\n", t.top_at_s, t.top_mb);
    for (const auto& [status, at] : t.statuses) std::printf("  status at %.3f s: %s\n", at, status.c_str());
}

}  // namespace

int main(int argc, char** argv)
{
    int runs = 1;
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // A non-numeric count reads as 0 from atoi and is raised to 1; other arguments are
        // positional.
        if (a == "--runs" && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else
            args.push_back(a);
    }
    if (args.empty()) {
        std::fprintf(stderr, "usage: job_timeline_bench [--runs N] TRACK [DIR]\n");
        return 2;
    }
    // The default folder is shared by every invocation and isn't removed afterwards.
    const fs::path dir = args.size() > 1 ? fs::path(args[1]) : fs::temp_directory_path() / "gts-timeline";
    fs::create_directories(dir);
    gts_app::JobSettings job;
    job.in_path = args[0];
    job.out_html = (dir / "timeline.html").string();
    job.out_png = (dir / "timeline.png").string();
    job.out_gpx = (dir / "timeline.gpx").string();
    for (int run = 0; run < runs; ++run) {
        Timeline t;
        std::atomic<bool> ended{false};
        // Polls resident memory every 2 ms until ended is set, catching peaks between the job's
        // marks.
        std::thread sampler([&] {
            while (!ended) {
                const double mb = rss_mb();
                {
                    std::lock_guard lock(t.mutex);
                    if (mb > t.top_mb) {
                        t.top_mb = mb;
                        t.top_at_s = gts_bench::seconds_since(t.start);
                    }
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
        gts_app::run_generation_job(
            job,
            [&](std::string_view status) {
                std::lock_guard lock(t.mutex);
                t.statuses.emplace_back(std::string(status), gts_bench::seconds_since(t.start));
            },
            {}, nullptr, {}, {}, [&](std::string_view step, bool begins) { t.mark(step, begins); });
        // Total is taken before the sampler is stopped, and the join comes before printing so no
        // thread still writes t while it is read.
        const double total = gts_bench::seconds_since(t.start);
        ended = true;
        sampler.join();
        std::printf("run %d: %.3f s, peak RSS %.0f MB\n", run + 1, total, gts_bench::peak_rss_mb());
        print(t, total);
    }
    return 0;
}

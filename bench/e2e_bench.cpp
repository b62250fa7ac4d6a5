// The command line's whole job (read the CSV, write the HTML map, the PNG plot and
// the GPX file) on generated tracks, timed over several runs, with its peak memory;
// beside it, in the same run, `cat` of the input and the outputs as the floor and
// gpsbabel's CSV-to-GPX conversion of the same file as the peer.
// Columns "/cat": our time over the floor's; "babel/": gpsbabel's time over ours.
//   e2e_bench [--runs N] [--no-peer] [--keep] [POINTS...]   (default 10000 100000 1000000)
#include "bench_support.hpp"

#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Run {
    double seconds = 0;
    double peak_mb = 0;
    int status = -1;
};

// Runs a program without a shell, output to /dev/null; wall time and the child's peak RSS.
Run run(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    Run r;
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.peak_mb = static_cast<double>(usage.ru_maxrss) / 1024.0;
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return r;
}

struct Figures {
    double median = 0, low = 0, high = 0, peak_mb = 0;
    bool failed = false;
};

Figures repeat(const std::vector<std::string>& args, int runs)
{
    std::vector<double> times;
    Figures f;
    for (int i = 0; i < runs; ++i) {
        const Run r = run(args);
        if (r.status != 0) f.failed = true;
        times.push_back(r.seconds);
        f.peak_mb = std::max(f.peak_mb, r.peak_mb);
    }
    std::sort(times.begin(), times.end());
    f.median = times[times.size() / 2];
    f.low = times.front();
    f.high = times.back();
    return f;
}

double mb_of(const fs::path& p)
{
    std::error_code ec;
    const auto bytes = fs::file_size(p, ec);
    return ec ? 0.0 : static_cast<double>(bytes) / 1e6;
}

}  // namespace

int main(int argc, char** argv)
{
    int runs = 5;
    bool peer = true, keep = false;
    std::vector<long> sizes;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--runs" && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
        else if (a == "--no-peer") peer = false;
        else if (a == "--keep") keep = true;
        else sizes.push_back(std::atol(a.c_str()));
    }
    if (sizes.empty()) sizes = {10'000, 100'000, 1'000'000};
    const bool have_gpsbabel = peer && run({"gpsbabel", "-V"}).status == 0;

    const fs::path dir = fs::temp_directory_path() / ("gts-e2e-" + std::to_string(getpid()));
    fs::create_directories(dir);
    std::printf("gps-track-speed end to end: read CSV, write HTML + PNG + GPX; %d runs each, wall time "
                "median [min-max], peak RSS of the process\n\n", runs);
    std::printf("%9s %8s | %-26s %7s | %-8s | %-17s %7s | %7s %8s\n", "points", "CSV MB", "gps-track-speed s",
                "peak MB", "cat s", "gpsbabel s", "peak MB", "/cat", "babel/");

    struct Row { long points; double median; };
    std::vector<Row> rows;
    bool all_ok = true;
    for (const long points : sizes) {
        const fs::path csv = dir / ("track_" + std::to_string(points) + ".csv");
        const fs::path html = dir / "out.html", png = dir / "out.png", gpx = dir / "out.gpx", babel = dir / "babel.gpx";
        gts_bench::write_circuit_csv(csv, points);
        const std::vector<std::string> job = {GTS_CLI_PATH, "--html", html, "--png", png, "--gpx", gpx, csv};
        run(job);  // warms the page cache and the outputs' blocks
        const Figures cli = repeat(job, runs);
        const Figures cat = repeat({"cat", csv, html, png, gpx}, runs);
        Figures peer_figures;
        if (have_gpsbabel)
            peer_figures = repeat({"gpsbabel", "-i", "unicsv", "-f", csv, "-o", "gpx", "-F", babel}, std::min(runs, 3));

        char cli_text[64], babel_text[64] = "-", ratio[32] = "-";
        std::snprintf(cli_text, sizeof cli_text, "%.3f [%.3f-%.3f]%s", cli.median, cli.low, cli.high,
                      cli.failed ? " FAILED" : "");
        if (have_gpsbabel) {
            std::snprintf(babel_text, sizeof babel_text, "%.3f [%.3f-%.3f]", peer_figures.median, peer_figures.low,
                          peer_figures.high);
            std::snprintf(ratio, sizeof ratio, "%.1fx", peer_figures.median / cli.median);
        }
        std::printf("%9ld %8.1f | %-26s %7.0f | %-8.3f | %-17s %7.0f | %6.1fx %8s\n", points, mb_of(csv), cli_text,
                    cli.peak_mb, cat.median, babel_text, peer_figures.peak_mb, cli.median / cat.median, ratio);
        std::printf("%9s outputs: HTML %.1f MB, PNG %.2f MB, GPX %.1f MB\n", "", mb_of(html), mb_of(png), mb_of(gpx));
        std::fflush(stdout);
        all_ok = all_ok && !cli.failed;
        rows.push_back({points, cli.median});
        if (!keep)
            for (const auto& p : {csv, html, png, gpx, babel}) fs::remove(p);
    }

    std::printf("\ngrowth (time ratio for 10x the points, linear is 10x, target at most 12x):");
    for (std::size_t i = 1; i < rows.size(); ++i)
        if (rows[i].points == rows[i - 1].points * 10)
            std::printf("  %ld -> %ld: %.1fx", rows[i - 1].points, rows[i].points, rows[i].median / rows[i - 1].median);
    std::printf("\n");
    if (!keep) fs::remove_all(dir);
    else std::printf("files kept in %s\n", dir.c_str());
    return all_ok ? 0 : 1;
}

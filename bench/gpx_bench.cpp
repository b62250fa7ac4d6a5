// GPX writing and reading on a 1,000,000-point track with elevation, time and
// RTK, against gpsbabel reading and writing the same file. The read runs in a
// child process of its own so that its peak memory isn't mixed up with the
// record built here for writing.
#include "bench_support.hpp"
#include "gps_track_speed.hpp"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// CPU seconds (user + system) of this process, or of its waited-for children.
// The machine is shared, so wall time alone says little about the code.
double cpu_seconds(int who)
{
    rusage u{};
    ::getrusage(who, &u);
    auto sec = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return sec(u.ru_utime) + sec(u.ru_stime);
}

double median_of(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Child mode: read the file once in full mode and print "seconds cpu_seconds peak_mb points".
int read_once(const char* path)
{
    const auto start = std::chrono::steady_clock::now();
    const double cpu_start = cpu_seconds(RUSAGE_SELF);
    const auto track = gps_track_speed::load_gpx(path, true);
    const double t = gts_bench::seconds_since(start);
    const double cpu = cpu_seconds(RUSAGE_SELF) - cpu_start;
    std::printf("%.6f %.6f %.3f %zu\n", t, cpu, gts_bench::peak_rss_mb(), track.lat.size());
    return 0;
}

struct ReadFigures {
    double seconds = 0, cpu = 0, peak_mb = 0;
    std::size_t points = 0;
};

ReadFigures read_in_child(const std::filesystem::path& gpx)
{
    int fds[2];
    if (::pipe(fds) != 0) std::exit(1);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(fds[1], STDOUT_FILENO);
        ::close(fds[0]);
        ::execl("/proc/self/exe", "gpx_bench", "--read", gpx.c_str(), static_cast<char*>(nullptr));
        std::_Exit(127);
    }
    ::close(fds[1]);
    char text[128] = {};
    std::size_t used = 0;
    ssize_t got;
    while (used < sizeof text - 1 && (got = ::read(fds[0], text + used, sizeof text - 1 - used)) > 0)
        used += static_cast<std::size_t>(got);
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ReadFigures f;
    if (std::sscanf(text, "%lf %lf %lf %zu", &f.seconds, &f.cpu, &f.peak_mb, &f.points) != 4) {
        std::fprintf(stderr, "reading child failed: %s\n", text);
        std::exit(1);
    }
    return f;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::string(argv[1]) == "--read") return read_once(argv[2]);
    // gpx_bench [POINTS] [--write-only]: the writing figure alone, its file kept in OUT
    // when GTS_KEEP is set (to compare the bytes of two builds).
    const bool write_only = argc > 1 && std::string(argv[argc - 1]) == "--write-only";
    const std::size_t n = argc > 1 + write_only ? std::stoul(argv[1]) : 1'000'000;

    std::vector<double> lat(n), lon(n), spd(n), ele(n);
    std::vector<std::string> time(n);
    std::vector<std::int64_t> rtk(n);
    char stamp[40];
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t s = i / 4;
        lat[i] = 37.5 + static_cast<double>(i) * 1.1e-6;
        lon[i] = 127.0 + static_cast<double>(i) * 1.3e-6;
        spd[i] = static_cast<double>(i % 3100) * 0.1 + 0.0123;
        ele[i] = 30.0 + static_cast<double>(i % 500) * 0.1;
        std::snprintf(stamp, sizeof stamp, "2024-05-01 %02zu:%02zu:%02zu.%02zu", 10 + s / 3600 % 14, s / 60 % 60,
                      s % 60, (i % 4) * 25);
        time[i] = stamp;
        rtk[i] = static_cast<std::int64_t>(i % 6);
    }

    const auto dir = std::filesystem::temp_directory_path() / ("gts-gpx-bench-" + std::to_string(::getpid()));
    const auto big = dir / "big.gpx";
    std::vector<double> write_times, write_cpu;
    for (int run = 0; run < 3; ++run) {
        const auto start = std::chrono::steady_clock::now();
        const double cpu_start = cpu_seconds(RUSAGE_SELF);
        gps_track_speed::save_gpx(lat, lon, spd, big, ele, time, rtk, "KESTRAVO Track");
        write_times.push_back(gts_bench::seconds_since(start));
        write_cpu.push_back(cpu_seconds(RUSAGE_SELF) - cpu_start);
    }
    const double write_s = median_of(write_times), write_c = median_of(write_cpu);
    const double mb = static_cast<double>(std::filesystem::file_size(big)) / 1e6;
    std::printf("save_gpx %zu points (ele, time, rtk), %.1f MB: median of 3 %.3f s wall, %.3f s CPU (target < 1.0 s)\n",
                n, mb, write_s, write_c);

    if (write_only) {
        std::error_code ignored;
        if (const char* keep = std::getenv("GTS_KEEP")) std::filesystem::rename(big, keep, ignored);
        std::filesystem::remove_all(dir, ignored);
        return 0;
    }

    std::vector<double> read_times, read_cpu;
    ReadFigures last;
    for (int run = 0; run < 3; ++run) {
        last = read_in_child(big);
        read_times.push_back(last.seconds);
        read_cpu.push_back(last.cpu);
    }
    const double read_s = median_of(read_times), read_c = median_of(read_cpu);
    std::printf("load_gpx(full) %zu points: median of 3 %.3f s wall, %.3f s CPU (target < 1.5 s)\n", last.points,
                read_s, read_c);
    std::printf("peak RSS of the reading process %.0f MB = %.2f x file size (target < 4)\n", last.peak_mb,
                last.peak_mb / mb);

    // The auto_speed switch on the same file (its times parsed, m/s speed elements
    // looked for), in process, side by side with the plain reading; CPU time too, as
    // wall time on a shared machine swings with the other work.
    std::vector<double> plain_times, auto_times, plain_cpu, auto_cpu;
    for (int run = 0; run < 3; ++run)
        for (bool auto_speed : {false, true}) {
            const auto start = std::chrono::steady_clock::now();
            const double cpu_start = cpu_seconds(RUSAGE_SELF);
            (void)gps_track_speed::load_gpx(big, {.full = true, .auto_speed = auto_speed});
            (auto_speed ? auto_times : plain_times).push_back(gts_bench::seconds_since(start));
            (auto_speed ? auto_cpu : plain_cpu).push_back(cpu_seconds(RUSAGE_SELF) - cpu_start);
        }
    const double plain_s = median_of(plain_times), auto_s = median_of(auto_times);
    const double plain_c = median_of(plain_cpu), auto_c = median_of(auto_cpu);
    std::printf("load_gpx with auto_speed: %.3f s against %.3f s without, %+.0f %%; CPU %.3f s against %.3f s, %+.0f %% "
                "(target at most +30 %%)\n",
                auto_s, plain_s, (auto_s / plain_s - 1) * 100, auto_c, plain_c, (auto_c / plain_c - 1) * 100);

    if (std::system("command -v gpsbabel >/dev/null 2>&1") == 0) {
        const std::string cmd = "gpsbabel -i gpx -f '" + big.string() + "' -o gpx -F '" + (dir / "out.gpx").string() + "'";
        const auto start = std::chrono::steady_clock::now();
        const double cpu_start = cpu_seconds(RUSAGE_CHILDREN);
        const int rc = std::system(cmd.c_str());
        const double babel_s = gts_bench::seconds_since(start);
        const double babel_c = cpu_seconds(RUSAGE_CHILDREN) - cpu_start;
        std::printf("gpsbabel gpx -> gpx on the same file: %.3f s wall, %.3f s CPU (exit %d)\n", babel_s, babel_c, rc);
        std::printf("ours read + write %.3f s wall: %.1f x faster than gpsbabel; %.3f s CPU: %.1f x (target >= 5)\n",
                    read_s + write_s, babel_s / (read_s + write_s), read_c + write_c, babel_c / (read_c + write_c));
    } else {
        std::printf("gpsbabel not installed: no comparison\n");
    }
    std::error_code ignored;
    if (!std::getenv("GTS_KEEP")) std::filesystem::remove_all(dir, ignored);
    return 0;
}

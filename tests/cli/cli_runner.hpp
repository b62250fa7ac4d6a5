// Runs the built command line as a user would, without a shell, and captures
// what it prints.
#pragma once

#include "test_support.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace gts_test {

struct Outcome {
    int exit_code;
    std::string out, err;
    double seconds;
};

// What the child gets before it starts the program.
struct ChildLimits {
    std::optional<rlim_t> max_file_bytes;  // RLIMIT_FSIZE: a write beyond it fails with EFBIG
    bool as_nobody = false;                // drop root's privileges, so that file modes count
    std::optional<rlim_t> max_address_bytes;  // RLIMIT_AS: memory beyond it can't be had
    bool stdout_full = false;              // stdout is /dev/full: every write to it fails
};

constexpr uid_t NOBODY = 65534;

// Runs the command line without a shell. fork+exec rather than posix_spawn,
// because the limits must be set in the child.
inline Outcome run_cli(std::vector<std::string> args, const std::filesystem::path& cwd, ChildLimits limits = {})
{
    gts_test::TempDir capture;
    const auto out_path = capture / "out", err_path = capture / "err";
    args.insert(args.begin(), GTS_CLI_PATH);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        // Only async-signal-safe calls from here on.
        if (chdir(cwd.c_str()) != 0) _exit(120);
        const int out = limits.stdout_full ? open("/dev/full", O_WRONLY)
                                           : open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(121);
        if (limits.max_file_bytes) {
            // Ignored, SIGXFSZ no longer kills the writer: write() fails with EFBIG instead, as on a full disk.
            signal(SIGXFSZ, SIG_IGN);
            const rlimit lim{*limits.max_file_bytes, *limits.max_file_bytes};
            if (setrlimit(RLIMIT_FSIZE, &lim) != 0) _exit(122);
        }
        if (limits.as_nobody && (setgid(NOBODY) != 0 || setuid(NOBODY) != 0)) _exit(123);
        if (limits.max_address_bytes) {
            const rlimit lim{*limits.max_address_bytes, *limits.max_address_bytes};
            if (setrlimit(RLIMIT_AS, &lim) != 0) _exit(125);
        }
        execve(argv[0], argv.data(), environ);
        _exit(124);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return {-1, "", "fork failed", 0};
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), gts_test::read_file(out_path),
            gts_test::read_file(err_path), seconds};
}

// A small valid logger table.
inline constexpr const char* TRACK_CSV =
    "Time,Latitude,Longitude,Altitude,Speed(km/h),RTK\n"
    "2024-05-01 10:00:00,37.5,127.0,10,0,4\n"
    "2024-05-01 10:00:01,37.5001,127.0001,11,50,4\n"
    "2024-05-01 10:00:02,37.5002,127.0003,12,120,5\n";

}  // namespace gts_test

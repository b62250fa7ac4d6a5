#ifndef _WIN32

#include "platform.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace gts_cli {

namespace {

// The one flag the handler sets; a lock-free atomic store is safe in a signal handler.
std::atomic<bool>* interrupt_flag = nullptr;

extern "C" void on_interrupt(int) { interrupt_flag->store(true); }

}  // namespace

void cancel_on_interrupt(std::atomic<bool>& flag)
{
    static_assert(std::atomic<bool>::is_always_lock_free);
    interrupt_flag = &flag;
    struct sigaction handler {};
    handler.sa_handler = on_interrupt;
    sigemptyset(&handler.sa_mask);
    handler.sa_flags = SA_RESTART;  // reads and writes carry on; the job's next check sees the flag
    ::sigaction(SIGINT, &handler, nullptr);
}

std::vector<std::string> utf8_arguments(int argc, char** argv) { return std::vector<std::string>(argv, argv + argc); }

bool open_in_browser(const std::string& url)
{
    pid_t pid = 0;
    std::string program = "xdg-open";
    char* argv[] = {program.data(), const_cast<char*>(url.c_str()), nullptr};
    if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ) != 0) return false;
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace gts_cli

#endif

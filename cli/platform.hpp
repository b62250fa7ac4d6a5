// What the command line needs from the system it runs on, in one place:
// platform_posix.cpp and platform_windows.cpp implement it (CMake picks one).
#pragma once

#include <atomic>
#include <string>
#include <vector>

namespace gts_cli {

// The program's arguments as UTF-8 text. On Windows they are read again as the
// wide text the system keeps (argv holds them in the narrow code page, which
// can't hold every name), and the console is set to show UTF-8 output.
std::vector<std::string> utf8_arguments(int argc, char** argv);

// From now on Ctrl+C (SIGINT; on Windows also Ctrl+Break) sets `flag` instead of
// ending the program, so the job stops at its next check and says so. `flag` must
// outlive the program's run.
void cancel_on_interrupt(std::atomic<bool>& flag);

// Hands the URL to the desktop's browser without a shell; whether it could be started.
bool open_in_browser(const std::string& url);

}  // namespace gts_cli

#ifdef _WIN32

#include "platform.hpp"

#include <windows.h>
#include <shellapi.h>

#include <cstdint>

namespace gts_cli {

namespace {

std::string utf8_of(const wchar_t* wide)
{
    const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (bytes <= 1) return {};
    std::string text(static_cast<std::size_t>(bytes), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide, -1, text.data(), bytes, nullptr, nullptr);
    text.pop_back();  // the terminating NUL
    return text;
}

std::wstring wide_of(const std::string& utf8)
{
    const int chars = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring text(static_cast<std::size_t>(chars > 0 ? chars : 0), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), text.data(), chars);
    return text;
}

// The one flag the console's handler sets (on a thread the system starts for it).
std::atomic<bool>* interrupt_flag = nullptr;

BOOL WINAPI on_console_event(DWORD event)
{
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;  // closing or logging off: the default
    interrupt_flag->store(true);
    return TRUE;
}

}  // namespace

void cancel_on_interrupt(std::atomic<bool>& flag)
{
    interrupt_flag = &flag;
    ::SetConsoleCtrlHandler(on_console_event, TRUE);
}

std::vector<std::string> utf8_arguments(int argc, char** argv)
{
    // Korean status texts and messages are UTF-8; the console shows them as such.
    ::SetConsoleOutputCP(CP_UTF8);
    int count = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (wide == nullptr) return std::vector<std::string>(argv, argv + argc);
    std::vector<std::string> args;
    for (int i = 0; i < count; ++i) args.push_back(utf8_of(wide[i]));
    ::LocalFree(wide);
    return args;
}

bool open_in_browser(const std::string& url)
{
    // The desktop's handler for file URLs, the default browser; above 32 means it started.
    const auto result = reinterpret_cast<std::intptr_t>(
        ::ShellExecuteW(nullptr, L"open", wide_of(url).c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    return result > 32;
}

}  // namespace gts_cli

#endif

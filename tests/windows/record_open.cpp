// record_open ARGUMENT: stands in for the browser as the handler of .html files,
// writing what the shell handed it, as UTF-8, to the file named by the
// environment variable GTS_OPENED_RECORD.
#include <windows.h>

#include <cstdio>
#include <string>

int wmain(int argc, wchar_t** argv)
{
    const wchar_t* record = ::_wgetenv(L"GTS_OPENED_RECORD");
    if (record == nullptr || argc < 2) return 2;
    const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, argv[1], -1, nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(bytes > 0 ? bytes : 1), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, argv[1], -1, text.data(), bytes, nullptr, nullptr);
    text.back() = '\n';  // in place of the terminating NUL
    std::FILE* out = ::_wfopen(record, L"wb");
    if (out == nullptr) return 1;
    std::fwrite(text.data(), 1, text.size(), out);
    return std::fclose(out) == 0 ? 0 : 1;
}

#ifdef _WIN32

#include "io/system_files.hpp"

#include <windows.h>

#include <algorithm>
#include <string>

namespace gps_track_speed::detail::sys {

namespace {

HANDLE handle_of(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }
std::intptr_t handle_value(HANDLE handle) { return reinterpret_cast<std::intptr_t>(handle); }
const std::intptr_t NO_HANDLE = handle_value(INVALID_HANDLE_VALUE);

// The system's description in UTF-8: std::system_category() would give it in the
// narrow code page, which doesn't mix with the UTF-8 of the rest of a message.
std::string system_text(DWORD err)
{
    wchar_t* wide = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, err, 0,
        reinterpret_cast<wchar_t*>(&wide), 0, nullptr);
    std::string text;
    if (length > 0) {
        const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
        text.resize(static_cast<std::size_t>(std::max(bytes, 0)));
        ::WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(length), text.data(), bytes, nullptr, nullptr);
    }
    ::LocalFree(wide);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.'))
        text.pop_back();
    return text.empty() ? "Windows error " + std::to_string(err) : text;
}

[[noreturn]] void fail(DWORD err)
{
    Cause cause = Cause::other;
    if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND) cause = Cause::not_found;
    else if (err == ERROR_CANT_RESOLVE_FILENAME) cause = Cause::symlink_loop;
    else if (err == ERROR_ACCESS_DENIED) cause = Cause::no_permission;
    throw SystemError(cause, system_text(err));
}

// Marks an open file to be removed by the system when its last handle closes, so
// a temporary goes away even when the process is killed; false clears the mark.
bool set_delete_on_close(HANDLE file, bool remove)
{
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = remove ? TRUE : FALSE;
    return ::SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

}  // namespace

InputFile::InputFile(const std::filesystem::path& path)
{
    // Backup semantics open a folder too, so that it is told apart from a missing file.
    const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) fail(::GetLastError());
    handle_ = handle_value(file);
    if (::GetFileType(file) != FILE_TYPE_DISK) return;  // a pipe or a device such as CON
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(file, &info)) {
        const DWORD err = ::GetLastError();
        ::CloseHandle(file);
        fail(err);
    }
    kind_ = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? FileKind::directory : FileKind::regular;
    size_ = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
}

InputFile::~InputFile() { ::CloseHandle(handle_of(handle_)); }

std::size_t InputFile::read_some(char* into, std::size_t n)
{
    DWORD got = 0;
    const DWORD ask = static_cast<DWORD>(std::min<std::size_t>(n, DWORD{1} << 30));
    if (!::ReadFile(handle_of(handle_), into, ask, &got, nullptr)) {
        const DWORD err = ::GetLastError();
        if (err == ERROR_HANDLE_EOF || err == ERROR_BROKEN_PIPE) return 0;
        fail(err);
    }
    return got;
}

// The temporary has a name in the target's folder from the start (Windows has no
// unnamed files), but unless always_named is asked for, the system removes it if
// the process dies before commit(). ReplaceFileW keeps what the replaced file had:
// its attributes, access control list and creation time.
PendingFile::PendingFile(const std::filesystem::path& target, Naming naming) : target_(target), handle_(NO_HANDLE)
{
    const auto dir = folder_of(target);
    for (int attempt = 0;; ++attempt) {
        temp_ = temporary_name(dir);
        const HANDLE file =
            ::CreateFileW(temp_.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            handle_ = handle_value(file);
            break;
        }
        const DWORD err = ::GetLastError();
        temp_.clear();
        if ((err != ERROR_FILE_EXISTS && err != ERROR_ALREADY_EXISTS) || attempt == 100) fail(err);
    }
    // Only a safeguard: without it the destructor still removes the file.
    if (naming == Naming::unnamed_where_possible) set_delete_on_close(handle_of(handle_), true);
}

PendingFile::~PendingFile() { discard(); }

void PendingFile::discard() noexcept
{
    if (handle_ != NO_HANDLE) ::CloseHandle(handle_of(handle_));
    handle_ = NO_HANDLE;
    if (!temp_.empty()) ::DeleteFileW(temp_.c_str());
    temp_.clear();
}

void PendingFile::write_all(const char* data, std::size_t n)
{
    std::size_t done = 0;
    while (done < n) {
        DWORD wrote = 0;
        const DWORD ask = static_cast<DWORD>(std::min<std::size_t>(n - done, DWORD{1} << 30));
        if (!::WriteFile(handle_of(handle_), data + done, ask, &wrote, nullptr)) {
            const DWORD err = ::GetLastError();
            discard();
            fail(err);
        }
        done += wrote;
    }
}

void PendingFile::commit()
{
    const HANDLE file = handle_of(handle_);
    if (!set_delete_on_close(file, false)) {
        const DWORD err = ::GetLastError();
        discard();
        fail(err);
    }
    handle_ = NO_HANDLE;
    if (!::CloseHandle(file)) {
        const DWORD err = ::GetLastError();
        discard();
        fail(err);
    }
    // ReplaceFileW needs an existing target and keeps its attributes; a new target,
    // or one ReplaceFileW can't handle (some network shares), is moved into place.
    const bool replaced = ::ReplaceFileW(target_.c_str(), temp_.c_str(), nullptr,
                                         REPLACEFILE_IGNORE_MERGE_ERRORS | REPLACEFILE_IGNORE_ACL_ERRORS, nullptr,
                                         nullptr) != 0;
    if (!replaced && !::MoveFileExW(temp_.c_str(), target_.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const DWORD err = ::GetLastError();
        discard();
        fail(err);
    }
    temp_.clear();
}

}  // namespace gps_track_speed::detail::sys

#endif

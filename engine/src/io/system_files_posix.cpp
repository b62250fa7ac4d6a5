#ifndef _WIN32

#include "io/system_files.hpp"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <signal.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace gps_track_speed::detail::sys {

namespace {

[[noreturn]] void fail(int err)
{
    Cause cause = Cause::other;
    if (err == ENOENT || err == ENOTDIR) cause = Cause::not_found;
    else if (err == ELOOP) cause = Cause::symlink_loop;
    else if (err == EACCES || err == EPERM) cause = Cause::no_permission;
    throw SystemError(cause, std::system_category().message(err));
}

int fd_of(std::intptr_t handle) { return static_cast<int>(handle); }

// Named temporaries that a terminating signal must remove. The handler may only
// read plain memory and call unlink(), so the names live in fixed slots, and a
// slot is armed only once its name is complete.
struct CleanupSlot {
    std::atomic<bool> taken{false};
    std::atomic<bool> armed{false};
    char path[PATH_MAX];
};
constexpr int CLEANUP_SLOTS = 32;
CleanupSlot cleanup_slots[CLEANUP_SLOTS];

extern "C" void remove_temporaries_and_die(int sig)
{
    for (auto& slot : cleanup_slots)
        if (slot.armed.load(std::memory_order_acquire)) ::unlink(slot.path);
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(sig, &fallback, nullptr);
    ::raise(sig);  // delivered when the handler returns: the process ends as the signal meant
}

// Only signals whose default is to end the process quietly get the handler; one
// that the program ignores or handles itself is left alone.
void install_cleanup_handler()
{
    static std::once_flag once;
    std::call_once(once, [] {
        for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
            struct sigaction current {};
            if (::sigaction(sig, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) continue;
            struct sigaction handler {};
            handler.sa_handler = remove_temporaries_and_die;
            sigemptyset(&handler.sa_mask);
            ::sigaction(sig, &handler, nullptr);
        }
    });
}

// Arms a slot with `path`; -1 when all slots are in use (the file is then removed
// only by its owner, not by a signal).
int arm_cleanup(const std::filesystem::path& path)
{
    const std::string& text = path.native();
    if (text.size() >= PATH_MAX) return -1;
    install_cleanup_handler();
    for (int i = 0; i < CLEANUP_SLOTS; ++i) {
        bool expected = false;
        if (!cleanup_slots[i].taken.compare_exchange_strong(expected, true)) continue;
        std::memcpy(cleanup_slots[i].path, text.c_str(), text.size() + 1);
        cleanup_slots[i].armed.store(true, std::memory_order_release);
        return i;
    }
    return -1;
}

void disarm_cleanup(int& slot)
{
    if (slot < 0) return;
    cleanup_slots[slot].armed.store(false, std::memory_order_release);
    cleanup_slots[slot].taken.store(false);
    slot = -1;
}

// A name temporary_name() makes: ".gts-" and eight lowercase hexadecimal digits.
bool is_temporary_name(const char* name)
{
    if (std::strncmp(name, ".gts-", 5) != 0 || std::strlen(name) != 13) return false;
    for (const char* p = name + 5; *p; ++p)
        if (!((*p >= '0' && *p <= '9') || (*p >= 'a' && *p <= 'f'))) return false;
    return true;
}

// A process killed (SIGKILL, a power cut) in the instant between giving a finished
// file its temporary name and renaming it over the target leaves a complete copy
// under that name. Such leftovers of this tool, this user's and untouched for over
// a minute (a file being written is touched at every write), are removed when the
// next output in that folder begins. Failures change nothing and are ignored.
void sweep_leftover_temporaries(const std::filesystem::path& dir)
{
    constexpr std::time_t LEFTOVER_AGE_S = 60;
    DIR* listing = ::opendir(dir.c_str());
    if (!listing) return;
    const int dir_fd = ::dirfd(listing);
    const std::time_t now = std::time(nullptr);
    while (const dirent* entry = ::readdir(listing)) {
        if (!is_temporary_name(entry->d_name)) continue;
        struct stat st {};
        if (::fstatat(dir_fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && now - st.st_mtime > LEFTOVER_AGE_S)
            ::unlinkat(dir_fd, entry->d_name, 0);
    }
    ::closedir(listing);
}

}  // namespace

InputFile::InputFile(const std::filesystem::path& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) fail(errno);
    handle_ = fd;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int err = errno;
        ::close(fd);
        fail(err);
    }
    kind_ = S_ISREG(st.st_mode) ? FileKind::regular : S_ISDIR(st.st_mode) ? FileKind::directory : FileKind::other;
    size_ = static_cast<std::uint64_t>(st.st_size);
}

InputFile::~InputFile() { ::close(fd_of(handle_)); }

std::size_t InputFile::read_some(char* into, std::size_t n)
{
    for (;;) {
        const ssize_t got = ::read(fd_of(handle_), into, n);
        if (got >= 0) return static_cast<std::size_t>(got);
        if (errno != EINTR) fail(errno);
    }
}

PendingFile::PendingFile(const std::filesystem::path& target, Naming naming) : target_(target), handle_(-1)
{
    const auto dir = folder_of(target);
    sweep_leftover_temporaries(dir);
    int fd = -1;
#ifdef O_TMPFILE
    // Linking an unnamed file into place goes through /proc/self/fd; without /proc
    // (some containers) the file gets a name from the start.
    if (naming == Naming::unnamed_where_possible && ::access("/proc/self/fd", X_OK) == 0)
        fd = ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
#else
    (void)naming;
#endif
    if (fd < 0) {
        // File systems without O_TMPFILE, or none on this system: a named temporary.
        for (int attempt = 0; fd < 0; ++attempt) {
            temp_ = temporary_name(dir);
            cleanup_slot_ = arm_cleanup(temp_);
            fd = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd >= 0) break;
            const int err = errno;
            disarm_cleanup(cleanup_slot_);
            temp_.clear();
            if (err != EEXIST || attempt == 100) fail(err);
        }
    }
    handle_ = fd;

    // A track shows where someone lives: a file kept private stays private when replaced.
    struct stat old {};
    if (::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
        if (::fchown(fd, old.st_uid, old.st_gid) != 0) {
            // Only the owner's own group or root may hand a file over; the bits below still apply.
        }
        if (::fchmod(fd, old.st_mode & 07777) != 0) {
            const int err = errno;
            discard();
            fail(err);
        }
    }
}

PendingFile::~PendingFile() { discard(); }

void PendingFile::discard() noexcept
{
    if (handle_ >= 0) ::close(fd_of(handle_));
    handle_ = -1;
    if (!temp_.empty()) ::unlink(temp_.c_str());
    temp_.clear();
    disarm_cleanup(cleanup_slot_);
}

void PendingFile::write_all(const char* data, std::size_t n)
{
    std::size_t done = 0;
    while (done < n) {
        const ssize_t wrote = ::write(fd_of(handle_), data + done, n - done);
        if (wrote < 0) {
            if (errno == EINTR) continue;
            const int err = errno;
            discard();
            fail(err);
        }
        done += static_cast<std::size_t>(wrote);
    }
}

void PendingFile::commit()
{
    const int fd = fd_of(handle_);
    if (temp_.empty()) {
        const std::string proc_path = "/proc/self/fd/" + std::to_string(fd);
        // Where no file is in the way, the unnamed file is linked to the target in
        // one step, and no name of ours is ever seen.
        if (::linkat(AT_FDCWD, proc_path.c_str(), AT_FDCWD, target_.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            handle_ = -1;
            if (::close(fd) != 0) {
                const int err = errno;
                ::unlink(target_.c_str());  // it wasn't there before
                fail(err);
            }
            return;
        }
        if (errno != EEXIST) {
            const int err = errno;
            discard();
            fail(err);
        }
        // A link can't replace a file, and no call links an unnamed file over one
        // (Linux has no such flag for linkat, and renameat2 needs a name to move):
        // the file gets a short name for the instant before the rename. A kill in
        // that instant leaves it, for the sweep of the next job in the folder.
        const auto dir = folder_of(target_);
        for (int attempt = 0;; ++attempt) {
            temp_ = temporary_name(dir);
            cleanup_slot_ = arm_cleanup(temp_);
            if (::linkat(AT_FDCWD, proc_path.c_str(), AT_FDCWD, temp_.c_str(), AT_SYMLINK_FOLLOW) == 0) break;
            const int err = errno;
            disarm_cleanup(cleanup_slot_);
            temp_.clear();
            if (err != EEXIST || attempt == 100) {
                discard();
                fail(err);
            }
        }
    }
    handle_ = -1;
    if (::close(fd) != 0) {
        const int err = errno;
        discard();
        fail(err);
    }
    if (::rename(temp_.c_str(), target_.c_str()) != 0) {
        const int err = errno;
        discard();
        fail(err);
    }
    temp_.clear();
    disarm_cleanup(cleanup_slot_);
}

}  // namespace gps_track_speed::detail::sys

#endif

// The file calls that differ between operating systems, behind one small
// interface: opening a file for reading without blocking, and a new file that
// stays invisible (or is removed) until it atomically replaces its target.
// system_files_posix.cpp and system_files_windows.cpp implement it (CMake picks
// one); file_io.cpp builds the user's messages on top. The memory calls are in
// system_memory.hpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace gps_track_speed::detail::sys {

// Why a system call failed, where the messages tell the cases apart.
enum class Cause { other, not_found, symlink_loop, no_permission };

// A failed system call; what() is the system's own description of it.
class SystemError : public std::runtime_error {
public:
    SystemError(Cause cause, const std::string& text) : std::runtime_error(text), cause(cause) {}
    Cause cause;
};

enum class FileKind { regular, directory, other };

// An input file open for reading. Opening never waits for a writer, so a FIFO is
// found out by its kind instead of hanging the job.
class InputFile {
public:
    explicit InputFile(const std::filesystem::path& path);  // throws SystemError
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    FileKind kind() const { return kind_; }
    std::uint64_t size() const { return size_; }
    // Reads up to `n` bytes; 0 at the end of the file. Throws SystemError.
    std::size_t read_some(char* into, std::size_t n);

private:
    std::intptr_t handle_;
    FileKind kind_ = FileKind::other;
    std::uint64_t size_ = 0;
};

// A new file for `target` (a path whose last component is no symbolic link) that
// no one sees until commit() puts it in the target's place in one step. Until
// then it has no name where the system allows that (Linux's O_TMPFILE, linked
// straight to a target that doesn't exist yet); where it needs one, it gets a
// short name beside the target that is removed when the object is destroyed and,
// on POSIX systems, when SIGINT, SIGTERM or SIGHUP end the process (on Windows the
// system removes it when the process dies). On POSIX systems a name left by a
// process killed outright (SIGKILL) is removed by the next PendingFile in that
// folder once it is a minute old. What the
// replaced file had carries over: its permission bits on POSIX systems, its
// attributes and access control list on Windows (ReplaceFileW).
class PendingFile {
public:
    enum class Naming { unnamed_where_possible, always_named };
    explicit PendingFile(const std::filesystem::path& target,
                         Naming naming = Naming::unnamed_where_possible);  // throws SystemError
    ~PendingFile();
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    void write_all(const char* data, std::size_t n);  // throws SystemError
    void commit();                                    // throws SystemError; the file is gone after a failure

    // Whether the file under way has a name in the target's folder.
    bool is_named() const { return !temp_.empty(); }

private:
    void discard() noexcept;

    std::filesystem::path target_;
    std::filesystem::path temp_;  // empty while the file has no name
    std::intptr_t handle_;
    int cleanup_slot_ = -1;  // POSIX: the temporary's entry in the signal handler's list
};

// For both implementations: a fresh short name for a temporary in `dir` (short,
// so that it never makes a legal target name too long), and the folder a target
// lies in ("." for a bare name).
std::filesystem::path temporary_name(const std::filesystem::path& dir);
std::filesystem::path folder_of(const std::filesystem::path& target);

}  // namespace gps_track_speed::detail::sys

// Whole-file input and all-or-nothing output, shared by the readers and writers.
#pragma once

#include "io/system_files.hpp"

#include "gps_track_speed.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace gps_track_speed::detail {

// The path as the user wrote it, for messages: utf8_text of the public header.
std::string display_path(const std::filesystem::path& p);

// Reads a whole file into memory. Fails with a message naming the path when it
// can't be opened, isn't a regular file (a folder, FIFO, device or socket), is
// too large for this machine's memory, or can't be read. With a flag, the file is
// read in pieces and the read stops at the first piece after the flag is set.
std::string read_whole_file(const std::filesystem::path& path, const CancelFlag* cancel = nullptr);

// Creates the directory of the absolute form of `out`, with missing parents.
// A path without a file name is refused before anything is created.
void create_output_dir(const std::filesystem::path& out);

// The file that writing to `out` changes: a symbolic link is followed to its
// target, so that the link stays and its target gets the new content.
std::filesystem::path written_through(const std::filesystem::path& out);

// Writes into a new file that replaces the target (or the target of a symbolic
// link at the target) in one step on commit(), so a failure never leaves a
// half-written file or destroys the old one, and a killed process leaves nothing
// named behind. Without commit() the new file is discarded. A target that exists
// and isn't a regular file is refused before anything is created. With a flag, each
// spill of the buffer and the commit first check it: a cancelled file is discarded.
class AtomicOutputFile {
public:
    explicit AtomicOutputFile(const std::filesystem::path& target, const CancelFlag* cancel = nullptr);
    ~AtomicOutputFile() = default;
    AtomicOutputFile(const AtomicOutputFile&) = delete;
    AtomicOutputFile& operator=(const AtomicOutputFile&) = delete;

    // Buffered; large writers append in pieces and let the buffer spill.
    void write(std::string_view bytes);
    // A buffer the caller fills and then hands back with flush_if_full().
    std::string& buffer() { return buffer_; }
    void flush_if_full() { if (buffer_.size() >= kSpill) spill(); }
    void commit();

private:
    static constexpr std::size_t kSpill = 1 << 20;
    void spill();
    [[noreturn]] void fail(const sys::SystemError& e);

    std::filesystem::path target_;
    const CancelFlag* cancel_;
    std::optional<sys::PendingFile> file_;
    std::string buffer_;
};

}  // namespace gps_track_speed::detail

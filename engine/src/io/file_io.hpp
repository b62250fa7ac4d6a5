// Whole-file input and all-or-nothing output, shared by the readers and writers.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace gps_track_speed::detail {

// The path as the user wrote it, for messages.
std::string display_path(const std::filesystem::path& p);

// Reads a whole file into memory. Fails with a message naming the path when it
// can't be opened, is a directory, or can't be read.
std::string read_whole_file(const std::filesystem::path& path);

// Creates the directory of the absolute form of `out`, with missing parents.
void create_output_dir(const std::filesystem::path& out);

// Writes into a temporary file beside the target and renames it over the target
// on commit(), so a failure never leaves a half-written file or destroys the old
// one. Without commit() the temporary file is removed.
class AtomicOutputFile {
public:
    explicit AtomicOutputFile(const std::filesystem::path& target);
    ~AtomicOutputFile();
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
    [[noreturn]] void fail(int err);

    std::filesystem::path target_;
    std::filesystem::path temp_;
    std::string buffer_;
    int fd_ = -1;
};

}  // namespace gps_track_speed::detail

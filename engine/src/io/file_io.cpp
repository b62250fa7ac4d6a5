#include "io/file_io.hpp"

#include "io/cancel_check.hpp"
#include "io/system_memory.hpp"

#include "gps_track_speed.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <new>
#include <system_error>

namespace gps_track_speed::detail {

namespace {

// A file size as people read it: "812.4 MB", "1024.0 GB".
std::string size_text(std::uint64_t bytes)
{
    char text[32];
    const double mb = static_cast<double>(bytes) / (1 << 20);
    if (mb < 1024) std::snprintf(text, sizeof text, "%.1f MB", mb);
    else std::snprintf(text, sizeof text, "%.1f GB", mb / 1024);
    return text;
}

[[noreturn]] void refuse_too_large(const std::filesystem::path& path, std::uint64_t bytes)
{
    throw Error("입력 파일이 너무 커서 이 컴퓨터의 메모리에 읽어 들일 수 없습니다: " + display_path(path) + " (" +
                size_text(bytes) + ")",
                display_path(path));
}

std::string symlink_loop_message(std::string_view which, const std::filesystem::path& path)
{
    return std::string(which) + " 경로의 심볼릭 링크가 순환합니다: " + display_path(path);
}

bool names_no_file(const std::filesystem::path& out)
{
    const auto name = out.filename();
    return name.empty() || name == "." || name == "..";
}

}  // namespace

std::string display_path(const std::filesystem::path& p) { return utf8_text(p); }

std::string read_whole_file(const std::filesystem::path& path, const CancelFlag* cancel)
{
    // A cancellable read asks for pieces small enough to read in a few tens of
    // milliseconds even from a slow disk; otherwise one request takes what is left.
    constexpr std::size_t CANCELLABLE_PIECE = 16 << 20;
    std::optional<sys::InputFile> file;
    try {
        file.emplace(path);
    } catch (const sys::SystemError& e) {
        if (e.cause == sys::Cause::symlink_loop) throw Error(symlink_loop_message("입력 파일", path), display_path(path));
        throw Error("입력 파일을 열 수 없습니다: " + display_path(path) + " (" + e.what() + ")", display_path(path));
    }
    if (file->kind() == sys::FileKind::directory)
        throw Error("입력 경로가 파일이 아니라 폴더입니다: " + display_path(path), display_path(path));
    // A FIFO or a device could wait forever or never end; a track is a file on disk.
    if (file->kind() != sys::FileKind::regular)
        throw Error("입력 파일이 일반 파일이 아닙니다 (파이프, 장치 또는 소켓): " + display_path(path),
                    display_path(path));
    const std::uint64_t memory = sys::physical_memory_bytes();
    if (memory != 0 && file->size() >= memory) refuse_too_large(path, file->size());

    std::string data;
    std::size_t used = 0;
    try {
        // Files that report no size (those of /proc) grow the buffer as they are read.
        const std::size_t capacity = static_cast<std::size_t>(file->size()) + 1;
        data.reserve(capacity);
        sys::advise_huge_pages(data.data(), capacity);
        data.resize(capacity);
        for (;;) {
            if (used == data.size()) data.resize(data.size() * 2);
            stop_if_cancelled(cancel);
            const std::size_t room = data.size() - used;
            const std::size_t got =
                file->read_some(data.data() + used, cancel ? std::min(room, CANCELLABLE_PIECE) : room);
            if (got == 0) break;
            used += got;
        }
    } catch (const std::bad_alloc&) {
        refuse_too_large(path, std::max<std::uint64_t>(file->size(), used));
    } catch (const sys::SystemError& e) {
        throw Error("입력 파일을 읽을 수 없습니다: " + display_path(path) + " (" + e.what() + ")", display_path(path));
    }
    data.resize(used);
    return data;
}

void create_output_dir(const std::filesystem::path& out)
{
    if (names_no_file(out)) throw Error(output_path_problem(out), display_path(out));
    std::error_code ec;
    const auto dir = std::filesystem::absolute(out, ec).parent_path();
    if (ec) throw Error("출력 경로를 확인할 수 없습니다: " + display_path(out) + " (" + ec.message() + ")", display_path(out));
    std::filesystem::create_directories(dir, ec);
    if (ec) throw Error("출력 폴더를 만들 수 없습니다: " + display_path(dir) + " (" + ec.message() + ")");
}

std::filesystem::path written_through(const std::filesystem::path& out)
{
    // The same bound on a chain of links as the kernel's.
    std::filesystem::path p = out;
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code ec;
        if (!std::filesystem::is_symlink(std::filesystem::symlink_status(p, ec))) return p;
        auto link = std::filesystem::read_symlink(p, ec);
        if (ec) return p;
        p = link.is_absolute() ? link : p.parent_path() / link;
    }
    throw Error(symlink_loop_message("출력", out), display_path(out));
}

AtomicOutputFile::AtomicOutputFile(const std::filesystem::path& target, const CancelFlag* cancel)
    : target_(target), cancel_(cancel)
{
    if (auto problem = output_path_problem(target); !problem.empty()) throw Error(problem, display_path(target));
    try {
        file_.emplace(written_through(target));
    } catch (const sys::SystemError& e) {
        throw Error("출력 파일을 만들 수 없습니다: " + display_path(target) + " (" + e.what() + ")", display_path(target));
    }
    buffer_.reserve(kSpill + (kSpill >> 2));
}

void AtomicOutputFile::write(std::string_view bytes)
{
    if (!cancel_) {
        buffer_.append(bytes);
        flush_if_full();
        return;
    }
    // Long texts go through the buffer a spill at a time, so each spill checks the flag.
    while (!bytes.empty()) {
        const std::size_t take = std::min(bytes.size(), kSpill);
        buffer_.append(bytes.substr(0, take));
        bytes.remove_prefix(take);
        flush_if_full();
    }
}

void AtomicOutputFile::spill()
{
    // A writer may append a long block at once (the chart's data); with a flag it goes
    // out a spill's worth at a time, each checked. The file under way is discarded
    // with this object.
    std::size_t at = 0;
    do {
        stop_if_cancelled(cancel_);
        const std::size_t piece = cancel_ ? std::min(buffer_.size() - at, kSpill) : buffer_.size() - at;
        try {
            file_->write_all(buffer_.data() + at, piece);
        } catch (const sys::SystemError& e) {
            fail(e);
        }
        at += piece;
    } while (at < buffer_.size());
    buffer_.clear();
}

void AtomicOutputFile::fail(const sys::SystemError& e)
{
    file_.reset();
    throw Error("출력 파일을 쓸 수 없습니다: " + display_path(target_) + " (" + e.what() + ")", display_path(target_));
}

void AtomicOutputFile::commit()
{
    spill();
    try {
        file_->commit();
    } catch (const sys::SystemError& e) {
        fail(e);
    }
    file_.reset();
}

}  // namespace gps_track_speed::detail

namespace gps_track_speed {

std::filesystem::path path_from_utf8(std::string_view utf8)
{
    return std::filesystem::path(std::u8string_view(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

std::string utf8_text(const std::filesystem::path& path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::string output_path_problem(const std::filesystem::path& out)
{
    using detail::display_path;
    if (detail::names_no_file(out)) return "출력 경로에 파일 이름이 없습니다: " + display_path(out);
    std::filesystem::path through;
    try {
        through = detail::written_through(out);
    } catch (const Error& e) {
        return e.what();
    }
    std::error_code ec;
    const auto status = std::filesystem::status(through, ec);
    if (ec || !std::filesystem::exists(status) || std::filesystem::is_regular_file(status)) return "";
    if (std::filesystem::is_directory(status)) return "출력 경로가 파일이 아니라 폴더입니다: " + display_path(out);
    return "출력 경로가 일반 파일이 아니므로 바꾸지 않습니다 (파이프, 장치 또는 소켓): " + display_path(out);
}

}  // namespace gps_track_speed

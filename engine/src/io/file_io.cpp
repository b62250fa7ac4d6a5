#include "io/file_io.hpp"

#include "io/bulk_memory.hpp"

#include "gps_track_speed.hpp"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <random>
#include <sys/mman.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace gps_track_speed::detail {

namespace {

std::string describe(int err) { return std::system_category().message(err); }

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() { if (fd_ >= 0) ::close(fd_); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
private:
    int fd_;
};

}  // namespace

std::string display_path(const std::filesystem::path& p)
{
    const auto text = p.u8string();
    return std::string(text.begin(), text.end());
}

std::string read_whole_file(const std::filesystem::path& path)
{
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0)
        throw Error("입력 파일을 열 수 없습니다: " + display_path(path) + " (" + describe(errno) + ")");
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        throw Error("입력 파일을 읽을 수 없습니다: " + display_path(path) + " (" + describe(errno) + ")");
    if (S_ISDIR(st.st_mode))
        throw Error("입력 경로가 파일이 아니라 폴더입니다: " + display_path(path));

    std::string data;
    std::size_t capacity = S_ISREG(st.st_mode) ? static_cast<std::size_t>(st.st_size) + 1 : 1 << 16;
    data.reserve(capacity);
    advise_huge_pages(data.data(), capacity);
    data.resize(capacity);
    std::size_t used = 0;
    for (;;) {
        if (used == data.size()) data.resize(data.size() * 2);
        ssize_t got = ::read(fd.get(), data.data() + used, data.size() - used);
        if (got < 0) {
            if (errno == EINTR) continue;
            throw Error("입력 파일을 읽을 수 없습니다: " + display_path(path) + " (" + describe(errno) + ")");
        }
        if (got == 0) break;
        used += static_cast<std::size_t>(got);
    }
    data.resize(used);
    return data;
}

void create_output_dir(const std::filesystem::path& out)
{
    std::error_code ec;
    const auto dir = std::filesystem::absolute(out, ec).parent_path();
    if (ec) throw Error("출력 경로를 확인할 수 없습니다: " + display_path(out) + " (" + ec.message() + ")");
    std::filesystem::create_directories(dir, ec);
    if (ec) throw Error("출력 폴더를 만들 수 없습니다: " + display_path(dir) + " (" + ec.message() + ")");
}

AtomicOutputFile::AtomicOutputFile(const std::filesystem::path& target) : target_(target)
{
    // The temporary file lies beside the target so that the final rename stays on one file system.
    std::random_device seed;
    std::mt19937_64 rng(seed());
    const auto dir = target.parent_path();
    const auto name = target.filename().native();
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp_ = dir / ("." + name + ".tmp-" + std::to_string(rng() % 1000000000ULL));
        fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ >= 0) break;
        if (errno != EEXIST)
            throw Error("출력 파일을 만들 수 없습니다: " + display_path(target) + " (" + describe(errno) + ")");
    }
    if (fd_ < 0) throw Error("출력 파일을 만들 수 없습니다: " + display_path(target));
    buffer_.reserve(kSpill + (kSpill >> 2));
}

AtomicOutputFile::~AtomicOutputFile()
{
    if (fd_ >= 0) {
        ::close(fd_);
        ::unlink(temp_.c_str());
    }
}

void AtomicOutputFile::write(std::string_view bytes)
{
    buffer_.append(bytes);
    flush_if_full();
}

void AtomicOutputFile::spill()
{
    std::size_t done = 0;
    while (done < buffer_.size()) {
        ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail(errno);
        }
        done += static_cast<std::size_t>(n);
    }
    buffer_.clear();
}

void AtomicOutputFile::fail(int err)
{
    ::close(fd_);
    ::unlink(temp_.c_str());
    fd_ = -1;
    throw Error("출력 파일을 쓸 수 없습니다: " + display_path(target_) + " (" + describe(err) + ")");
}

void AtomicOutputFile::commit()
{
    spill();
    if (::close(fd_) != 0) {
        int err = errno;
        fd_ = -1;
        ::unlink(temp_.c_str());
        throw Error("출력 파일을 쓸 수 없습니다: " + display_path(target_) + " (" + describe(err) + ")");
    }
    fd_ = -1;
    if (::rename(temp_.c_str(), target_.c_str()) != 0) {
        int err = errno;
        ::unlink(temp_.c_str());
        throw Error("출력 파일을 쓸 수 없습니다: " + display_path(target_) + " (" + describe(err) + ")");
    }
}

}  // namespace gps_track_speed::detail

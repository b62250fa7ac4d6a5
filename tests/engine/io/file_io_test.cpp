/*
 * Checks the file layer that writers and readers share, on a POSIX system. AtomicOutputFile
 * collects written bytes and makes them visible at the target only on commit, and being destroyed
 * without commit leaves the old file and no temporary. Its constructor refuses targets that are
 * folders, non-regular files, nameless paths or symlink loops. output_path_problem and
 * create_output_dir report the same messages. PendingFile is checked in a forked child that is
 * killed mid-write, and read_whole_file is checked to refuse inputs it cannot load.
 */
#include "io/file_io.hpp"
#include "gps_track_speed.hpp"
#include "test_support.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>

using gps_track_speed::Error;
using gps_track_speed::detail::AtomicOutputFile;
using gps_track_speed::detail::read_whole_file;
namespace sys = gps_track_speed::detail::sys;
namespace fs = std::filesystem;

namespace {

using gts_test::files_in;

// Until commit the target keeps its old text, and after the scope ends it is the only entry left.
TEST(AtomicOutputFile, ReplacesTheTargetOnlyOnCommit)
{
    gts_test::TempDir dir;
    auto target = dir.write("out.txt", "old");
    {
        AtomicOutputFile out(target);
        out.write("new content");
        EXPECT_EQ(gts_test::read_file(target), "old");
        out.commit();
    }
    EXPECT_EQ(gts_test::read_file(target), "new content");
    EXPECT_EQ(files_in(dir.path()), 1u);
}

// A process killed outright between naming a finished output and renaming it leaves
// the copy under its temporary name; the next output in that folder removes it once
// it is a minute old, and nothing else: not a fresh one (a job may be writing it),
// not a name of another shape.
TEST(AtomicOutputFile, RemovesLeftoverTemporariesOlderThanAMinute)
{
    gts_test::TempDir dir;
    // Moves the modification time back by the given seconds so the age check sees an old file,
    // then returns the path so it can wrap dir.write.
    const auto aged = [](const fs::path& p, int seconds) {
        fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::seconds(seconds));
        return p;
    };
    // Only this entry, 120 s old and exactly of the temporary shape, is expected to be removed.
    const auto leftover = aged(dir.write(".gts-0123abcd", "a finished map"), 120);
    // At 10 s old this one is under the minute and must survive.
    const auto fresh = aged(dir.write(".gts-89abcdef", "a map being written"), 10);
    // The extra suffix and the upper-case digits in the next entry put these names outside the
    // removed shape, even though both are old.
    const auto other = aged(dir.write(".gts-0123abcd.keep", "not ours"), 120);
    const auto upper = aged(dir.write(".gts-0123ABCD", "not ours either"), 120);
    // The cleanup is triggered by a new output in the same folder. The checks run after commit, so
    // they do not fix whether it happens at construction or at commit.
    AtomicOutputFile out(dir / "map.html");
    out.write("new");
    out.commit();
    EXPECT_FALSE(fs::exists(leftover));
    EXPECT_TRUE(fs::exists(fresh));
    EXPECT_TRUE(fs::exists(other));
    EXPECT_TRUE(fs::exists(upper));
    EXPECT_EQ(gts_test::read_file(dir / "map.html"), "new");
}

TEST(AtomicOutputFile, AbandonedWriteLeavesOldFileAndNoTemporary)
{
    gts_test::TempDir dir;
    auto target = dir.write("out.txt", "old");
    {
        AtomicOutputFile out(target);
        // 3 << 20 is 3,145,728 bytes, so the discard must also remove data already on disk.
        out.write(std::string(3 << 20, 'x'));  // spills to disk before it is abandoned
    }
    EXPECT_EQ(gts_test::read_file(target), "old");
    EXPECT_EQ(files_in(dir.path()), 1u);
}

TEST(AtomicOutputFile, FailsWithPathWhenFolderIsMissing)
{
    gts_test::TempDir dir;
    // AtomicOutputFile does not create missing folders, and its error contains the path. save_gpx
    // creates them first through create_output_dir.
    EXPECT_THAT([&] { AtomicOutputFile out(dir / "no/such/out.txt"); },
                testing::ThrowsMessage<Error>(testing::HasSubstr("no/such/out.txt")));
}

TEST(AtomicOutputFile, TargetThatIsAFolderIsRefusedBeforeAnythingIsWritten)
{
    gts_test::TempDir dir;
    std::filesystem::create_directories(dir / "taken/inner");
    // The refusal happens in the constructor, so nothing is created and the folder's contents stay
    // put. The single entry counted is taken itself.
    EXPECT_THAT([&] { AtomicOutputFile out(dir / "taken"); },
                testing::ThrowsMessage<Error>(testing::EndsWith("출력 경로가 파일이 아니라 폴더입니다: " + (dir / "taken").string())));
    EXPECT_EQ(files_in(dir.path()), 1u);
    EXPECT_TRUE(std::filesystem::is_directory(dir / "taken/inner"));
}

TEST(OutputFolder, IsCreatedWithParents)
{
    gts_test::TempDir dir;
    // Takes the output file's path and creates its parent folders, not the file.
    gps_track_speed::detail::create_output_dir(dir / "a/b/c/out.html");
    EXPECT_TRUE(std::filesystem::is_directory(dir / "a/b/c"));
    gps_track_speed::detail::create_output_dir(dir / "a/b/c/out.html");  // existing folder is fine
}

// Targets a writer must never replace, refused before anything is created.
struct RefusedTarget {
    const char* name;
    // Builds the file-system state that makes target unacceptable before the checks run.
    std::function<void(const gts_test::TempDir&)> prepare;
    const char* target;
    const char* message;  // followed by the target's path
};

// Lets gtest print a failing case by its name instead of its bytes.
void PrintTo(const RefusedTarget& c, std::ostream* os) { *os << c.name; }

class RefusedOutput : public testing::TestWithParam<RefusedTarget> {};

TEST_P(RefusedOutput, IsRefusedAndLeftAlone)
{
    const RefusedTarget& c = GetParam();
    gts_test::TempDir dir;
    c.prepare(dir);
    const auto before = files_in(dir.path());
    const auto target = dir / c.target;
    // The returned problem text must match the thrown message character for character, so both
    // must keep the same wording.
    EXPECT_EQ(gps_track_speed::output_path_problem(target), c.message + target.string());
    EXPECT_THAT([&] { AtomicOutputFile out(target); }, testing::ThrowsMessage<Error>(c.message + target.string()));
    // Where the parent folder already exists, creating it may succeed. Otherwise it must fail with
    // the same message, and in either case no entry is added.
    EXPECT_THAT([&] { gps_track_speed::detail::create_output_dir(target); },
                testing::AnyOf(testing::Not(testing::Throws<Error>()),
                               testing::ThrowsMessage<Error>(c.message + target.string())));
    EXPECT_EQ(files_in(dir.path()), before);
}

// A FIFO and a link to /dev/null are non-regular files. od2/ and new/.. have no file name, and
// that is judged from the path text, since neither folder exists.
INSTANTIATE_TEST_SUITE_P(
    Targets, RefusedOutput,
    testing::Values(
        RefusedTarget{"Fifo", [](auto& d) { ASSERT_EQ(mkfifo((d / "pipe.gpx").c_str(), 0644), 0); }, "pipe.gpx",
                      "출력 경로가 일반 파일이 아니므로 바꾸지 않습니다 (파이프, 장치 또는 소켓): "},
        RefusedTarget{"LinkToADevice", [](auto& d) { fs::create_symlink("/dev/null", d / "null.gpx"); }, "null.gpx",
                      "출력 경로가 일반 파일이 아니므로 바꾸지 않습니다 (파이프, 장치 또는 소켓): "},
        RefusedTarget{"Folder", [](auto& d) { fs::create_directories(d / "maps"); }, "maps",
                      "출력 경로가 파일이 아니라 폴더입니다: "},
        RefusedTarget{"TrailingSeparator", [](auto&) {}, "od2/", "출력 경로에 파일 이름이 없습니다: "},
        RefusedTarget{"DotDot", [](auto&) {}, "new/..", "출력 경로에 파일 이름이 없습니다: "},
        RefusedTarget{"SymlinkLoop",
                      [](auto& d) {
                          // The two links point at each other, so resolving a.html never reaches a
                          // file.
                          fs::create_symlink("b.html", d / "a.html");
                          fs::create_symlink("a.html", d / "b.html");
                      },
                      "a.html", "출력 경로의 심볼릭 링크가 순환합니다: "}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AtomicOutputFile, ReplacingKeepsThePermissionBits)
{
    gts_test::TempDir dir;
    const auto target = dir.write("home.gpx", "old");
    // Leaves only owner read and write (0600), and those exact bits must come through the
    // replacement.
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write);
    AtomicOutputFile out(target);
    out.write("new");
    out.commit();
    EXPECT_EQ(gts_test::read_file(target), "new");
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::mask, fs::perms::owner_read | fs::perms::owner_write);
}

TEST(AtomicOutputFile, WritesThroughASymbolicLink)
{
    gts_test::TempDir dir;
    dir.write("real/track.gpx", "old");
    // The relative link target resolves against the link's folder, and commit must replace
    // real/track.gpx while keeping latest.gpx a link. The two top-level entries are the link and
    // the real folder.
    fs::create_symlink("real/track.gpx", dir / "latest.gpx");
    AtomicOutputFile out(dir / "latest.gpx");
    out.write("new");
    out.commit();
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir / "latest.gpx")));
    EXPECT_EQ(fs::read_symlink(dir / "latest.gpx"), "real/track.gpx");
    EXPECT_EQ(gts_test::read_file(dir / "real/track.gpx"), "new");
    EXPECT_EQ(files_in(dir.path()), 2u);
    EXPECT_EQ(files_in(dir / "real"), 1u);
}

TEST(AtomicOutputFile, TakesTheLongestLegalName)
{
    gts_test::TempDir dir;
    // 251 plus 4 characters makes a 255-byte name, the usual per-component limit. Any temporary
    // used beside it must still work.
    const auto target = dir / (std::string(251, 'n') + ".gpx");
    AtomicOutputFile out(target);
    out.write("x");
    out.commit();
    EXPECT_EQ(gts_test::read_file(target), "x");
    EXPECT_EQ(files_in(dir.path()), 1u);
}

// A process killed while it writes leaves nothing named behind, with or without
// an unnamed temporary.
class KilledWriter : public testing::TestWithParam<std::tuple<sys::PendingFile::Naming, int>> {};

TEST_P(KilledWriter, LeavesNoFileBehind)
{
    // Each case pairs a naming mode with one of three terminating signals, giving 6 runs in all.
    const auto [naming, sig] = GetParam();
    gts_test::TempDir dir;
    const auto target = dir.write("track.gpx", "previous");
    // The child reports through this pipe once its partial write is done, so the parent kills it
    // only after that point.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t pid = fork();
    // The child writes 7 bytes and reports n or u. It uses _exit on a failed report so gtest's
    // exit handlers never run in the copy, then sleeps until killed.
    if (pid == 0) {
        sys::PendingFile file(target, naming);
        file.write_all("partial", 7);
        const char named = file.is_named() ? 'n' : 'u';
        if (write(ready[1], &named, 1) != 1) _exit(1);
        for (;;) pause();
    }
    char named = 0;
    ASSERT_EQ(read(ready[0], &named, 1), 1);
    // Tying unnamed_where_possible to u means that case holds only where the file system supports
    // unnamed files.
    EXPECT_EQ(named, naming == sys::PendingFile::Naming::always_named ? 'n' : 'u');
    if (named == 'n') {
        // The two entries are track.gpx and the named temporary.
        EXPECT_EQ(files_in(dir.path()), 2u) << "the named temporary exists while the job runs";
    }
    kill(pid, sig);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // The child must still die by that very signal, and afterwards the named temporary must be
    // gone while the old text stays.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig);
    EXPECT_EQ(files_in(dir.path()), 1u);
    EXPECT_EQ(gts_test::read_file(target), "previous");
    close(ready[0]);
    close(ready[1]);
}

INSTANTIATE_TEST_SUITE_P(Signals, KilledWriter,
                         testing::Combine(testing::Values(sys::PendingFile::Naming::unnamed_where_possible,
                                                          sys::PendingFile::Naming::always_named),
                                          testing::Values(SIGINT, SIGTERM, SIGHUP)));

// Inputs that aren't a file on disk are refused at once instead of hanging or
// filling the memory.
struct RefusedInput {
    const char* name;
    std::function<void(const gts_test::TempDir&)> prepare;
    const char* message;  // followed by the input's path
};

void PrintTo(const RefusedInput& c, std::ostream* os) { *os << c.name; }

class RefusedRead : public testing::TestWithParam<RefusedInput> {};

TEST_P(RefusedRead, FailsAtOnce)
{
    const RefusedInput& c = GetParam();
    gts_test::TempDir dir;
    c.prepare(dir);
    const auto input = dir / "in.csv";
    // StartsWith leaves room for text after the path, such as the size added in the next test.
    EXPECT_THAT([&] { read_whole_file(input); }, testing::ThrowsMessage<Error>(testing::StartsWith(c.message + input.string())));
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, RefusedRead,
    testing::Values(
        RefusedInput{"Fifo", [](auto& d) { ASSERT_EQ(mkfifo((d / "in.csv").c_str(), 0644), 0); },
                     "입력 파일이 일반 파일이 아닙니다 (파이프, 장치 또는 소켓): "},
        RefusedInput{"EndlessDevice", [](auto& d) { fs::create_symlink("/dev/zero", d / "in.csv"); },
                     "입력 파일이 일반 파일이 아닙니다 (파이프, 장치 또는 소켓): "},
        RefusedInput{"SymlinkLoop", [](auto& d) { fs::create_symlink("in.csv", d / "in.csv"); },
                     "입력 파일 경로의 심볼릭 링크가 순환합니다: "},
        RefusedInput{"LargerThanTheMemory",
                     [](auto& d) {
                         // Sparse: a terabyte of holes costs no disk.
                         d.write("in.csv", "");
                         // 1 << 40 is 1,099,511,627,776 bytes.
                         fs::resize_file(d / "in.csv", std::uintmax_t{1} << 40);
                     },
                     "입력 파일이 너무 커서 이 컴퓨터의 메모리에 읽어 들일 수 없습니다: "}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReadWholeFile, NamesTheSizeOfATooLargeFile)
{
    gts_test::TempDir dir;
    dir.write("in.csv", "");
    fs::resize_file(dir / "in.csv", std::uintmax_t{1} << 40);
    // 2^40 divided by 2^30 is 1024, so GB here counts units of 1024^3 bytes, shown with one
    // decimal.
    EXPECT_EQ(gts_test::failure_of([&] { read_whole_file(dir / "in.csv"); }),
              "입력 파일이 너무 커서 이 컴퓨터의 메모리에 읽어 들일 수 없습니다: " + (dir / "in.csv").string() +
                  " (1024.0 GB)");
}

}  // namespace

#include "io/file_io.hpp"
#include "gps_track_speed.hpp"
#include "test_support.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using gps_track_speed::Error;
using gps_track_speed::detail::AtomicOutputFile;

namespace {

using gts_test::files_in;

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

TEST(AtomicOutputFile, AbandonedWriteLeavesOldFileAndNoTemporary)
{
    gts_test::TempDir dir;
    auto target = dir.write("out.txt", "old");
    {
        AtomicOutputFile out(target);
        out.write(std::string(3 << 20, 'x'));  // spills to disk before it is abandoned
    }
    EXPECT_EQ(gts_test::read_file(target), "old");
    EXPECT_EQ(files_in(dir.path()), 1u);
}

TEST(AtomicOutputFile, FailsWithPathWhenFolderIsMissing)
{
    gts_test::TempDir dir;
    EXPECT_THAT([&] { AtomicOutputFile out(dir / "no/such/out.txt"); },
                testing::ThrowsMessage<Error>(testing::HasSubstr("no/such/out.txt")));
}

TEST(AtomicOutputFile, TargetThatIsAFolderFailsOnCommit)
{
    gts_test::TempDir dir;
    std::filesystem::create_directories(dir / "taken/inner");
    AtomicOutputFile out(dir / "taken");
    out.write("x");
    EXPECT_THROW(out.commit(), Error);
    EXPECT_EQ(files_in(dir.path()), 1u);
}

TEST(OutputFolder, IsCreatedWithParents)
{
    gts_test::TempDir dir;
    gps_track_speed::detail::create_output_dir(dir / "a/b/c/out.html");
    EXPECT_TRUE(std::filesystem::is_directory(dir / "a/b/c"));
    gps_track_speed::detail::create_output_dir(dir / "a/b/c/out.html");  // existing folder is fine
}

}  // namespace

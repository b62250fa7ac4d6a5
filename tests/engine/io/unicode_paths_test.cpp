// Paths cross from UTF-8 text to std::filesystem::path and back through one pair
// of functions; a Korean folder and a name with blanks and '#' read, replace and
// show in messages unchanged.
#include "io/file_io.hpp"
#include "gps_track_speed.hpp"
#include "test_support.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

using gps_track_speed::Error;
using gps_track_speed::path_from_utf8;
using gps_track_speed::utf8_text;
namespace fs = std::filesystem;

namespace {

// The folder text holds a '/' and a blank, so path_from_utf8 turns this one UTF-8 string into two
// nested path components.
constexpr const char* FOLDER = "김민수/주행 기록";
// The name mixes Hangul with a blank, '#' and parentheses, so the test also covers characters that
// are not letters.
constexpr const char* NAME = "ride #1 (오전).csv";

fs::path korean_file(const gts_test::TempDir& dir, std::string_view content)
{
    // The path is built from UTF-8 text and not from narrow strings, so its folders are created
    // and its bytes written in binary, and the content reads back unchanged.
    const fs::path file = dir.path() / path_from_utf8(FOLDER) / path_from_utf8(NAME);
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << content;
    return file;
}

TEST(Utf8Path, CrossesBothWaysUnchanged)
{
    const std::string text = std::string(FOLDER) + "/" + NAME;
    const fs::path path = path_from_utf8(text);
    EXPECT_EQ(utf8_text(path), text);
    EXPECT_EQ(utf8_text(path.filename()), NAME);
    EXPECT_EQ(utf8_text(path.parent_path().filename()), "주행 기록");
    EXPECT_EQ(path.extension(), ".csv");
}

TEST(Utf8Path, FileInAKoreanFolderReadsAndIsReplacedInOneStep)
{
    gts_test::TempDir dir;
    const fs::path file = korean_file(dir, "old text");
    EXPECT_EQ(gps_track_speed::detail::read_whole_file(file), "old text");

    // Until commit the target still holds the old text, so the new text is written somewhere else
    // first.
    gps_track_speed::detail::AtomicOutputFile out(file);
    out.write("new text");
    EXPECT_EQ(gts_test::read_file(file), "old text");
    out.commit();
    EXPECT_EQ(gts_test::read_file(file), "new text");
    // The count being one after commit shows that whatever held the new text has been moved onto
    // the target, not left beside it.
    EXPECT_EQ(gts_test::files_in(file.parent_path()), 1u) << "no temporary is left beside it";
}

TEST(Utf8Path, TrackInAKoreanFolderLoadsAndItsOutputsLandBesideIt)
{
    gts_test::TempDir dir;
    const fs::path in = korean_file(dir,
                                    "Time,Latitude,Longitude,Speed(km/h)\n"
                                    "10:00:00,37.5,127.0,10\n"
                                    "10:00:01,37.5001,127.0001,20\n");
    const auto track = gps_track_speed::load_track(in);
    ASSERT_EQ(track.lat.size(), 2u);
    // The output name goes from path to UTF-8 and back, so the Hangul folder must survive both
    // conversions for the GPX to land beside the track.
    const fs::path gpx = path_from_utf8(utf8_text(in.parent_path()) + "/ride #1 (오전)_track.gpx");
    gps_track_speed::save_gpx(track.lat, track.lon, track.spd_kmh, gpx);
    EXPECT_THAT(gts_test::read_file(gpx), testing::HasSubstr("<trkpt"));
}

TEST(Utf8Path, MessagesNameTheFileInUtf8)
{
    gts_test::TempDir dir;
    const fs::path missing = dir.path() / path_from_utf8(FOLDER) / path_from_utf8("없는 #파일.csv");
    // The expected text is written by hand with '/' separators, so the error message must show the
    // missing path in UTF-8 as joined here.
    const std::string shown = utf8_text(dir.path()) + "/김민수/주행 기록/없는 #파일.csv";
    EXPECT_THAT([&] { gps_track_speed::detail::read_whole_file(missing); },
                testing::ThrowsMessage<Error>(testing::HasSubstr(shown)));
}

}  // namespace

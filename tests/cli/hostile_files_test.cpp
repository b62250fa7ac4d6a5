// Hostile and broken input, and outputs that can't be written, through the
// command line as a user meets them: a clear message that names the file (and
// the line where there is one), exit code 1, and nothing written or replaced.
#include "cli_runner.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

using testing::HasSubstr;
using testing::Not;

namespace {

using gts_test::ChildLimits;
using gts_test::Outcome;
using gts_test::run_cli;
using gts_test::TRACK_CSV;

using Tree = std::map<std::string, std::string>;

// Every entry below a folder: a folder as "/", a symbolic link as "-> target", a
// pipe as "fifo", a file as its permission bits and its content (or size).
Tree snapshot(const std::filesystem::path& root)
{
    namespace fs = std::filesystem;
    Tree tree;
    for (auto it = fs::recursive_directory_iterator(root); it != decltype(it)(); ++it) {
        const auto rel = it->path().lexically_relative(root).string();
        const auto status = it->symlink_status();
        if (fs::is_symlink(status)) {
            tree[rel] = "-> " + fs::read_symlink(it->path()).string();
        } else if (fs::is_directory(status)) {
            tree[rel] = "/";
        } else if (fs::is_fifo(status)) {
            tree[rel] = "fifo";
        } else if (fs::is_regular_file(status)) {
            char mode[8];
            std::snprintf(mode, sizeof mode, "%04o ", static_cast<unsigned>(status.permissions() & fs::perms::mask));
            tree[rel] = mode + (it->file_size() > 1000 ? std::to_string(it->file_size()) + " bytes"
                                                       : gts_test::read_file(it->path()));
        }
    }
    return tree;
}

// Temporary files of a writer, whatever their naming.
bool has_temp_files(const std::filesystem::path& root)
{
    for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
        const auto name = e.path().filename().string();
        if (name.find(".tmp-") != std::string::npos || name.starts_with(".gts-")) return true;
    }
    return false;
}

constexpr const char* GPX_HEAD =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<gpx version=\"1.1\" creator=\"logger\" xmlns=\"http://www.topografix.com/GPX/1/1\">\n";

std::string utf16le_with_bom(std::string_view ascii)
{
    std::string out = "\xFF\xFE";
    for (char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

// Billion laughs, an external entity and entities in the positions: nothing may be
// fetched or expanded, so no point gets a usable position.
constexpr const char* ENTITY_GPX =
    "<?xml version=\"1.0\"?>\n"
    "<!DOCTYPE gpx [\n"
    "  <!ENTITY lol \"lol\">\n"
    "  <!ENTITY lol1 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">\n"
    "  <!ENTITY lol2 \"&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;\">\n"
    "  <!ENTITY lol3 \"&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;\">\n"
    "  <!ENTITY lol4 \"&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;\">\n"
    "  <!ENTITY lol5 \"&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;\">\n"
    "  <!ENTITY lol6 \"&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;\">\n"
    "  <!ENTITY lol7 \"&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;\">\n"
    "  <!ENTITY lol8 \"&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;\">\n"
    "  <!ENTITY lol9 \"&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;\">\n"
    "  <!ENTITY self \"&self;\">\n"
    "  <!ENTITY lat \"37.5\">\n"
    "  <!ENTITY secret SYSTEM \"secret.txt\">\n"
    "]>\n"
    "<gpx><trk><name>&lol9;&self;</name><trkseg>\n"
    "<trkpt lat=\"&lat;\" lon=\"127\"><ele>&secret;</ele><time>2024-05-01 10:00:00 &lol9;</time></trkpt>\n"
    "<trkpt lat=\"&lat;\" lon=\"&secret;\"><time>2024-05-01 10:00:01 &lol9;</time></trkpt>\n"
    "<trkpt lat=\"&lat;\" lon=\"127.1\"><time>2024-05-01 10:00:02 &self;</time></trkpt>\n"
    "</trkseg></trk></gpx>\n";

std::string nested_gpx(int depth, bool closed)
{
    std::string s = GPX_HEAD;
    for (int i = 0; i < depth; ++i) s += "<trk>";
    s += "<trkpt lat=\"37.5\" lon=\"127\"/><trkpt lat=\"37.6\" lon=\"127.1\"/>";
    if (closed)
        for (int i = 0; i < depth; ++i) s += "</trk>";
    return s + (closed ? "</gpx>\n" : "");
}

// A real logger's file cut off in the middle of its third point.
constexpr const char* TRUNCATED_GPX =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<gpx version=\"1.0\" creator=\"GPSBabel - https://www.gpsbabel.org\" xmlns=\"http://www.topografix.com/GPX/1/0\">\n"
    "  <trk>\n"
    "    <trkseg>\n"
    "      <trkpt lat=\"48.189526470\" lon=\"11.858895309\">\n"
    "        <ele>512.800</ele>\n"
    "      </trkpt>\n"
    "      <trkpt lat=\"48.189723780\" lon=\"11.859018691\">\n"
    "        <ele>512.800</ele>\n"
    "      </trkpt>\n"
    "      <trkpt lat=\"48.18";

struct Hostile {
    const char* name;
    // Prepares the input (and whatever else) in the folder; returns the input argument.
    std::function<std::string(const gts_test::TempDir&)> prepare;
    std::vector<std::string> message_parts;  // each must appear in the error output
    const char* html = "out/map.html";
    ChildLimits limits = {};
};

void PrintTo(const Hostile& c, std::ostream* os) { *os << c.name; }

std::string write_input(const gts_test::TempDir& dir, const std::string& name, const std::string& content)
{
    dir.write(name, content);
    return name;
}

const std::vector<Hostile>& hostile_cases()
{
    static const std::vector<Hostile> cases = {
        {"EmptyFile", [](auto& d) { return write_input(d, "empty.csv", ""); }, {"empty.csv: CSV 파일이 비어 있습니다."}},
        {"BinaryFile",
         [](auto& d) {
             static const char header[] = "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\x05\0\0\0\x03\xc0\x08\x06\0\0\0";
             std::string png(header, sizeof header - 1);
             for (int i = 0; i < 4000; ++i) png += static_cast<char>((i * 7919) % 251);
             return write_input(d, "photo.csv", png);
         },
         {"photo.csv: CSV 텍스트 파일이 아닙니다"}},
        {"BinaryFileNamedGpx",
         [](auto& d) { return write_input(d, "photo.gpx", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16)); },
         {"GPX 파일이 올바른 XML이 아닙니다: photo.gpx (3번째 줄, 8번째 글자: 문서 요소가 없습니다)"}},
        {"Utf16Csv", [](auto& d) { return write_input(d, "utf16.csv", utf16le_with_bom(TRACK_CSV)); },
         {"utf16.csv: CSV 텍스트 파일이 아닙니다 (이진 파일이거나 UTF-16입니다). UTF-8 CSV로 저장해 주세요."}},
        {"TenMegabyteLine",
         [](auto& d) { return write_input(d, "long.csv", "Lat,Lon,Speed\n1,2," + std::string(10 << 20, '7') + "x\n"); },
         {"long.csv: 2번째 줄 'Speed' 열의 값 '777", "...'은(는) 숫자가 아닙니다."}},
        {"TenMegabyteHeaderLine",
         [](auto& d) {
             std::string header;
             while (header.size() < (10u << 20)) header += "col,";
             return write_input(d, "wide.csv", header + "Time");
         },
         {"CSV 헤더에서 위도/경도/속도 컬럼을 찾지 못했습니다.", "현재 컬럼: ['col', 'col.1', ", "... (모두 2621441개)]"}},
        {"QuoteNeverCloses",
         [](auto& d) { return write_input(d, "open.csv", "Lat,Lon,Speed\n1,2,3\n\"4,5,6\n7,8,9\n10,11,12\n"); },
         {"open.csv: 3번째 줄에서 시작한 따옴표가 닫히지 않았습니다."}},
        {"GpxWithDtdAndEntities",
         [](auto& d) {
             d.write("secret.txt", "37.6");
             return write_input(d, "entities.gpx", ENTITY_GPX);
         },
         {"GPX에서 트랙포인트(trkpt)를 충분히 찾지 못했습니다. (최소 2개 필요)"}},
        {"GpxNestedDeepAndUnclosed", [](auto& d) { return write_input(d, "deep.gpx", nested_gpx(100000, false)); },
         {"GPX 파일이 올바른 XML이 아닙니다: deep.gpx (3번째 줄, "}},
        {"TruncatedGpx", [](auto& d) { return write_input(d, "cut.gpx", TRUNCATED_GPX); },
         {"GPX 파일이 올바른 XML이 아닙니다: cut.gpx (11번째 줄"}},
        {"InputIsAFolder",
         [](auto& d) {
             std::filesystem::create_directories(d / "folder.csv");
             return std::string("folder.csv");
         },
         {"입력 경로가 파일이 아니라 폴더입니다: folder.csv"}},
        {"InputDoesNotExist", [](auto&) { return std::string("missing.csv"); },
         {"입력 파일을 찾을 수 없습니다: missing.csv"}},
        // Root reads any file whatever its mode, so as root the program runs as nobody.
        {"InputUnreadable",
         [](auto& d) {
             auto p = d.write("locked.csv", TRACK_CSV);
             std::filesystem::permissions(p, std::filesystem::perms::none);
             return std::string("locked.csv");
         },
         {"입력 파일을 열 수 없습니다: locked.csv (Permission denied)"}, "out/map.html", {.max_file_bytes = std::nullopt, .as_nobody = geteuid() == 0, .max_address_bytes = std::nullopt, .stdout_full = false}},
        {"OutputFolderCannotBeCreated",
         [](auto& d) {
             d.write("blocker", "a file, not a folder");
             return write_input(d, "ride.csv", TRACK_CSV);
         },
         {"출력 폴더를 만들 수 없습니다: ", "blocker/sub (Not a directory)"}, "blocker/sub/map.html"},
        {"DiskFull", [](auto& d) { return write_input(d, "ride.csv", TRACK_CSV); },
         {"출력 파일을 쓸 수 없습니다: out/map.html (File too large)"}, "out/map.html", {.max_file_bytes = 16 << 10, .as_nobody = false, .max_address_bytes = std::nullopt, .stdout_full = false}},
    };
    return cases;
}

class HostileInput : public testing::TestWithParam<Hostile> {};

TEST_P(HostileInput, FailsClearlyAndLeavesEverythingAsItWas)
{
    const Hostile& c = GetParam();
    gts_test::TempDir dir;
    // Outputs of an earlier run that a failed run must leave alone.
    dir.write("out/map.html", "previous map");
    dir.write("out/plot.png", "previous plot");
    dir.write("out/track.gpx", "previous gpx");
    const std::string input = c.prepare(dir);
    const std::vector<std::string> args = {"--html", c.html, "--png", "out/plot.png", "--gpx", "out/track.gpx", input};
    if (c.limits.as_nobody) std::filesystem::permissions(dir.path(), std::filesystem::perms::all);
    const auto before = snapshot(dir.path());

    const Outcome r = run_cli(args, dir.path(), c.limits);

    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_THAT(r.err, HasSubstr("gps-track-speed: "));
    for (const auto& part : c.message_parts) EXPECT_THAT(r.err, HasSubstr(part));
    EXPECT_LT(r.err.size(), 2000u) << "the message stays readable, whatever the file holds";
    EXPECT_EQ(r.out, "") << "no output path is announced";
    EXPECT_FALSE(has_temp_files(dir.path()));
    EXPECT_EQ(snapshot(dir.path()), before) << "nothing is written, replaced or left behind";
    EXPECT_LT(r.seconds, 120.0) << "no hang (a sanitizer build is slow, a hang is endless)";
}

INSTANTIATE_TEST_SUITE_P(Cases, HostileInput, testing::ValuesIn(hostile_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// A full disk in the last step: the files of the earlier steps stay, as in the
// window, but the GPX file keeps its old content and no temporary file remains.
TEST(HostileOutput, DiskFullWhileWritingGpxKeepsThePreviousFile)
{
    gts_test::TempDir dir;
    std::string csv = "Time,Latitude,Longitude,Altitude,Speed(km/h),RTK\n";
    for (int i = 0; i < 3000; ++i)
        csv += "2024-05-01 10:" + std::to_string(10 + i / 60) + ":" + std::to_string(10 + i % 60) + "," +
               std::to_string(37.5 + i * 1e-5) + "," + std::to_string(127.0 + i * 1e-5) + ",10," +
               std::to_string(i % 200) + ",4\n";
    dir.write("ride.csv", csv);
    dir.write("out/track.gpx", "previous gpx");

    // Find the sizes first; the limit then lets the map and plot through but not the GPX file.
    const Outcome free_run = run_cli({"--html", "free/map.html", "--png", "free/plot.png", "--gpx", "free/track.gpx",
                                      "ride.csv"}, dir.path());
    ASSERT_EQ(free_run.exit_code, 0) << free_run.err;
    const auto html_bytes = std::filesystem::file_size(dir / "free/map.html");
    const auto png_bytes = std::filesystem::file_size(dir / "free/plot.png");
    const auto gpx_bytes = std::filesystem::file_size(dir / "free/track.gpx");
    ASSERT_GT(gpx_bytes, std::max(html_bytes, png_bytes)) << "the test needs the GPX file to be the largest";

    const Outcome r = run_cli({"--html", "out/map.html", "--png", "out/plot.png", "--gpx", "out/track.gpx", "ride.csv"},
                              dir.path(), {.max_file_bytes = std::max(html_bytes, png_bytes), .as_nobody = false,
                               .max_address_bytes = std::nullopt, .stdout_full = false});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_THAT(r.err, HasSubstr("GPX 저장 중...\n오류 발생\ngps-track-speed: 출력 파일을 쓸 수 없습니다: out/track.gpx"));
    EXPECT_EQ(gts_test::read_file(dir / "out/track.gpx"), "previous gpx");
    EXPECT_EQ(std::filesystem::file_size(dir / "out/map.html"), html_bytes);
    EXPECT_FALSE(has_temp_files(dir.path()));
}

// Entities are neither fetched nor expanded: the job finishes at once, the point
// whose longitude is an external entity is skipped, and the element whose text it
// is stays empty of the other file's content.
TEST(HostileInput, GpxEntitiesStayUnexpanded)
{
    gts_test::TempDir dir;
    dir.write("secret.txt", "127.2");
    std::string gpx = ENTITY_GPX;
    for (std::size_t at; (at = gpx.find("&lat;")) != std::string::npos;) gpx.replace(at, 5, "37.5");
    dir.write("entities.gpx", gpx);

    const Outcome r = run_cli({"entities.gpx"}, dir.path());
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string written = gts_test::read_file(dir / "entities_track.gpx");
    EXPECT_THAT(written, HasSubstr("lon=\"127.00000000\""));
    EXPECT_THAT(written, HasSubstr("lon=\"127.10000000\""));
    EXPECT_THAT(written, Not(HasSubstr("127.2")));
    EXPECT_THAT(written, Not(HasSubstr("<ele>")));
    EXPECT_LT(std::filesystem::file_size(dir / "entities_track.html"), 1u << 20);
    EXPECT_LT(r.seconds, 120.0);
}

// Depth alone is no fault: points 100,000 elements deep are read like any other.
TEST(HostileInput, DeeplyNestedGpxIsRead)
{
    gts_test::TempDir dir;
    dir.write("deep.gpx", nested_gpx(100000, true));
    const Outcome r = run_cli({"--no-png", "deep.gpx"}, dir.path());
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_THAT(gts_test::read_file(dir / "deep_track.gpx"), HasSubstr("lat=\"37.60000000\""));
}

// Ordinary mistakes with paths and files, each with its exit code, its message and
// the state of every file afterwards: inputs never overwritten, outputs never
// written twice or over something that isn't a file, permissions and links kept.
struct FileCase {
    const char* name;
    // Prepares the folder; returns the arguments.
    std::function<std::vector<std::string>(const gts_test::TempDir&)> prepare;
    int exit_code;
    std::string message;  // after "gps-track-speed: "; empty for a job that succeeds
    // Checks the folder after the run; by default nothing at all has changed.
    std::function<void(const gts_test::TempDir&, const Tree& before)> after = {};
};

void PrintTo(const FileCase& c, std::ostream* os) { *os << c.name; }

constexpr const char* RIDE_GPX =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<gpx version=\"1.1\" creator=\"logger\" xmlns=\"http://www.topografix.com/GPX/1/1\">\n"
    "<trk><name>Sunday ride</name><trkseg>\n"
    "<trkpt lat=\"37.5\" lon=\"127.0\"><time>2024-05-01T10:00:00Z</time></trkpt>\n"
    "<trkpt lat=\"37.6\" lon=\"127.1\"><time>2024-05-01T10:00:01Z</time></trkpt>\n"
    "</trkseg></trk></gpx>\n";

std::vector<std::string> with_track(const gts_test::TempDir& d, std::vector<std::string> args)
{
    d.write("ride.csv", TRACK_CSV);
    args.push_back("ride.csv");
    return args;
}

void expect_gpx_at(const std::filesystem::path& p)
{
    EXPECT_THAT(gts_test::read_file(p), HasSubstr("<trkpt lat=\"37.50010000\""));
}

const std::vector<FileCase>& file_cases()
{
    namespace fs = std::filesystem;
    static const std::vector<FileCase> cases = {
        {"OutputIsTheInput", [](auto& d) { return with_track(d, {"--html", "ride.csv", "--no-png", "--no-gpx"}); }, 2,
         "출력 HTML 경로가 입력 파일과 같은 파일입니다: ride.csv"},
        {"GpxInputAsItsOwnGpxOutput",
         [](auto& d) {
             d.write("ride.gpx", RIDE_GPX);
             return std::vector<std::string>{"--gpx", "ride.gpx", "ride.gpx"};
         },
         2, "출력 GPX 경로가 입력 파일과 같은 파일입니다: ride.gpx"},
        {"OutputIsTheInputSpelledOtherwise",
         [](auto& d) {
             fs::create_directories(d / "sub");
             return with_track(d, {"--png", "./sub/../ride.csv"});
         },
         2, "출력 PNG 경로가 입력 파일과 같은 파일입니다: ./sub/../ride.csv"},
        {"OutputIsALinkToTheInput",
         [](auto& d) {
             fs::create_symlink("ride.csv", d / "latest.html");
             return with_track(d, {"--html", "latest.html"});
         },
         2, "출력 HTML 경로가 입력 파일과 같은 파일입니다: latest.html"},
        {"OutputIsAHardLinkOfTheInput",
         [](auto& d) {
             auto args = with_track(d, {"--gpx", "copy.gpx"});
             fs::create_hard_link(d / "ride.csv", d / "copy.gpx");
             return args;
         },
         2, "출력 GPX 경로가 입력 파일과 같은 파일입니다: copy.gpx"},
        {"TwoOutputsOneFile", [](auto& d) { return with_track(d, {"--html", "out.x", "--png", "out.x"}); }, 2,
         "출력 HTML 경로와 출력 PNG 경로가 같은 파일입니다: out.x"},
        {"TwoOutputsOneFileSpelledOtherwise",
         [](auto& d) { return with_track(d, {"--png", "out/plot.png", "--gpx", "out/../out/plot.png"}); }, 2,
         "출력 PNG 경로와 출력 GPX 경로가 같은 파일입니다: out/../out/plot.png"},
        {"OutputIsAFifo",
         [](auto& d) {
             fs::remove(d / "out/track.gpx");
             EXPECT_EQ(mkfifo((d / "out/track.gpx").c_str(), 0644), 0);
             return with_track(d, {"--gpx", "out/track.gpx"});
         },
         2, "출력 경로가 일반 파일이 아니므로 바꾸지 않습니다 (파이프, 장치 또는 소켓): out/track.gpx"},
        {"OutputEndsInASeparator", [](auto& d) { return with_track(d, {"--html", "od2/"}); }, 2,
         "출력 경로에 파일 이름이 없습니다: od2/"},
        {"OutputIsAFolder",
         [](auto& d) {
             fs::create_directories(d / "maps");
             return with_track(d, {"--html", "maps"});
         },
         2, "출력 경로가 파일이 아니라 폴더입니다: maps"},
        {"InputIsAFifo",
         [](auto& d) {
             EXPECT_EQ(mkfifo((d / "live.csv").c_str(), 0644), 0);
             return std::vector<std::string>{"--html", "out/map.html", "live.csv"};
         },
         1, "입력 파일이 일반 파일이 아닙니다 (파이프, 장치 또는 소켓): live.csv"},
        {"InputIsAnEndlessDevice",
         [](auto& d) {
             fs::create_symlink("/dev/zero", d / "zero.csv");
             return std::vector<std::string>{"--html", "out/map.html", "zero.csv"};
         },
         1, "입력 파일이 일반 파일이 아닙니다 (파이프, 장치 또는 소켓): zero.csv"},
        {"InputLargerThanTheMemory",
         [](auto& d) {
             d.write("huge.csv", "");
             fs::resize_file(d / "huge.csv", std::uintmax_t{1} << 40);  // sparse: costs no disk
             return std::vector<std::string>{"--html", "out/map.html", "huge.csv"};
         },
         1, "입력 파일이 너무 커서 이 컴퓨터의 메모리에 읽어 들일 수 없습니다: huge.csv (1024.0 GB)"},
        {"InputIsASymlinkLoop",
         [](auto& d) {
             fs::create_symlink("loop.csv", d / "loop.csv");
             return std::vector<std::string>{"--html", "out/map.html", "loop.csv"};
         },
         1, "입력 파일 경로의 심볼릭 링크가 순환합니다: loop.csv"},
        {"HeaderOfMillionsOfEmptyNames",
         [](auto& d) {
             d.write("commas.csv", std::string(4'999'999, ',') + "\n1,2,3\n");
             return std::vector<std::string>{"--html", "out/map.html", "commas.csv"};
         },
         1, "commas.csv: CSV 헤더에서 위도/경도/속도 컬럼을 찾지 못했습니다.\n현재 컬럼: ['', '.1', '.2', "},
        {"HeaderOfMillionsOfEmptyNamesReadAsADeviceFile",
         [](auto& d) {
             d.write("commas.csv", std::string(4'999'999, ',') + "\n1,2,3\n");
             return std::vector<std::string>{"--auto-speed", "--html", "out/map.html", "commas.csv"};
         },
         1, "commas.csv: CSV 헤더에서 위도/경도/속도 컬럼을 찾지 못했습니다.\n현재 컬럼: ['', '.1', '.2', "},
        {"ReplacingKeepsThePermissionBits",
         [](auto& d) {
             fs::permissions(d / "out/track.gpx", fs::perms::owner_read | fs::perms::owner_write);
             return with_track(d, {"--html", "out/map.html", "--no-png", "--gpx", "out/track.gpx"});
         },
         0, "",
         [](auto& d, const Tree&) {
             EXPECT_EQ(fs::status(d / "out/track.gpx").permissions() & fs::perms::mask,
                       fs::perms::owner_read | fs::perms::owner_write);
             expect_gpx_at(d / "out/track.gpx");
         }},
        {"OutputThroughASymbolicLink",
         [](auto& d) {
             d.write("archive/2024/track.gpx", "last year's");
             fs::create_symlink("../archive/2024/track.gpx", d / "out/latest.gpx");
             return with_track(d, {"--no-png", "--gpx", "out/latest.gpx"});
         },
         0, "",
         [](auto& d, const Tree&) {
             EXPECT_EQ(fs::read_symlink(d / "out/latest.gpx"), "../archive/2024/track.gpx");
             expect_gpx_at(d / "archive/2024/track.gpx");
             EXPECT_EQ(gts_test::files_in(d / "archive/2024"), 1u);
         }},
        {"LongestLegalOutputName",
         [](auto& d) { return with_track(d, {"--no-png", "--gpx", std::string(251, 'n') + ".gpx"}); }, 0, "",
         [](auto& d, const Tree&) { expect_gpx_at(d / (std::string(251, 'n') + ".gpx")); }},
    };
    return cases;
}

class FileSafety : public testing::TestWithParam<FileCase> {};

TEST_P(FileSafety, RefusesOrWritesWithoutHarm)
{
    const FileCase& c = GetParam();
    gts_test::TempDir dir;
    dir.write("out/map.html", "previous map");
    dir.write("out/plot.png", "previous plot");
    dir.write("out/track.gpx", "previous gpx");
    const std::vector<std::string> args = c.prepare(dir);
    const Tree before = snapshot(dir.path());

    const Outcome r = run_cli(args, dir.path());

    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    if (c.exit_code == 0) {
        EXPECT_THAT(r.err, Not(HasSubstr("gps-track-speed: ")));
    } else {
        EXPECT_THAT(r.err, HasSubstr("gps-track-speed: " + c.message));
        EXPECT_EQ(r.out, "") << "no output path is announced";
    }
    EXPECT_LT(r.err.size(), 2000u);
    EXPECT_FALSE(has_temp_files(dir.path()));
    const Tree after = snapshot(dir.path());
    if (c.after) {
        c.after(dir, before);
        // Whatever was written, the input is as it was.
        if (before.count("ride.csv")) {
            EXPECT_EQ(after.at("ride.csv"), before.at("ride.csv"));
        }
    } else {
        EXPECT_EQ(after, before) << "nothing is written, replaced or left behind";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, FileSafety, testing::ValuesIn(file_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// A job stopped by Ctrl-C or killed by the system while it reads or writes a large
// map leaves the folder as it was: the earlier outputs unchanged and no temporary
// file. Ctrl-C (SIGINT) asks the job to stop: it says so and ends with 130, as a
// shell reports a program Ctrl-C ended; SIGTERM still ends it at once.
struct Interruption {
    const char* name;
    int sig;
    const char* moment;  // the status line after which the signal comes
};

class KilledJob : public testing::TestWithParam<Interruption> {};

TEST_P(KilledJob, LeavesTheFolderAsItWas)
{
    const Interruption& c = GetParam();
    gts_test::TempDir dir;
    std::string csv = "Latitude,Longitude,Speed(km/h)\n";
    for (int i = 0; i < 400'000; ++i)
        csv += std::to_string(37.5 + i * 1e-6) + "," + std::to_string(127.0 + i * 1e-6) + "," +
               std::to_string(i % 200) + "\n";
    dir.write("ride.csv", csv);
    dir.write("out/map.html", "previous map");
    const Tree before = snapshot(dir.path());
    gts_test::TempDir capture;
    const auto err_path = capture / "err";

    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.path().c_str()) != 0) _exit(120);
        const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int null = open("/dev/null", O_WRONLY);
        if (err < 0 || null < 0 || dup2(err, 2) < 0 || dup2(null, 1) < 0) _exit(121);
        execl(GTS_CLI_PATH, GTS_CLI_PATH, "--html", "out/map.html", "--png", "out/plot.png", "--gpx", "out/track.gpx",
              "ride.csv", static_cast<char*>(nullptr));
        _exit(124);
    }
    ASSERT_GT(pid, 0);
    const auto start = std::chrono::steady_clock::now();
    while (gts_test::read_file(err_path).find(c.moment) == std::string::npos &&
           std::chrono::steady_clock::now() - start < std::chrono::seconds(60))
        usleep(1000);
    kill(pid, c.sig);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);

    const std::string err = gts_test::read_file(err_path);
    if (c.sig == SIGINT) {
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 130) << err;
        EXPECT_NE(err.find("취소됨\ngps-track-speed: 중단 요청(Ctrl+C)으로 작업을 멈췄습니다."), std::string::npos) << err;
    } else {
        ASSERT_TRUE(WIFSIGNALED(status)) << "the job ended before the signal came: " << err;
        EXPECT_EQ(WTERMSIG(status), c.sig);
    }
    EXPECT_EQ(snapshot(dir.path()), before);
    EXPECT_FALSE(has_temp_files(dir.path()));
}

INSTANTIATE_TEST_SUITE_P(Signals, KilledJob,
                         testing::Values(Interruption{"CtrlCWhileReading", SIGINT, "입력 파일을 읽는 중..."},
                                         Interruption{"CtrlCWhileWritingTheMap", SIGINT, "지도를 생성 중..."},
                                         Interruption{"TermWhileWritingTheMap", SIGTERM, "지도를 생성 중..."}),
                         [](const auto& info) { return std::string(info.param.name); });

// Unusual tracks and places to write, each through the command line: flights of a
// few points across the world, a Vmax below 1, speeds of 1e308, a stdout that
// can't be written, names with line breaks. Each finishes or fails with its own
// message, and the outputs stay within their usual size.
struct UnusualCase {
    const char* name;
    // Prepares the folder; returns the arguments.
    std::function<std::vector<std::string>(const gts_test::TempDir&)> prepare;
    int exit_code = 0;
    std::vector<std::string> err_parts = {};  // each must appear on stderr
    std::string out = "";                     // stdout, when checked
    ChildLimits limits = {};
    // Further checks of the folder after the run.
    std::function<void(const gts_test::TempDir&)> after = {};
};

void PrintTo(const UnusualCase& c, std::ostream* os) { *os << c.name; }

// A flight: positions in degrees, 850 km/h all the way.
std::string flight_csv(const std::vector<std::pair<double, double>>& stops)
{
    std::string csv = "Latitude,Longitude,Speed(km/h)\n";
    for (const auto& [lat, lon] : stops) csv += std::to_string(lat) + "," + std::to_string(lon) + ",850\n";
    return csv;
}

const std::vector<std::pair<double, double>> PARIS_SYDNEY = {{49.0097, 2.5479}, {-33.9399, 151.1753}};
const std::vector<std::pair<double, double>> SEOUL_ANCHORAGE_NEW_YORK = {
    {37.4602, 126.4407}, {61.1743, -149.9982}, {40.6413, -73.7781}};
const std::vector<std::pair<double, double>> LISBON_BEIJING = {
    {38.7742, -9.1342}, {41.2753, 28.7519}, {41.2995, 69.2401}, {43.3521, 77.0405}, {40.0799, 116.6031}};

// `rows` rows along a meridian; every second one records `odd_speed`, the others 50 km/h.
std::string csv_with_odd_speeds(int rows, const std::string& odd_speed, bool drop_odd = false)
{
    std::string csv = "Latitude,Longitude,Speed(km/h)\n";
    for (int i = 0; i < rows; ++i) {
        if (drop_odd && i % 2) continue;
        csv += std::to_string(37.5 + i * 1e-5) + ",127," + (i % 2 ? odd_speed : std::string("50")) + "\n";
    }
    return csv;
}

std::string gpx_with_speeds(int points, const std::string& speed)
{
    std::string gpx = std::string(GPX_HEAD) + "<trk><trkseg>\n";
    for (int i = 0; i < points; ++i)
        gpx += "<trkpt lat=\"" + std::to_string(37.5 + i * 1e-5) + "\" lon=\"127\"><extensions><speed_kmh>" + speed +
               "</speed_kmh></extensions></trkpt>\n";
    return gpx + "</trkseg></trk></gpx>\n";
}

// The outputs of one run beside those of a baseline run of another input in a folder of
// its own: byte for byte the same.
void expect_same_outputs(const gts_test::TempDir& dir, const std::string& input, const std::string& baseline_input,
                         const std::vector<std::string>& options = {})
{
    gts_test::TempDir base;
    const std::string name = "track" + std::filesystem::path(input).extension().string();
    base.write(name, gts_test::read_file(dir / baseline_input));
    std::vector<std::string> args = options;
    args.push_back(name);
    const Outcome r = run_cli(args, base.path());
    ASSERT_EQ(r.exit_code, 0) << r.err;
    for (const char* suffix : {"_track.html", "_track.gpx"}) {
        const auto written = dir / (std::filesystem::path(input).stem().string() + suffix);
        const auto expected = base / (std::string("track") + suffix);
        EXPECT_EQ(gts_test::read_file(written), gts_test::read_file(expected)) << suffix;
    }
}

const std::vector<UnusualCase>& unusual_cases()
{
    const auto flight = [](const std::vector<std::pair<double, double>>& stops, bool fit) {
        return [stops, fit](const gts_test::TempDir& d) {
            d.write("flight.csv", flight_csv(stops));
            std::vector<std::string> args = {"--no-png", "flight.csv"};
            if (fit) args.insert(args.begin(), "--fit");
            return args;
        };
    };
    static const std::vector<UnusualCase> cases = {
        {"FlightOfTwoPoints", flight(PARIS_SYDNEY, false)},
        {"FlightOfTwoPointsFitted", flight(PARIS_SYDNEY, true)},
        {"FlightOfThreePoints", flight(SEOUL_ANCHORAGE_NEW_YORK, false)},
        {"FlightOfThreePointsFitted", flight(SEOUL_ANCHORAGE_NEW_YORK, true)},
        {"FlightOfFivePoints", flight(LISBON_BEIJING, false)},
        {"FlightOfFivePointsFitted", flight(LISBON_BEIJING, true)},
        {"VmaxBelowOne",
         [](auto& d) {
             d.write("ride.csv", TRACK_CSV);
             return std::vector<std::string>{"--vmax", "0.5", "ride.csv"};
         }},
        // The rows of 1e308 go as empty cells do: the outputs are those of the file without them.
        {"CsvSpeedsOf1e308",
         [](auto& d) {
             d.write("odd.csv", csv_with_odd_speeds(4000, "1e308"));
             d.write("plain.csv", csv_with_odd_speeds(4000, "", true));
             return std::vector<std::string>{"--no-png", "odd.csv"};
         },
         0, {"speed: 100,000 km/h를 넘는 속도 2000개는 빈 값으로 처리했습니다.\n"}, "odd_track.html\nodd_track.gpx\n", {},
         [](auto& d) { expect_same_outputs(d, "odd.csv", "plain.csv", {"--no-png"}); }},
        {"CsvSpeedsOf1e308ReadAsDeviceFile",
         [](auto& d) {
             d.write("odd.csv", csv_with_odd_speeds(4000, "-1e308"));
             return std::vector<std::string>{"--no-png", "--auto-speed", "odd.csv"};
         },
         0, {"speed: 기록된 km/h 값 사용 2000점, 속도 없음(0 km/h) 2000점\n",
             "speed: 100,000 km/h를 넘는 속도 2000개는 빈 값으로 처리했습니다.\n"}},
        // In a GPX file a point without a usable speed has 0 km/h.
        {"GpxSpeedsOf1e308",
         [](auto& d) {
             d.write("odd.gpx", gpx_with_speeds(2000, "1e308"));
             d.write("zero.gpx", gpx_with_speeds(2000, "0"));
             return std::vector<std::string>{"--no-png", "odd.gpx"};
         },
         0, {"speed: 100,000 km/h를 넘는 속도 2000개는 빈 값으로 처리했습니다.\n"}, "", {},
         [](auto& d) { expect_same_outputs(d, "odd.gpx", "zero.gpx", {"--no-png"}); }},
        {"StdoutFull",
         [](auto& d) {
             d.write("ride.csv", TRACK_CSV);
             return std::vector<std::string>{"--no-png", "ride.csv"};
         },
         1, {"gps-track-speed: 쓴 파일의 경로를 표준 출력에 쓸 수 없습니다 (파일은 저장되었습니다).\n"}, "",
         {.max_file_bytes = std::nullopt, .as_nobody = false, .max_address_bytes = std::nullopt, .stdout_full = true},
         [](auto& d) { EXPECT_TRUE(std::filesystem::exists(d / "ride_track.html")); }},
        {"NamesWithLineBreaks",
         [](auto& d) {
             d.write("ride.csv", TRACK_CSV);
             return std::vector<std::string>{"--html", "two\nlines.html", "--png", "it's\r.png", "--gpx", "plain name.gpx",
                                             "ride.csv"};
         },
         0, {}, "'two'$'\\n''lines.html'\n'it'\\''s'$'\\r''.png'\nplain name.gpx\n", {},
         [](auto& d) { EXPECT_TRUE(std::filesystem::exists(d / "two\nlines.html")); }},
    };
    return cases;
}

class UnusualTrack : public testing::TestWithParam<UnusualCase> {};

TEST_P(UnusualTrack, FinishesOrFailsWithItsOwnMessage)
{
    const UnusualCase& c = GetParam();
    gts_test::TempDir dir;
    const std::vector<std::string> args = c.prepare(dir);

    const Outcome r = run_cli(args, dir.path(), c.limits);

    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    for (const auto& part : c.err_parts) EXPECT_THAT(r.err, HasSubstr(part));
    if (!c.out.empty()) {
        EXPECT_EQ(r.out, c.out);
    }
    if (c.exit_code == 0) {
        EXPECT_THAT(r.err, Not(HasSubstr("gps-track-speed: ")));
    }
    EXPECT_FALSE(has_temp_files(dir.path()));
    EXPECT_LT(r.seconds, 120.0);
    if (c.after) c.after(dir);
}

INSTANTIATE_TEST_SUITE_P(Cases, UnusualTrack, testing::ValuesIn(unusual_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Points nested in each other's extensions: reading is linear in the file. Four
// times the depth takes at most five times as long (a reading that walks each
// point's whole extensions, the deeper points in them, takes sixteen times as
// long). The best of up to five runs each, so a busy machine doesn't decide.
TEST(HostileInput, NestedPointsReadInLinearTime)
{
    const auto nested_points = [](int depth) {
        std::string gpx = std::string(GPX_HEAD) + "<trk><trkseg>";
        for (int i = 0; i < depth; ++i)
            gpx += "<trkpt lat=\"37.5\" lon=\"127\"><extensions><speed_kmh>" + std::to_string(i % 100) + "</speed_kmh>";
        for (int i = 0; i < depth; ++i) gpx += "</extensions></trkpt>";
        return gpx + "</trkseg></trk></gpx>\n";
    };
    gts_test::TempDir dir;
    constexpr int DEPTH = 25000;
    dir.write("deep.gpx", nested_points(DEPTH));
    dir.write("deeper.gpx", nested_points(4 * DEPTH));
    double deep = 1e9, deeper = 1e9;
    for (int run = 0; run < 5 && (run == 0 || deeper > 5 * deep); ++run) {
        for (const char* name : {"deep.gpx", "deeper.gpx"}) {
            const Outcome r = run_cli({"--no-png", "--no-gpx", "--no-chart", name}, dir.path());
            ASSERT_EQ(r.exit_code, 0) << r.err;
            double& best = std::string_view(name) == "deep.gpx" ? deep : deeper;
            best = std::min(best, r.seconds);
        }
    }
    std::printf("nested points: %d deep %.3f s, %d deep %.3f s (%.1f x)\n", DEPTH, deep, 4 * DEPTH, deeper,
                deeper / deep);
    EXPECT_LE(deeper, 5 * deep);
}

// Under a memory limit the job ends with its own message wherever memory runs out
// (reading, the map, the plot's fonts or its drawing), never in a crash of a
// library. Limits from where the program can't even start up to where it finishes.
TEST(HostileInput, MemoryLimitEndsTheJobWithItsMessage)
{
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "AddressSanitizer maps terabytes of shadow memory: the program can't start under an address-space limit";
#endif
    gts_test::TempDir dir;
    std::string csv = "Time,Latitude,Longitude,Altitude,Speed(km/h)\n";
    for (int i = 0; i < 200'000; ++i)
        csv += "2024-05-01 10:00:00," + std::to_string(37.5 + i * 1e-6) + "," + std::to_string(127.0 + i * 1e-6) +
               ",10," + std::to_string(i % 300) + "\n";
    dir.write("ride.csv", csv);
    int failed = 0, finished = 0;
    for (rlim_t mb = 40; mb <= 400; mb += 20) {
        const Outcome r = run_cli({"ride.csv"}, dir.path(),
                                  {.max_file_bytes = std::nullopt, .as_nobody = false, .max_address_bytes = mb << 20,
                                   .stdout_full = false});
        SCOPED_TRACE(std::to_string(mb) + " MB: " + r.err);
        ASSERT_TRUE(r.exit_code == 0 || r.exit_code == 1) << "ended by signal " << r.exit_code - 128;
        if (r.exit_code == 1) {
            EXPECT_THAT(r.err, HasSubstr("gps-track-speed: "));
            ++failed;
        } else {
            ++finished;
        }
        EXPECT_FALSE(has_temp_files(dir.path()));
    }
    EXPECT_GT(failed, 0) << "the lowest limit must stop the job";
    EXPECT_GT(finished, 0) << "the highest limit must let it finish";
}

}  // namespace

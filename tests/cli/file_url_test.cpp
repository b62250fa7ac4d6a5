#include "file_url.hpp"

#include <gtest/gtest.h>

namespace {

using gts_cli::file_url;
using gts_cli::PathStyle;

struct UrlCase {
    const char* path;
    PathStyle style;
    const char* url;
};

class FileUrl : public testing::TestWithParam<UrlCase> {};

TEST_P(FileUrl, MatchesWhatBrowsersOpen)
{
    EXPECT_EQ(file_url(GetParam().path, GetParam().style), GetParam().url) << GetParam().path;
}

// 김 = EA B9 80, 민 = EB AF BC, 수 = EC 88 98, 주 = EC A3 BC, 행 = ED 96 89.
INSTANTIATE_TEST_SUITE_P(Cases, FileUrl, testing::Values(
    UrlCase{"/home/kim/ride_track.html", PathStyle::posix, "file:///home/kim/ride_track.html"},
    UrlCase{"/home/김민수/주행 #1/50% a.html", PathStyle::posix,
            "file:///home/%EA%B9%80%EB%AF%BC%EC%88%98/%EC%A3%BC%ED%96%89%20%231/50%25%20a.html"},
    // On POSIX systems a backslash is a character of a name, not a separator.
    UrlCase{"/tmp/a\\b.html", PathStyle::posix, "file:///tmp/a%5Cb.html"},
    // Windows' shell decodes each escaped byte as one character, so Hangul stays unescaped.
    UrlCase{"C:\\Users\\김민수\\주행\\ride #2_track.html", PathStyle::windows,
            "file:///C:/Users/김민수/주행/ride%20%232_track.html"},
    UrlCase{"d:/tracks/a b.html", PathStyle::windows, "file:///d:/tracks/a%20b.html"},
    UrlCase{"C:\\", PathStyle::windows, "file:///C:/"},
    UrlCase{"\\\\nas\\share\\주행\\a.html", PathStyle::windows, "file://nas/share/주행/a.html"}));

}  // namespace

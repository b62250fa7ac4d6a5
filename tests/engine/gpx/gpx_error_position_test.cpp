// A malformed GPX file is reported at the line and column where a person finds
// the fault in an editor, whatever encoding the file is in.
#include "gps_track_speed.hpp"
#include "test_support.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace {

// The fault: the second point's end tag is missing, found at "</trk>" on line 4,
// after a name with letters outside ASCII.
std::u32string broken_gpx(std::u32string_view encoding_name, std::u32string_view name)
{
    return U"<?xml version=\"1.0\" encoding=\"" + std::u32string(encoding_name) + U"\"?>\n" +
           U"<gpx version=\"1.1\"><trk><name>" + std::u32string(name) + U"</name>\n" +
           U"<trkseg><trkpt lat=\"1\" lon=\"2\"></trkpt>\n" +
           U"\t<trkpt lat=\"1\" lon=\"2\"><name>" + std::u32string(name) + U"</name></trk>\n</gpx>\n";
}

std::string utf8(std::u32string_view text)
{
    std::string out;
    for (char32_t c : text) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Code units of `width` bytes with a byte-order mark first.
std::string units(std::u32string_view text, int width, bool big_endian)
{
    std::u32string with_bom = U"\uFEFF" + std::u32string(text);
    std::string out;
    auto put = [&](char32_t unit) {
        for (int k = 0; k < width; ++k) {
            const int shift = 8 * (big_endian ? width - 1 - k : k);
            out += static_cast<char>((unit >> shift) & 0xFF);
        }
    };
    for (char32_t c : with_bom) {
        if (width == 2 && c >= 0x10000) {
            put(0xD800 + ((c - 0x10000) >> 10));
            put(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            put(c);
        }
    }
    return out;
}

std::string latin1(std::u32string_view text)
{
    std::string out;
    for (char32_t c : text) out += static_cast<char>(c);
    return out;
}

struct Encoded {
    const char* name;
    std::string bytes;
};

void PrintTo(const Encoded& c, std::ostream* os) { *os << c.name; }

// Hangul and a letter beyond the 16-bit plane (a surrogate pair in UTF-16).
const std::u32string NAME = U"주행 기록 \U0001F6B2 ride";

class GpxErrorPosition : public testing::TestWithParam<Encoded> {};

TEST_P(GpxErrorPosition, IsCountedInTheFilesOwnCharacters)
{
    const std::string message = gts_test::gpx_failure_of(GetParam().bytes);
    EXPECT_THAT(message, testing::StartsWith("GPX 파일이 올바른 XML이 아닙니다: "));
    EXPECT_THAT(message, testing::EndsWith(
                             " (4번째 줄, 52번째 글자: 끝 태그가 시작 태그와 맞지 않거나 닫히지 않은 요소가 있습니다)"));
}

INSTANTIATE_TEST_SUITE_P(
    Encodings, GpxErrorPosition,
    testing::Values(Encoded{"Utf8", utf8(broken_gpx(U"UTF-8", NAME))},
                    Encoded{"Utf16LittleEndian", units(broken_gpx(U"UTF-16", NAME), 2, false)},
                    Encoded{"Utf16BigEndian", units(broken_gpx(U"UTF-16", NAME), 2, true)},
                    Encoded{"Utf32LittleEndian", units(broken_gpx(U"UTF-32", NAME), 4, false)},
                    Encoded{"Utf32BigEndian", units(broken_gpx(U"UTF-32", NAME), 4, true)},
                    // Latin-1 has no Hangul: a name of as many characters in its own letters.
                    Encoded{"Latin1", latin1(broken_gpx(U"ISO-8859-1", U"Tr\u00E8s \u00E9t\u00E9 \u00E0 r"))}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

// Inputs that once hung the CSV reader or made its messages unreadable.
#include "gps_track_speed.hpp"
#include "text/quoted_text.hpp"
#include "test_support.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using gps_track_speed::Error;
using gps_track_speed::load_csv;
using gps_track_speed::detail::quoted_text;
using testing::EndsWith;
using testing::HasSubstr;
using testing::StartsWith;

namespace {

using gts_test::csv_failure_of;

// Telling a million equal names apart once took time quadratic in their count.
TEST(CsvHostileInput, ManyEqualHeaderNamesAreToldApartQuickly)
{
    std::string csv;
    for (int i = 0; i < 300000; ++i) csv += "x,";
    csv += "Lat,Lon,Speed\n";
    for (int row = 0; row < 2; ++row) {
        for (int i = 0; i < 300000; ++i) csv += ",";
        csv += "1,2,3\n";
    }
    gts_test::TempDir dir;
    auto t = load_csv(dir.write("wide.csv", csv), true);
    EXPECT_EQ(t.lat.size(), 2u);
}

TEST(CsvHostileInput, HugeHeaderListIsCutShort)
{
    std::string csv;
    for (int i = 0; i < 100000; ++i) csv += "col" + std::to_string(i) + ",";
    const std::string message = csv_failure_of(csv + "\n");
    EXPECT_THAT(message, HasSubstr("현재 컬럼: ['col0', 'col1', "));
    EXPECT_THAT(message, HasSubstr(", ... (모두 100001개)]\n필수: "));
    EXPECT_LT(message.size(), 1500u);
}

// A PNG's first line holds no NUL byte; the reader must still see that it isn't text.
TEST(CsvHostileInput, BinaryFileIsRefusedEvenWhenItsFirstLineLooksLikeText)
{
    static const char header[] = "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\x05\0\0\0\x03\xc0\x08\x06\0\0\0";
    const std::string png(header, sizeof header - 1);
    EXPECT_THAT(csv_failure_of(png), HasSubstr("CSV 텍스트 파일이 아닙니다"));
}

struct QuotedCase {
    std::string text;
    std::string shown;
};

class QuotedTextOfForeignBytes : public testing::TestWithParam<QuotedCase> {};

// Messages stay valid UTF-8: bytes of other encodings are shown as escapes, UTF-8 is kept.
TEST_P(QuotedTextOfForeignBytes, AreEscaped)
{
    EXPECT_EQ(quoted_text(GetParam().text), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(Cases, QuotedTextOfForeignBytes, testing::Values(
    QuotedCase{"\x89PNG", "'\\x89PNG'"},
    QuotedCase{"위도", "'위도'"},
    QuotedCase{"\xC0\xAF", "'\\xc0\\xaf'"},                  // overlong "/"
    QuotedCase{"\xED\xA0\x80", "'\\xed\\xa0\\x80'"},         // a UTF-16 surrogate
    QuotedCase{"\xC0\xA7\xB5", "'\\xc0\\xa7\\xb5'"},         // CP949 bytes
    QuotedCase{"caf\xE9", "'caf\\xe9'"},                     // Latin-1
    QuotedCase{"\xF0\x9F\x9A\xB2 ok", "'\xF0\x9F\x9A\xB2 ok'"},
    QuotedCase{"\xE2\x82", "'\\xe2\\x82'"}));                // cut short

TEST(QuotedText, ShortensARunOfContinuationBytesWithoutLosingIt)
{
    const std::string shown = quoted_text(std::string(100, '\x80'), 10);
    EXPECT_THAT(shown, StartsWith("'\\x80\\x80"));
    EXPECT_THAT(shown, EndsWith("...'"));
}

}  // namespace

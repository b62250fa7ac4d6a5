#include "shell_quote.hpp"

#include <gtest/gtest.h>

namespace {

struct QuoteCase {
    const char* path;
    const char* printed;
};

class ShellQuote : public testing::TestWithParam<QuoteCase> {};

// The forms are those of `ls --quoting-style=shell-escape`; names without a control
// character print as they are, blanks, quotes and Korean included.
TEST_P(ShellQuote, QuotesOnlyNamesThatWouldSplitTheList)
{
    EXPECT_EQ(gts_cli::shell_escaped_where_needed(GetParam().path), GetParam().printed);
}

INSTANTIATE_TEST_SUITE_P(Cases, ShellQuote,
                         testing::Values(QuoteCase{"out/ride_track.html", "out/ride_track.html"},
                                         QuoteCase{"주행 기록/it's.gpx", "주행 기록/it's.gpx"},
                                         QuoteCase{"a\nb.html", "'a'$'\\n''b.html'"},
                                         QuoteCase{"it's\nx", "'it'\\''s'$'\\n''x'"},
                                         QuoteCase{"\r\n.png", "$'\\r\\n''.png'"},
                                         QuoteCase{"tab\t\x1b\x7f", "'tab'$'\\t\\033\\177'"}));

}  // namespace

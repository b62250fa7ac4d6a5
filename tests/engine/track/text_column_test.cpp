#include "gps_track_speed.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

using gps_track_speed::TextColumn;
using testing::ElementsAre;

namespace {

TEST(TextColumn, KeepsEachTextApartEmptyOnesToo)
{
    const std::vector<std::string> texts = {"2024-05-01T10:00:00Z", "", "a,b", "", "한국어"};
    const TextColumn from_vector(texts);
    EXPECT_THAT(from_vector, ElementsAre("2024-05-01T10:00:00Z", "", "a,b", "", "한국어"));
    EXPECT_EQ(from_vector.size(), 5u);
    EXPECT_EQ(from_vector.text_bytes(), 20u + 3u + 9u);
    EXPECT_EQ(from_vector.front(), "2024-05-01T10:00:00Z");
    EXPECT_EQ(from_vector.back(), "한국어");
    EXPECT_EQ(std::vector<std::string>(from_vector.begin(), from_vector.end()), texts);
    EXPECT_EQ(from_vector.end() - from_vector.begin(), 5);
    EXPECT_EQ(from_vector.begin()[2], "a,b");
    EXPECT_THROW((void)from_vector.at(5), std::out_of_range);

    // Only empty texts still count, and a column without texts is empty.
    const TextColumn blanks = {"", ""};
    EXPECT_EQ(blanks.size(), 2u);
    EXPECT_FALSE(blanks.empty());
    EXPECT_TRUE(TextColumn().empty());
    EXPECT_EQ(TextColumn().begin(), TextColumn().end());
}

TEST(TextColumn, EqualOnlyWithTheSameTextsInTheSameOrder)
{
    struct Case {
        TextColumn a, b;
        bool equal;
    };
    const Case cases[] = {
        {{"ab", "c"}, {"ab", "c"}, true},
        {{}, {}, true},
        {{"ab", "c"}, {"a", "bc"}, false},  // the same bytes cut elsewhere
        {{"a", ""}, {"a"}, false},
        {{""}, {}, false},
        {{"a", "b"}, {"b", "a"}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.a == c.b, c.equal) << testing::PrintToString(c.a) << " " << testing::PrintToString(c.b);
        EXPECT_EQ(c.b == c.a, c.equal);
    }
}

TEST(TextColumn, TakesCopiesOfItsOwnTextsWhileItGrows)
{
    // Each push_back of a text of the column itself may move its buffer first.
    TextColumn column = {"10:00:00"};
    for (int i = 0; i < 12; ++i) column.push_back(column.back());
    column.push_back(column[0].substr(3));
    EXPECT_EQ(column.size(), 14u);
    EXPECT_EQ(column[12], "10:00:00");
    EXPECT_EQ(column[13], "00:00");

    // Appending piece after piece, the column itself too, keeps the file order.
    TextColumn joined = {"a"};
    joined.append(TextColumn{"b", ""});
    joined.append(TextColumn());
    joined.append(joined);
    EXPECT_THAT(joined, ElementsAre("a", "b", "", "a", "b", ""));
    joined.clear();
    EXPECT_TRUE(joined.empty());
    joined.push_back("c");
    EXPECT_THAT(joined, ElementsAre("c"));
}

TEST(TextColumn, ALargeColumnReadsBackWhatWasWritten)
{
    // Past a few megabytes the buffers live in regions of their own.
    TextColumn column;
    column.reserve(10, 1);  // too little room: the column grows as it must
    std::string expected;
    for (int i = 0; i < 300'000; ++i) {
        const std::string text = std::to_string(i) + "-2024-05-01T10:00:00Z";
        column.push_back(text);
        if (i == 299'999) expected = text;
    }
    EXPECT_EQ(column.size(), 300'000u);
    EXPECT_EQ(column[0], "0-2024-05-01T10:00:00Z");
    EXPECT_EQ(column.back(), expected);
    const TextColumn copy = column;
    EXPECT_EQ(copy, column);
}

}  // namespace

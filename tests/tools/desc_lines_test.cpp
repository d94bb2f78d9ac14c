// The description files' line reader: line numbers, comments and blank lines as the
// data generators see them.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tools/desc_lines.h"

namespace
{

// One line as the callback receives it: its 1-based number in the text and what is left after the
// comment is cut. The defaulted == lets EXPECT_EQ compare whole vectors.
struct Seen {
    int number;
    std::string line;
    bool operator==(const Seen &) const = default;
};

// gtest finds this PrintTo, so a failed comparison prints each entry as number: "line".
void PrintTo(const Seen &s, std::ostream *os)
{
    *os << s.number << ": \"" << s.line << "\"";
}

std::vector<Seen> lines_of(const std::string &text, DescComments comments)
{
    std::vector<Seen> seen;
    // Returning true every time collects every line the reader passes on.
    desc_each_line(text, comments, [&](int number, const std::string &line) {
        seen.push_back({number, line});
        return true;
    });
    return seen;
}

} // namespace

TEST(DescLines, CommentsBlankLinesAndNumbers)
{
    struct Case {
        const char *name;
        std::string text;
        DescComments comments;
        std::vector<Seen> expected;
    };
    const Case cases[] = {
        {"numbers count the skipped lines",
         "# heading\n\nfont a.ttf # the face\n   \t\ntitle Mud\n",
         DescComments::Hash,
         {{3, "font a.ttf "}, {5, "title Mud"}}},
        {"no newline at the end", "a\nb", DescComments::Hash, {{1, "a"}, {2, "b"}}},
        {"carriage returns stay, a lone one is blank",
         "a 1\r\n\r\nb 2\r\n",
         DescComments::Hash,
         {{1, "a 1\r"}, {3, "b 2\r"}}},
        {"every hash starts a comment", "colour #a0b1c2\n", DescComments::Hash, {{1, "colour "}}},
        {"a hash before a blank or at the end",
         "colour #a0b1c2 # warm\nsky #102030#\nsun 1 #\n#\n",
         DescComments::HashBlank,
         {{1, "colour #a0b1c2 "}, {2, "sky #102030"}, {3, "sun 1 "}}},
        {"empty", "", DescComments::Hash, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(lines_of(c.text, c.comments), c.expected);
    }
}

TEST(DescLines, TakeStopsTheReading)
{
    std::vector<int> numbers;
    bool finished = desc_each_line("a\nb\nc\n", DescComments::Hash, [&](int number, const auto &) {
        numbers.push_back(number);
        return number < 2;
    });
    EXPECT_FALSE(finished);
    EXPECT_EQ(numbers, (std::vector<int>{1, 2}));

    std::string text = "kept";
    // A file that cannot be read makes desc_load return false.
    EXPECT_FALSE(desc_load("/nonexistent/desc", &text));
}

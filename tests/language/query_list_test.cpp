#include "language/query_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace ZOLT;

namespace {

class QueryListTest : public ::testing::Test
{
protected:
    void SetUp() override { clearQueryFormulas(); }
    void TearDown() override { clearQueryFormulas(); }
};

} // namespace

TEST_F(QueryListTest, RendersEveryPairAndNumbersOnlyRealQueries)
{
    QueryList list;
    list.addQuery("A[] not deadlock", "No deadlock");
    list.addQuery("", "Just a note");
    list.addQuery("E<> (x > 1 &&\n y == 2)", "Two\nlines");
    list.addQuery("E<> s == \"a\\b\"", "");

    const char* text = list.renderQueryText();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string(text),
              "/*\nNo deadlock\n*/\n"
              "\nA[] not deadlock\n\n"
              "/*\nJust a note\n*/\n"
              "//NO_QUERY\n"
              "/*\nTwo\nlines\n*/\n"
              "\nE<> (x > 1 &&\\\n y == 2)\n\n"
              "/*\n\n*/\n"
              "\nE<> s == \"a\\b\"\n\n");

    // The empty formula is skipped, so formula i is the i-th query of the text. The
    // escape added for rendering is not part of a listed formula; a backslash of the
    // formula itself is removed when the formula is read.
    EXPECT_EQ(getQueryFormula(0), "A[] not deadlock");
    EXPECT_EQ(getQueryFormula(1), "E<> (x > 1 &&\n y == 2)");
    EXPECT_EQ(getQueryFormula(2), "E<> s == \"ab\"");
    EXPECT_EQ(getQueryFormula(2), "E<> s == \"ab\"");
    // Numbers without a formula give an empty text, not undefined behaviour.
    EXPECT_EQ(getQueryFormula(3), "");
    EXPECT_EQ(getQueryFormula(-1), "");
}

TEST_F(QueryListTest, RendersOnceAndOnlyWhenThereArePairs)
{
    QueryList empty;
    EXPECT_EQ(empty.renderQueryText(), nullptr);
    EXPECT_EQ(getQueryFormula(0), "");

    // An empty list caches nothing: pairs added later are rendered.
    empty.addQuery("E<> true", "c");
    ASSERT_NE(empty.renderQueryText(), nullptr);
    EXPECT_EQ(std::string(empty.renderQueryText()), "/*\nc\n*/\n\nE<> true\n\n");

    clearQueryFormulas();
    QueryList list;
    list.addQuery("E<> p", "first");
    const char* first = list.renderQueryText();
    const std::string before = first;
    list.addQuery("E<> q", "added after rendering");
    const char* second = list.renderQueryText();
    EXPECT_EQ(second, first);
    EXPECT_EQ(std::string(second), before);
    // The formulas were listed by the first rendering only.
    EXPECT_EQ(getQueryFormula(0), "E<> p");
    EXPECT_EQ(getQueryFormula(1), "");
}

TEST_F(QueryListTest, EveryRenderedLineIsPlacedInItsStoredElement)
{
    QueryList list;
    list.addQuery("A[] not deadlock", "No deadlock", "/q[1]");
    list.addQuery("", "Just a note", "/q[2]");
    list.addQuery("E<> (x > 1 &&\n y == 2)", "Two\nlines", "/q[3]");
    list.addQuery("E<> y", "unplaced");
    ASSERT_NE(list.renderQueryText(), nullptr);

    struct Case
    {
        int32_t line;
        const char* path;
        int32_t within;
    };
    const Case cases[] = {
        {1, "/q[1]", 1},           {2, "/q[1]/comment", 1}, {3, "/q[1]", 1}, {4, "/q[1]", 1},
        {5, "/q[1]/formula", 1},   {6, "/q[1]", 1},
        // A pair without a formula renders its placeholder in place of the blank line and formula.
        {8, "/q[2]/comment", 1},   {10, "/q[2]", 1},
        {12, "/q[3]/comment", 1},  {13, "/q[3]/comment", 2}, {16, "/q[3]/formula", 1},
        {17, "/q[3]/formula", 2},  {18, "/q[3]", 1},
        // A pair stored without a path, and lines outside the text, keep the rendered line.
        {23, "", 23},              {0, "", 0},                {99, "", 99},
    };
    for (const Case& c : cases) {
        const QueryList::Place place = list.placeOfRenderedLine(c.line);
        EXPECT_EQ(place.path, c.path) << "line " << c.line;
        EXPECT_EQ(place.line, c.within) << "line " << c.line;
    }
}

TEST_F(QueryListTest, NoCommentEndsItsFrame)
{
    // Each comment is rendered inside a block comment: none may close it early, so that the
    // rest of the comment is never read as a query.
    const std::vector<std::string> comments = {"a */ b", "*/", "**/", "*/*/", "ends with *", "/* opens", "* /"};
    QueryList list;
    for (const std::string& comment : comments) {
        list.addQuery("E<> true", comment, "/q");
    }
    const std::string text = list.renderQueryText();
    size_t closings = 0;
    for (size_t at = text.find("*/"); at != std::string::npos; at = text.find("*/", at + 1)) {
        EXPECT_EQ(text.compare(at - 1, 4, "\n*/\n"), 0) << "a comment closes at " << at << " of\n" << text;
        ++closings;
    }
    EXPECT_EQ(closings, comments.size());
    // The comments keep their lines, so that every line is still placed where it was stored.
    EXPECT_EQ(list.placeOfRenderedLine(2).path, "/q/comment");
    EXPECT_EQ(list.placeOfRenderedLine(5).path, "/q/formula");
    EXPECT_EQ(list.placeOfRenderedLine(8).path, "/q/comment");
}

TEST(ReplaceAll, ScansLeftToRightAndNeverRescansInsertedText)
{
    struct Case {
        const char* name;
        std::string text, pattern, replacement, expected;
    };
    const Case cases[] = {
        {"no occurrence", "abc", "x", "y", "abc"},
        {"every occurrence", "a\nb\n\nc", "\n", "\\\n", "a\\\nb\\\n\\\nc"},
        {"replacement contains the pattern", "aa", "a", "aa", "aaaa"},
        {"non-overlapping from the left", "aaa", "aa", "b", "ba"},
        {"removal", "a-b-c", "-", "", "abc"},
        {"pattern at both ends", "xax", "x", "yy", "yyayy"},
        {"empty text", "", "a", "b", ""},
        {"empty pattern leaves the text", "abc", "", "z", "abc"},
    };
    for (const Case& c : cases) {
        std::string text = c.text;
        std::string& result = replaceAll(text, c.pattern, c.replacement);
        EXPECT_EQ(&result, &text) << c.name;
        EXPECT_EQ(text, c.expected) << c.name;
    }
}

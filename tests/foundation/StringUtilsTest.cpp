#include "foundation/StringUtils.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(StringUtilsBasics, TrimsRemoveOnlyControlBytesAndBlanks)
{
    struct Case {
        std::string in, both, left, right;
    };
    const std::vector<Case> cases = {
        {"", "", "", ""},
        {" \t\r\n", "", "", ""},
        {std::string("\0 a\x1f", 4), "a", "a\x1f", std::string("\0 a", 3)},
        {" \xE9 ", "\xE9", "\xE9 ", " \xE9"},        // a letter of the code page stays
        {"\xA0name\xFF", "\xA0name\xFF", "\xA0name\xFF", "\xA0name\xFF"},
        {"  two words  ", "two words", "two words  ", "  two words"},
    };
    for (const Case& c : cases) {
        std::string both = c.in, left = c.in, right = c.in;
        TrimBlanks(both);
        TrimLeft(left);
        TrimRight(right);
        EXPECT_EQ(both, c.both) << "[" << c.in << "]";
        EXPECT_EQ(left, c.left) << "[" << c.in << "]";
        EXPECT_EQ(right, c.right) << "[" << c.in << "]";
        EXPECT_EQ(Trim(c.in), c.both);
    }
    std::string operators = "<=\t 42 >";
    TrimChars(operators, " \t<>=");
    EXPECT_EQ(operators, "42");
}

TEST(StringUtilsBasics, CaseInsensitiveCompareFoldsAsciiOnly)
{
    struct Case {
        std::string a, b;
        int sign;
    };
    const std::vector<Case> cases = {
        {"abc", "ABC", 0},  {"abc", "abd", -1}, {"ABD", "abc", 1},   {"ab", "abc", -1},
        {"", "", 0},        {"\xE9", "\xC9", 1}, {"a\x80", "A\x7F", 1}, {"Z", "a", 1},
        {"[", "a", -1},  // '[' sorts below the folded letters, as with lower-case folding
    };
    for (const Case& c : cases) {
        const int r = CompareNoCase(c.a, c.b);
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
        EXPECT_EQ(EqualsNoCase(c.a, c.b), c.sign == 0);
    }
    EXPECT_EQ(ToUpper("Straße é"), "STRAßE é");
    EXPECT_EQ(FindNoCase("xxHtMl", "html"), 2u);
    EXPECT_EQ(FindNoCase("abc", "abcd"), std::string::npos);
    EXPECT_TRUE(StartsWithNoCase("<!doctype", "<!DOC"));
    EXPECT_FALSE(StartsWithNoCase("<!", "<!DOC"));
}

TEST(StringUtilsBasics, SplitStringKeepsEmptyPartsButNoTrailingOne)
{
    struct Case {
        std::string text;
        bool trim;
        std::vector<std::string> parts;
    };
    const std::vector<Case> cases = {
        {"a,,b,", false, {"a", "", "b"}},
        {"", false, {}},
        {",", false, {""}},
        {",a", false, {"", "a"}},
        {" a , b ", false, {" a ", " b "}},
        {" a , b ", true, {"a", "b"}},
        {"single", true, {"single"}},
    };
    std::vector<std::string> parts = {"left over"};
    for (const Case& c : cases) {
        SplitString(parts, c.text, ',', c.trim);
        EXPECT_EQ(parts, c.parts) << "[" << c.text << "]";
    }
    EXPECT_EQ(JoinStrings({"a", "", "b"}, "^"), "a^^b");
}

TEST(StringUtilsBasics, ClampedSubstringsAndReplacement)
{
    EXPECT_EQ(Left("abc", 5), "abc");
    EXPECT_EQ(Left("abc", -1), "");
    EXPECT_EQ(Right("abc", 2), "bc");
    EXPECT_EQ(Right("abc", 9), "abc");
    EXPECT_EQ(Mid("abc", 1), "bc");
    EXPECT_EQ(Mid("abc", 7), "");
    EXPECT_EQ(Mid("abcdef", 3, 2), "de");
    EXPECT_EQ(Mid("abcdef", 5, 9), "f");
    std::string text = "ab";
    InsertAt(text, 9, "/");
    InsertAt(text, -3, "/");
    EXPECT_EQ(text, "/ab/");

    std::string s = "%%a%";
    EXPECT_EQ(ReplaceAll(s, "%", "%25"), 3);  // replaced text is not scanned again
    EXPECT_EQ(s, "%25%25a%25");
    EXPECT_EQ(ReplaceAll(s, "", "x"), 0);
}

TEST(StringUtilsBasics, FormatGrowsPastItsBufferAndUsesThePoint)
{
    EXPECT_EQ(StrFormat("%s-%04d-%.2f", "x", 7, 1.005), "x-0007-1.00");
    const std::string big(3000, 'q');
    EXPECT_EQ(StrFormat("<%s>", big.c_str()), "<" + big + ">");
    EXPECT_EQ(StrFormat("%s", ""), "");
}

}  // namespace

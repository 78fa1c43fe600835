/*
 * Pins down how person names change between the caret form, the comma form shown to users and the
 * search patterns built from typed text, and how such patterns match. Tables of inputs and
 * expected results are run through free functions. NameParts lets the first two tests compare and
 * print five strings as one value.
 */
#include "foundation/PersonName.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct NameParts {
    std::string family, given, middle, prefix, suffix;
    bool operator==(const NameParts&) const = default;
};

std::ostream& operator<<(std::ostream& os, const NameParts& p)
{
    return os << "[" << p.family << "|" << p.given << "|" << p.middle << "|" << p.prefix << "|" << p.suffix << "]";
}

TEST(PersonName, ParseReadsBothForms)
{
    struct Case {
        std::string name;
        NameParts parts;
    };
    // With carets the position alone decides the part. In the comma form the first of several
    // words before the comma becomes the prefix, so VAN leaves DER BERG as family, and the last of
    // several words after it becomes the middle name.
    const std::vector<Case> cases = {
        {"DOE^JOHN^Q^DR^JR", {"DOE", "JOHN", "Q", "DR", "JR"}},
        {"DOE^JOHN", {"DOE", "JOHN", "", "", ""}},
        {" DOE ^ JOHN ^", {"DOE", "JOHN", "", "", ""}},
        {"A^B^C^D^E^F^G", {"A", "B", "C", "D", "E"}},  // after the fifth component: ignored
        {"^JOHN", {"", "JOHN", "", "", ""}},
        {"DR DOE, JOHN QUINCY, JR", {"DOE", "JOHN", "QUINCY", "DR", "JR"}},
        {"DOE, JOHN", {"DOE", "JOHN", "", "", ""}},
        {"DOE", {"DOE", "", "", "", ""}},
        {"VAN DER BERG, ANNA MARIA LUISE", {"DER BERG", "ANNA MARIA", "LUISE", "VAN", ""}},
        {"", {}},
    };
    for (const Case& c : cases) {
        NameParts p{"x", "x", "x", "x", "x"};  // outputs are emptied first
        // Argument order differs from NameParts, which lists the family first; all five are
        // strings, so a swap would compile.
        ParsePersonName(c.name, p.given, p.middle, p.family, p.prefix, p.suffix);
        EXPECT_EQ(p, c.parts) << c.name;
    }
}

TEST(PersonName, ComposeAndNiceForms)
{
    struct Case {
        NameParts parts;
        std::string dicom, display;
    };
    // A missing part keeps its place: without a given name two blanks stand before Q, and a lone
    // suffix still follows a second comma.
    const std::vector<Case> cases = {
        {{"DOE", "", "", "", ""}, "DOE^^^^", "DOE"},
        {{"DOE", "JOHN", "", "", ""}, "DOE^JOHN^^^", "DOE, JOHN"},
        {{" DOE ", "JOHN", "QUINCY", "DR", "JR "}, "DOE^JOHN^QUINCY^DR^JR", "DR DOE, JOHN QUINCY, JR"},
        {{"DOE", "", "Q", "", ""}, "DOE^^Q^^", "DOE,  Q"},
        {{"DOE", "", "", "", "JR"}, "DOE^^^^JR", "DOE, , JR"},
    };
    for (const Case& c : cases) {
        std::string dicom, display;
        const NameParts& p = c.parts;
        ComposePersonName(dicom, p.given, p.middle, p.family, p.prefix, p.suffix, true);
        ComposePersonName(display, p.given, p.middle, p.family, p.prefix, p.suffix, false);
        EXPECT_EQ(dicom, c.dicom);
        EXPECT_EQ(display, c.display);
        EXPECT_EQ(MakeNicePersonName(dicom), c.display) << dicom;
    }
    EXPECT_EQ(MakeNicePersonName("DOE^JOHN"), "DOE, JOHN");
    EXPECT_EQ(MakeNicePersonName(""), "N-A");
    EXPECT_EQ(MakeNicePersonName("M\xC3\xBCLLER^J\xC3\xA9r\xC3\xB4me"), "M\xC3\xBCLLER, J\xC3\xA9r\xC3\xB4me");
}

TEST(PersonName, QueriesFromWhatTheUserTyped)
{
    struct Case {
        std::string typed, query;
    };
    // A comma switches to the caret form: upper case, with * for an empty component and at the
    // end. Text without comma or wildcard stays as typed. One leading backslash is dropped and
    // keeps the comma literal; of two, one remains and the comma counts again. At most four commas
    // become carets, so in a,b,c,d,e,f the fifth stays.
    const std::vector<Case> cases = {
        {"smith,john", "SMITH^JOHN*"},
        {"smith,", "SMITH^*"},
        {",john", "*^JOHN*"},
        {"smith", "smith"},
        {"smith*", "SMITH*"},
        {"\\smith,john", "SMITH,JOHN"},
        {"\\\\smith,john", "\\SMITH^JOHN*"},
        {"a,b,c,d,e,f", "A^B^C^D^E,F*"},
        {"  smith, john*  ", "SMITH^JOHN*"},
        {"smith,,", "SMITH^*^*"},
        {"", ""},
        {"\\", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MakePersonNameQuery(c.typed), c.query) << c.typed;
}

TEST(PersonName, SocialSecurityNumbers)
{
    // Nine digits are grouped 3-2-4; eight come back unchanged.
    EXPECT_EQ(FormatSSN("123456789"), "123-45-6789");
    EXPECT_EQ(FormatSSN("12345678"), "12345678");
    // Eleven characters lose the fourth and the seventh; ten are returned as they came.
    EXPECT_EQ(UnformatSSN("123-45-6789"), "123456789");
    EXPECT_EQ(UnformatSSN("123x45y6789"), "123456789");  // separators dropped whatever they are
    EXPECT_EQ(UnformatSSN("1234567890"), "1234567890");
}

TEST(PersonName, WildcardsMatchAnywhereIgnoringCase)
{
    struct Case {
        std::string pattern, text;
        bool name, match;
    };
    // Patterns are found anywhere in the text, and _ stands for exactly one character. In
    // MatchWildcard a leading ^ anchors, while in the name version it stands for the gap between
    // parts: in DOE^J^Q the second caret spans the rest of JOHN and the blank, but DOEJOHN has no
    // gap for DOE^JOHN.
    const std::vector<Case> cases = {
        {"SMITH*", "BLACKSMITH", false, true},
        {"J_N", "JAN", false, true},
        {"abc", "ABC", false, true},
        {"%SMITH", "SMITH", false, true},  // "%" is any run, the empty one too
        {"S%H", "SMITH", false, true},
        {"J_N", "JN", false, false},
        {"^DOE", "JOHN DOE", false, false},  // other characters keep their meaning
        {"DOE^JOHN*", "DOE, JOHN Q", true, true},
        {"DOE^JOHN", "DOEJOHN", true, false},
        {"DOE^J^Q", "DOE, JOHN Q", true, true},
        {"^JOHN", "DOE, JOHN", true, true},
        {"(SMITH", "(SMITH", false, false},  // malformed: no match, no exception
        {"[", "[", true, false},
        {"(A*)*B", std::string(40, 'A'), false, false},                // no exponential backtracking
        {std::string(257, 'A'), std::string(300, 'A'), false, false},  // too long: refused
        {std::string(256, 'A'), std::string(300, 'A'), false, true},
    };
    for (const Case& c : cases) {
        const bool got = c.name ? MatchPersonNameWildcard(c.pattern, c.text) : MatchWildcard(c.pattern, c.text);
        EXPECT_EQ(got, c.match) << c.pattern << " on " << c.text;
    }
    EXPECT_TRUE(MatchRegex("^DO+E$", "DOOOE"));
    EXPECT_FALSE(MatchRegex("a{2,1}", "aa"));
    EXPECT_FALSE(MatchRegex("(a)\\1", "aa"));  // back-references are refused
    // Pattern and text are equal, so only the length can be the reason to refuse.
    EXPECT_FALSE(MatchRegex(std::string(257, 'a'), std::string(257, 'a')));

    // Numbers longer than the library reads are refused (it once overflowed on the first and
    // matched with the wrapped second); leading zeros and literal braces are no counts.
    EXPECT_FALSE(MatchRegex("a{2222222222222222222}", "aaaa"));
    EXPECT_FALSE(MatchRegex("(a)\\22222222222222222222", "aa"));
    EXPECT_FALSE(MatchRegex("a{922337203685477580}", "aaaa"));
    EXPECT_FALSE(MatchRegex("a{1,3000000000}", "aaaa"));
    EXPECT_FALSE(MatchWildcard("A{1234567}%", "AAAA"));
    // Ten digits, but the value is 2.
    EXPECT_TRUE(MatchRegex("^a{0000000002}$", "aa"));
    EXPECT_TRUE(MatchRegex("a{1,000000000000003}", "aa"));
    EXPECT_TRUE(MatchRegex("\\{12345678}", "{12345678}"));
    EXPECT_TRUE(MatchRegex("[{]12345678}", "{12345678}"));
}

}  // namespace

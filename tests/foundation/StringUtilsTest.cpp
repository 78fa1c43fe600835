/*
 * Checks string helpers against tables of inputs and expected results: trimming, comparing,
 * splitting, number and date conversion, escaping and file names. Helpers that work in place get a
 * copy of the table's input, so the original is still there for the failure message. Bytes above
 * 0x7F recur, since code that treats char as signed would misjudge them. The last test switches
 * its thread to a locale with decimal commas and expects the conversions to keep to the point.
 */
#include "foundation/StringUtils.h"

#include "platform/Process.h"
#include "tests/common/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <locale.h>
#ifdef VQ_ASAN
#include <sanitizer/lsan_interface.h>
#endif
#include <string>
#include <vector>

namespace {

TEST(StringUtilsBasics, TrimsRemoveOnlyControlBytesAndBlanks)
{
    struct Case {
        std::string in, both, left, right;
    };
    // Control bytes and blanks go, while bytes from 0x80 up stay. The comparison has to be
    // unsigned: as a signed char 0xE9 is negative and would pass for a control byte.
    const std::vector<Case> cases = {
        {"", "", "", ""},
        {" \t\r\n", "", "", ""},
        {std::string("\0 a\x1f", 4), "a", "a\x1f", std::string("\0 a", 3)},
        {" \xE9 ", "\xE9", "\xE9 ", " \xE9"},  // a letter of the code page stays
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
    // The second argument is a set of characters, taken off both ends in whatever order they come.
    TrimChars(operators, " \t<>=");
    EXPECT_EQ(operators, "42");
}

TEST(StringUtilsBasics, CaseInsensitiveCompareFoldsAsciiOnly)
{
    struct Case {
        std::string a, b;
        int sign;
    };
    // Bytes outside ASCII are compared unsigned and without folding: 0xE9 stays above 0xC9, and
    // 0x80 above 0x7F.
    const std::vector<Case> cases = {
        {"abc", "ABC", 0},   {"abc", "abd", -1},    {"ABD", "abc", 1}, {"ab", "abc", -1}, {"", "", 0},
        {"\xE9", "\xC9", 1}, {"a\x80", "A\x7F", 1}, {"Z", "a", 1},     {"[", "a", -1},  // '[' sorts below the folded letters, as with lower-case folding
    };
    for (const Case& c : cases) {
        const int r = CompareNoCase(c.a, c.b);
        // Reduces the result to its sign, so its size is left open.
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
    // A part is closed by its separator, and what follows the last separator counts only if it is
    // not empty: "a,,b," gives three parts, and a lone comma gives one empty part.
    const std::vector<Case> cases = {
        {"a,,b,", false, {"a", "", "b"}},
        {"", false, {}},
        {",", false, {""}},
        {",a", false, {"", "a"}},
        {" a , b ", false, {" a ", " b "}},
        {" a , b ", true, {"a", "b"}},
        {"single", true, {"single"}},
    };
    // Reused for all cases, so SplitString has to clear it before adding.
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
    // A start past the end gives an empty string, where std::string::substr would throw.
    EXPECT_EQ(Mid("abc", 7), "");
    EXPECT_EQ(Mid("abcdef", 3, 2), "de");
    EXPECT_EQ(Mid("abcdef", 5, 9), "f");
    std::string text = "ab";
    // Positions are clamped: 9 becomes the end, giving ab/, and -3 the front, giving /ab/.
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
    // The double nearest to 1.005 lies slightly below it, so two decimals give 1.00.
    EXPECT_EQ(StrFormat("%s-%04d-%.2f", "x", 7, 1.005), "x-0007-1.00");
    const std::string big(3000, 'q');
    EXPECT_EQ(StrFormat("<%s>", big.c_str()), "<" + big + ">");
    EXPECT_EQ(StrFormat("%s", ""), "");
}

}  // namespace

namespace {

TEST(StringUtilsNumbers, ShapesAndColoursFollowTheScanningRules)
{
    struct Case {
        std::string text;
        std::uint32_t rgb;
    };
    // Red is the low byte, green counts 256 and blue 65536: 0x10,010,1 is 16 + 8 * 256 + 65536 =
    // 67600. A comma must directly follow its number, and fewer than three numbers give 0.
    const std::vector<Case> colours = {
        {"255,0,0", 255u},
        {"0,0,255", 255u * 65536u},
        {"255,0", 0u},                               // all three or nothing
        {"0x10,010,1", 16u + 8u * 256u + 65536u},    // %i: hexadecimal and octal
        {" 1, 2, 3", 1u + 2u * 256u + 3u * 65536u},  // blanks before a number are skipped
        {"1 ,2,3", 0u},                              // but not before a comma
        {"256,-1,0", 0u + 255u * 256u},              // each number taken as a byte
        {"", 0u},
    };
    for (const Case& c : colours)
        EXPECT_EQ(ParseRGB(c.text), c.rgb) << c.text;

    EXPECT_EQ(ParsePoint("3,-4"), (VostPoint{3, -4}));
    // As with colours, an incomplete text gives the default value and not the numbers read so far.
    EXPECT_EQ(ParsePoint("3"), VostPoint{});
    EXPECT_EQ(ParseRect("1,2,3,4"), (VostRect{1, 2, 3, 4}));
    EXPECT_EQ(ParseRect("1,2,3"), VostRect{});
    EXPECT_EQ(ParseRect("99999999999,0,0,0").left, 2147483647);  // saturates, no overflow
}

TEST(StringUtilsNumbers, ScalarsFlagsAndSizes)
{
    EXPECT_DOUBLE_EQ(ParseFloat("0.75"), 0.75);
    EXPECT_DOUBLE_EQ(ParseFloat("no digits"), 0.0);
    EXPECT_DOUBLE_EQ(ParseFloat(" -1.5e2x"), -150.0);
    EXPECT_EQ(DigitsToInt("123"), 123);
    // The letter counts as 97 - 48 = 49, so the result is 59.
    EXPECT_EQ(DigitsToInt("1a"), 10 + ('a' - 48));  // no check for non-digits
    EXPECT_EQ(ParseInt("  -42abc"), -42);
    EXPECT_EQ(ParseInt("x1"), 0);

    // True means that the letters TRUE occur together somewhere in the text, in either case; a 1
    // does not count.
    for (const char* yes : {"TRUE", "xtrUey", "true"})
        EXPECT_TRUE(IsTrueString(yes)) << yes;
    for (const char* no : {"", "FALSE", "T RUE", "1"})
        EXPECT_FALSE(IsTrueString(no)) << no;
    EXPECT_EQ(BoolToString(true), "TRUE");
    // The result is a reference to one shared object, not a new string per call.
    EXPECT_EQ(&BoolToString(false), &BoolToString(false));

    struct Size {
        std::int32_t n;
        const char* text;
    };
    // The unit is chosen from the unrounded number: 1048575 is still below 1024 * 1024, and its
    // 1023.999 KB are then printed as 1024.00 KB.
    for (const Size& s : std::vector<Size>{{1023, "1023.00 B"},
                                           {1024, "1.00 KB"},
                                           {1048575, "1024.00 KB"},
                                           {1048576, "1.00 MB"},
                                           {1073741823, "1024.00 MB"},
                                           {1073741824, "1.00 GB"},
                                           {-5, "-5.00 B"}})
        EXPECT_EQ(FormatByteSize(s.n), s.text) << s.n;
}

TEST(StringUtilsNumbers, DottedNumbersCompareAsNumbersWithMissingPartsZero)
{
    struct Case {
        std::string a, b;
        int result;
    };
    // Compared as text, 1.2.10 would sort before 1.2.9. In the last row 18446744073709551626 is
    // 2^64 + 10; wrapped around it would be 10 and lose against 11.
    const std::vector<Case> cases = {
        {"1.2.10", "1.2.9", 1},
        {"1.2", "1.2", 0},
        {"1.2", "1.2.0", 0},
        {"1.5", "2", -1},
        {"1.2.", "1.2.3", -1},
        {"", "0", 0},
        {"10", "9", 1},
        {"2.0.0.1", "10.0", -1},
        {"3.1.0.12", "3.1.0.12", 0},
        {"1.0.0.1", "1", 1},
        // parts beyond the 64-bit range saturate instead of wrapping around
        {"99999999999999999999", "10", 1},
        {"1.18446744073709551626", "1.11", 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CompareDottedNumbers(c.a, c.b), c.result) << c.a << " vs " << c.b;
        EXPECT_EQ(CompareDottedNumbers(c.b, c.a), -c.result) << c.b << " vs " << c.a;
    }
}

TEST(StringUtilsDates, DicomFormsBecomeDisplayForms)
{
    struct Case {
        std::string (*convert)(std::string_view);
        std::string in, out;
    };
    // Missing month and day show as 00. A time needs six digits, hence N-A for 1430, while hour 25
    // or minute 60 is called invalid. The combined form takes eight characters as the date and the
    // rest as the time.
    const std::vector<Case> cases = {
        {MakeNiceDate, "20240131", "01/31/2024"},
        {MakeNiceDate, "", "N-A"},
        {MakeNiceDate, "2024", "00/00/2024"},
        {MakeNiceTime, "143000", "02:30 PM"},
        {MakeNiceTime, "000500", "12:05 AM"},
        {MakeNiceTime, "120000.123", "12:00 PM"},
        {MakeNiceTime, "1430", "N-A"},
        {MakeNiceTime, "250000", "Invalid DateTime"},
        {MakeNiceTime, "236000", "Invalid DateTime"},
        {MakeNiceDateTime, "20240131143000", "01/31/2024 02:30 PM"},
        {MakeNiceDateTime, "20240131", "01/31/2024 N-A"},
        {MakeNiceDateTime, "", "N-A"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.convert(c.in), c.out) << c.in;
}

TEST(StringUtilsDates, DisplayFormsBecomeDicomAndSortableForms)
{
    struct Case {
        void (*convert)(std::string&);
        std::string in, out;
    };
    // 12 AM is hour 00 and 12 PM stays 12; other PM hours gain 12, so 01:15 PM is 131500. A text
    // with a one-digit hour is left untouched.
    const std::vector<Case> cases = {
        {FormatDicomTime, "12:15 AM", "001500"},
        {FormatDicomTime, "12:15 PM", "121500"},
        {FormatDicomTime, "01:15 pm", "011500"},  // the meridiem is compared case-sensitively
        {FormatDicomTime, "01:15 PM", "131500"},
        {FormatDicomTime, "1:15", "1:15"},
        {FormatTime, "02:30 PM", "PM 02:30"},
        {FormatTime, "2:30 PM", "2:30 PM"},
        {FormatDicomDateTime, "01/31/2024 02:30 PM", "20240131143000"},
        {InsertDateSlashes, "20240131", "2024/01/31"},
    };
    for (const Case& c : cases) {
        std::string text = c.in;
        c.convert(text);
        EXPECT_EQ(text, c.out) << c.in;
    }
    // The year decides first; as plain text 12/31/2023 would come after 01/01/2024.
    EXPECT_LT(CompareDisplayDates("12/31/2023", "01/01/2024"), 0);
    EXPECT_EQ(CompareDisplayDates("01/01/2024", "01/01/2024"), 0);
}

TEST(StringUtilsDates, DicomDateAndTimeGiveDayNumbersWithState)
{
    const VostDateTime t = ParseDicomDateTime("20240131", "143005");
    ASSERT_TRUE(t.IsValid());
    EXPECT_EQ(t.Format("%Y-%m-%d %H:%M:%S"), "2024-01-31 14:30:05");
    // A missing half gives null, which is kept apart from invalid, the state for numbers that name
    // no real day or time.
    EXPECT_EQ(ParseDicomDateTime("", "1200").GetStatus(), VostDateTime::null);
    EXPECT_EQ(ParseDicomDateTime("20240131", "").GetStatus(), VostDateTime::null);
    EXPECT_EQ(ParseDicomDateTime("20240230", "000000").GetStatus(), VostDateTime::invalid);
    EXPECT_EQ(ParseDicomDateTime("20240131", "2460").GetStatus(), VostDateTime::invalid);

    EXPECT_DOUBLE_EQ(GetFractionalSeconds("101010.25"), 0.25);
    EXPECT_DOUBLE_EQ(GetFractionalSeconds("101010"), 0.0);
    // One second as a fraction of a day, 1 / 86400.
    const double sec = 0.000011574074074074073;
    // 1899-12-30 is day 0, so noon gives 0.5 and the half second is added on top.
    EXPECT_DOUBLE_EQ(DicomDateTimeToDays("18991230", "120000.5"), 0.5 + 0.5 * sec);
    // Before the epoch the fraction runs away from zero, like the time of day.
    EXPECT_DOUBLE_EQ(DicomDateTimeToDays("18991229", "060000.5"), -1.25 - 0.5 * sec);
    // Without a date the time of day is dropped and only the half second is left.
    EXPECT_DOUBLE_EQ(DicomDateTimeToDays("", "120000.5"), 0.5 * sec);
    EXPECT_DOUBLE_EQ(DicomDateTimeToDays("20240131", "000000"), 45322.0);
}

TEST(StringUtilsEscaping, StoredQueryEscapesRoundTrip)
{
    // The percent sign has to be escaped as well: left alone, the %27 in the second text would
    // come back as a quote.
    for (const std::string text : {"a='b'\t\r\n<>\"%", "100%27 sure", "%2527", "", "plain"}) {
        std::string escaped = text;
        EscapeSpecialChars(escaped);
        EXPECT_EQ(escaped.find_first_of("'\"<>=\t\r\n"), std::string::npos) << escaped;
        UnescapeSpecialChars(escaped);
        EXPECT_EQ(escaped, text);
    }
    std::string text = "a='1'";
    EscapeSpecialChars(text);
    EXPECT_EQ(text, "a%3D%271%27");
    text = "a='1'";
    // Characters in the second argument are left as they are.
    EscapeSpecialChars(text, "=");
    EXPECT_EQ(text, "a=%271%27");
}

TEST(StringUtilsEscaping, UrlAndScriptEscapes)
{
    struct Case {
        void (*escape)(std::string&);
        std::string in, out;
    };
    const std::vector<Case> cases = {
        {UrlEncode, "a b/c", "a%20b%2Fc"},
        {UrlEncode, "50%", "50%25"},
        {UrlEncode, "'\"><=;?:#&+$,~", "%27%22%3E%3C%3D%3B%3F%3A%23%26%2B%24%2C%7E"},
        {UrlEncode, "a\r\nb\rc\nd\te\xE9", "a%0D%0Ab\rc\nd\te\xE9"},
        {EscapeForScript, "a\\b\"c", "a\\\\b\\\"c"},
        {EscapeForScript, "l1\r\nl2", "l1\\r\\nl2"},
        {EscapeForScript, "m\xB2 m\xB3", "m\\u00b2 m\\u00b3"},  // 8-bit code page
        {EscapeForScript, "m\xC2\xB2", "m\\u00b2"},             // the same sign in UTF-8
        {EscapeForScript, "</script>", "\\u003c/script\\u003e"},
        {EscapeForScript, "'&", "\\u0027\\u0026"},
        {EscapeForScript, std::string("\t\x01\x7F\0", 4), "\\u0009\\u0001\\u007f\\u0000"},
        {EscapeForScript, "a\xE2\x80\xA8z\xE2\x80\xA9", "a\\u2028z\\u2029"},
        {EscapeForScript, "Ren\xC3\xA9 Ren\xE9", "Ren\xC3\xA9 Ren\xE9"},  // letters stay
    };
    for (const Case& c : cases) {
        std::string text = c.in;
        c.escape(text);
        EXPECT_EQ(text, c.out) << c.in;
    }
}

TEST(StringUtilsEscaping, Utf8AndWideConvertCompletely)
{
    // Characters of one, two, three and four bytes: a, é, the euro sign and an emoji.
    const std::string utf8 = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
    const std::wstring wide = Utf8ToWide(utf8);
    // The emoji fills a single element, which needs a wchar_t of 32 bits, as on Linux.
    EXPECT_EQ(wide, (std::wstring{L'a', wchar_t(0xE9), wchar_t(0x20AC), wchar_t(0x1F600)}));
    EXPECT_EQ(WideToUtf8(wide), utf8);
    EXPECT_EQ(Utf8ToWide("\xFF"), std::wstring(1, wchar_t(0xFFFD)));
    EXPECT_EQ(Utf8ToWide("\xC0\xAF"), std::wstring(2, wchar_t(0xFFFD)));  // overlong slash
    EXPECT_EQ(Utf8ToWide("\xE2\x82"), std::wstring(2, wchar_t(0xFFFD)));  // cut short
    // A lone surrogate has no UTF-8 form and becomes U+FFFD, whose bytes are EF BF BD.
    EXPECT_EQ(WideToUtf8(std::wstring(1, wchar_t(0xD800))), "\xEF\xBF\xBD");
    const std::string big(100000, 'x');
    EXPECT_EQ(WideToUtf8(Utf8ToWide(big)), big);
}

TEST(StringUtilsSplitting, SplitCsvTrimsAndLimits)
{
    struct Case {
        std::string text, separator;
        int max;
        bool keepRest;
        std::vector<std::string> before, parts;
    };
    // The limit counts elements already in the vector: with old present and a limit of 2, only a
    // is split off, and keepRest adds b,c whole as a third element. -1 sets no limit. A part loses
    // its leading blanks but keeps those before a separator.
    const std::vector<Case> cases = {
        {" a , b ,c ", ",", -1, false, {}, {"a ", "b ", "c"}},
        {"a,b,", ",", -1, false, {}, {"a", "b"}},
        {"", ",", -1, false, {}, {}},
        {"a;;b", ";;", -1, false, {}, {"a", "b"}},
        {"a,b", "", -1, false, {}, {"a", "b"}},
        {"a,b,c,d,e, f", ",", 4, true, {}, {"a", "b", "c", "d", "e, f"}},
        {"a,b,c,d,e, f", ",", 4, false, {}, {"a", "b", "c", "d"}},
        {"a,b,c", ",", 2, true, {"old"}, {"old", "a", "b,c"}},  // earlier elements count
        {"a,b", ",", 0, false, {}, {}},
    };
    // SplitCSV appends, unlike SplitString, so the vector starts with the case's earlier elements.
    for (const Case& c : cases) {
        std::vector<std::string> parts = c.before;
        SplitCSV(parts, c.text, c.separator, c.max, c.keepRest);
        EXPECT_EQ(parts, c.parts) << "[" << c.text << "]";
    }
    EXPECT_EQ(SplitCSV("x, y").size(), 2u);
}

TEST(StringUtilsSplitting, TabListsAndLines)
{
    std::set<std::string> set = {"stale"};
    SplitTabsToSet(set, "a\t\tb\t");
    EXPECT_EQ(set, (std::set<std::string>{"a", "", "b"}));

    struct Find {
        std::string value, list;
        bool caseSensitive;
        int index;
    };
    // The index counts empty entries too, and of equal entries the first is returned.
    for (const Find& f : std::vector<Find>{{"B", "a\tb", false, 1},
                                           {"B", "a\tb", true, -1},
                                           {"", "a\t\tb", true, 1},
                                           {"x", "", true, -1},
                                           {"", "", false, -1},
                                           {"b", "b\tb", true, 0}})
        EXPECT_EQ(FindInTabList(f.value, f.list, f.caseSensitive), f.index) << f.value << " in " << f.list;

    EXPECT_EQ(CountNonEmptyLines(""), 0);
    // CR LF is one line end, and the blank line between the two letters is not counted.
    EXPECT_EQ(CountNonEmptyLines("a\r\n\r\nb"), 2);
    EXPECT_EQ(CountNonEmptyLines("a\r\n"), 1);
    EXPECT_EQ(CountNonEmptyLines("a\nb"), 1);
}

TEST(StringUtilsSplitting, HtmlAndMailAddressTests)
{
    for (const char* yes : {"  <html><body>", "<!doctype html>", "\r\n<HTML>", "<html"})
        EXPECT_TRUE(IsHtmlText(yes)) << yes;
    // A doctype counts only if it names html, and text before the tag rules the match out.
    for (const char* no : {"<HEAD>", "", "text <html>", "<!DOCTYPE xml"})
        EXPECT_FALSE(IsHtmlText(no)) << no;

    for (const char* yes : {"a@b.c", "john.doe@example.org", "a@b.c."})
        EXPECT_TRUE(IsValidEmailAddress(yes)) << yes;
    for (const char* no : {"a@.bc", "a@bc.", "a@bc", "@b.c", "a@b@c.d", "a b@c.d", "", "a@b.c\xE9"})
        EXPECT_FALSE(IsValidEmailAddress(no)) << no;
}

TEST(StringUtilsSplitting, FacilityAndOriginComeFromTheStudyPage)
{
    // The facility stands in the cell right after its label, the origin in the third cell after
    // its own: x, y, then CT-WEST, whose tag also carries an attribute.
    const std::string page = "<TABLE><TR><TD>Facility:</TD><TD>General Hospital</TD></TR>"
                             "<TR><TD>Origin Title</TD><TD>x</TD><TD>y</TD><TD class=v>CT-WEST</TD></TR></TABLE>";
    std::string facility = "old", origin = "old";
    ParseFacilityAndOrigin(page, facility, origin);
    EXPECT_EQ(facility, "General Hospital");
    EXPECT_EQ(origin, "CT-WEST");

    // Neither value can be located in the next text, so both outputs must keep what they held.
    facility = origin = "kept";
    ParseFacilityAndOrigin("Facility: none, Origin Title<TD>a<TD>b", facility, origin);
    EXPECT_EQ(facility, "kept");
    EXPECT_EQ(origin, "kept");
}

TEST(StringUtilsFileNames, UnsafeBytesAreReplacedOrEscaped)
{
    for (const char c : std::string("\"*/:<>?\\|"))
        EXPECT_TRUE(IsInvalidFileNameChar(c)) << c;
    // A blank passes here, yet the replacing and escaping functions below do change it: they use a
    // different set.
    for (const char c : std::string("a .-_\xE9"))
        EXPECT_FALSE(IsInvalidFileNameChar(c)) << c;
    EXPECT_EQ(MakeSafeFileName("a:b*c?.txt"), "a_b_c_.txt");
    EXPECT_EQ(ReplaceNonPrintable("a\x01\x7F\xE9~b"), "a___~b");

    struct Case {
        std::string in, replaced, escaped;
        bool changed;
    };
    // The escape is a percent sign and lower-case hexadecimal without padding, so 0x01 becomes %1
    // and 0x1E becomes %1e.
    const std::vector<Case> cases = {
        {"a/b c", "a_b_c", "a%2fb%20c", true},
        {"\x10\x1F", "\x10\x1F", "\x10\x1F", false},  // not members of the set
        {"x:y", "x_y", "x%3ay", true},
        {"\x01\x1E", "__", "%1%1e", true},
        {std::string("a\0b", 3), "a_b", "a%0b", true},
        {"1.2.840", "1.2.840", "1.2.840", false},
        {"", "", "", false},
    };
    for (const Case& c : cases) {
        std::string replaced = c.in, escaped = c.in;
        EXPECT_EQ(ReplaceInvalidFileNameChars(replaced), c.changed) << c.in;
        EXPECT_EQ(EscapeInvalidFileNameChars(escaped), c.changed) << c.in;
        EXPECT_EQ(replaced, c.replaced);
        EXPECT_EQ(escaped, c.escaped);
    }

    EXPECT_EQ(GetFileNameOfPath("C:\\dir\\file.dcm"), "file.dcm");
    EXPECT_EQ(GetFileNameOfPath("/a/b.txt"), "b.txt");
    EXPECT_EQ(GetFileNameOfPath("file"), "file");
    // Both kinds of slash separate, and the last of either decides.
    EXPECT_EQ(GetFileNameOfPath("a/b\\c"), "c");
    std::string path = "a/b/c";
    ConvertSlashesToBackslashes(path);
    EXPECT_EQ(path, "a\\b\\c");
}

}  // namespace

namespace {

// A locale that writes decimal commas, compiled into a temporary folder, as a user's locale
// switched on by the application at start would.
TEST(StringUtilsNumbers, ConversionsIgnoreAUserLocaleWithDecimalCommas)
{
    vqtest::TempDir dir;
    // U002C is the comma and U002E the full stop, so in this locale 1.5 is written 1,5.
    vqtest::WriteFile(dir / "comma.src",
                      "LC_CTYPE\ncopy \"POSIX\"\nEND LC_CTYPE\n"
                      "LC_NUMERIC\ndecimal_point \"<U002C>\"\nthousands_sep \"<U002E>\"\ngrouping 3;3\n"
                      "END LC_NUMERIC\n");
    platform::Process localedef;
    // The outcome is not checked here: if localedef is missing or fails, newlocale finds no locale
    // and the test is skipped.
    if (localedef.Start("localedef", {"--quiet", "-c", "-i", (dir / "comma.src").string(), "-f", "ANSI_X3.4-1968",
                                      (dir / "xx_COMMA").string()}))
        localedef.Wait(std::chrono::seconds(60));
    // The C library looks for locales in the folder LOCPATH names. It is set only around
    // newlocale, so nothing that runs later sees it.
    setenv("LOCPATH", dir.str().c_str(), 1);
#ifdef VQ_ASAN
    __lsan_disable();  // the C library keeps the search path of a loaded locale for good
#endif
    const locale_t comma = newlocale(LC_ALL_MASK, "xx_COMMA", static_cast<locale_t>(nullptr));
#ifdef VQ_ASAN
    __lsan_enable();
#endif
    unsetenv("LOCPATH");
    if (comma == static_cast<locale_t>(nullptr))
        GTEST_SKIP() << "localedef could not build a test locale";
    // uselocale affects the calling thread only. Results are gathered while the locale is in force
    // and compared after it has been restored, so a failing assertion cannot leave it switched on.
    const locale_t previous = uselocale(comma);
    char plain[16];
    std::snprintf(plain, sizeof plain, "%.2f", 1.5);
    const std::string formatted = StrFormat("%.2f", 1.5);
    const double parsed = ParseFloat("0.75");
    const std::string size = FormatByteSize(1536);
    const double fraction = GetFractionalSeconds("101010.25");
    // The old locale must be back first, since a locale in use must not be freed.
    uselocale(previous);
    freelocale(comma);

    ASSERT_STREQ(plain, "1,50");  // the locale is in force
    EXPECT_EQ(formatted, "1.50");
    EXPECT_DOUBLE_EQ(parsed, 0.75);
    EXPECT_EQ(size, "1.50 KB");
    EXPECT_DOUBLE_EQ(fraction, 0.25);
}

}  // namespace

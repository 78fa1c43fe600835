#include "platform/ui/Rtf.h"

#include "platform/ui/HtmlDocument.h"

#include <gtest/gtest.h>

#include <string>

using namespace platform;

namespace {

const std::string P = "<p style=\"margin:0;white-space:pre-wrap\">";
const std::string C = "<p align=\"center\" style=\"margin:0;white-space:pre-wrap\">";
const std::string E = "</p>";

}  // namespace

TEST(Rtf, TheProgramsSubsetConvertsToHtml)
{
    struct Case {
        const char* name;
        std::string rtf;
        std::string html;
    };
    const std::string rule = "________________________            ";
    const Case cases[] = {
        {"paragraphs", R"({\rtf1\ansi Hello\par World})", P + "Hello" + E + P + "World" + E},
        {"an empty paragraph", R"({\rtf1 a\par\par b})", P + "a" + E + P + "&nbsp;" + E + P + "b" + E},
        {"a trailing par ends the last paragraph", R"({\rtf1 a\par })", P + "a" + E},
        {"bold in a group", R"({\rtf1 {\b bold} plain})", P + "<b>bold</b> plain" + E},
        {"bold on and off", R"({\rtf1 \b on\b0  off})", P + "<b>on</b> off" + E},
        {"plain resets", R"({\rtf1 \b x\plain y})", P + "<b>x</b>y" + E},
        {"centred until pard", R"({\rtf1\ansi \qc centred\par\pard left})", C + "centred" + E + P + "left" + E},
        {"a colour of the table",
         R"({\rtf1\ansi {\colortbl ;\red255\green0\blue0;}{\cf1\b Image file not found.}\par })",
         P + "<span style=\"color:#ff0000\"><b>Image file not found.</b></span>" + E},
        {"the default colour and a missing entry", R"({\rtf1{\colortbl ;\red0\green128\blue255;}\cf0 a\cf1 b\cf7 c})",
         P + "a<span style=\"color:#0080ff\">b</span>c" + E},
        {"escaped braces and backslash", R"({\rtf1 a\{b\}c\\d})", P + "a{b}c\\d" + E},
        {"a unicode character with its fallback", R"({\rtf1 M\u252?ller \u8364?})",
         P + "M\xc3\xbcller \xe2\x82\xac" + E},
        {"a negative surrogate pair", R"({\rtf1 \u-10179?\u-8704?})", P + "\xf0\x9f\x98\x80" + E},
        {"a hex fallback", R"({\rtf1 \u233\'e9!})", P + "\xc3\xa9!" + E},
        {"hex characters in Windows-1252", R"({\rtf1 caf\'e9 \'80})", P + "caf\xc3\xa9 \xe2\x82\xac" + E},
        {"markup in the text", R"({\rtf1 <script>alert("x")</script> & co})",
         P + "&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt; &amp; co" + E},
        {"line breaks", R"({\rtf1 a\line b})", P + "a<br>b" + E},
        {"destinations show nothing", R"({\rtf1{\fonttbl{\f0\fswiss Arial;}}{\*\generator Writer 1.0;}\f0\fs20 x})",
         P + "x" + E},
        {"line breaks of the source are no text", "{\\rtf1 a\r\nb}", P + "ab" + E},
        {"an unclosed group", R"({\rtf1\ansi {\b No extra data found})", P + "<b>No extra data found</b>" + E},
        {"an extra closing brace", R"({\rtf1 a}} b})", P + "a b" + E},
        {"the downloading note",
         R"({\rtf1\ansi \qc________________________            \par\par {\b Information downloading...}\par {\b Please wait.}\par ________________________            \par\par})",
         C + rule + E + C + "&nbsp;" + E + C + "<b>Information downloading...</b>" + E + C + "<b>Please wait.</b>" + E +
             C + rule + E + C + "&nbsp;" + E},
        {"plain text", "line 1\n\nline <2>\n", P + "line 1" + E + P + "&nbsp;" + E + P + "line &lt;2&gt;" + E},
        {"empty", "", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RtfToHtml(c.rtf), c.html) << c.name;
}

TEST(Rtf, DicomTextIsEscapedToShowLiterally)
{
    struct Case {
        std::string text;
        std::string rtf;
    };
    const Case cases[] = {
        {"a\\b{c}", "a\\\\b\\{c\\}"},        {"M\xc3\xbcller", "M\\u252?ller"},
        {"caf\xe9", "caf\\u233?"},  // Windows-1252
        {"\xe2\x82\xac 5", "\\u8364? 5"},    {"\xf0\x9f\x98\x80", "\\u-10179?\\u-8704?"},
        {"a\tb\nc\x01", "a\\tab b\\line c"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RtfEscape(c.text), c.rtf) << c.text;
    const std::string value = "M\xc3\xbcller, {Hans} \\ <b>1 & 2</b> \xe2\x82\xac";
    EXPECT_EQ(RtfToHtml("{\\rtf1 {\\b " + RtfEscape(value) + "}}"), P + "<b>" + HtmlEscape(value) + "</b>" + E);
}

/*
 * Checks reading and replacing parts of an HTML page by id and by class, and escaping text before
 * it goes into one. The table-driven test reads an element, fills it and compares the whole page
 * with a plain string replacement, so damage outside the element shows too. Its cases lean on tags
 * that are left open, nested, quoted oddly or hidden in comments and scripts. The last test
 * combines escaping with filling by id.
 */
#include "platform/ui/HtmlDocument.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace platform;

namespace {

// The shape of the program's report page: a header cell and a text cell in two tables.
const char* const kReportPage = R"(<!DOCTYPE html>
<HTML><HEAD><STYLE>.title { font-weight: bold } /* <td id="order"> in a style is no cell */</STYLE>
<script>var s = "<td id='orderfor'>not a cell</td>";</script></HEAD>
<BODY id="body" oncontextmenu="return false">
<!-- <td id="orderfor">a comment is no cell</td> -->
<TABLE width="100%"><TR><TD ID="orderfor" class='title'>Header <b>bold</b></TD></TR></TABLE>
<HR>
<table><tr><td id=order data-x="a>b">Report</td></tr></table>
</BODY></HTML>)";

}  // namespace

TEST(HtmlDocument, ReadsAndFillsElementsById)
{
    struct Case {
        const char* name;
        std::string page;
        std::string id;
        // No value means the id yields no contents. The same field then also demands that filling
        // returns false and leaves the page as it was.
        std::optional<std::string> inner;
    };
    // Each row holds a page, an id and the inner HTML expected for it. Where HTML lets an end tag
    // be left out, the contents stop at whatever closes the element implicitly: the next cell, the
    // table's end, a block or the next item.
    const Case cases[] = {
        {"upper-case tags and attribute names", kReportPage, "orderfor", "Header <b>bold</b>"},
        {"an unquoted id after a quoted '>'", kReportPage, "order", "Report"},
        {"the body", "<body id=\"body\"><p>x</p></body>", "body", "<p>x</p>"},
        {"nested elements of the same tag", "<div id=a>1<div id=b>2</div>3</div>4", "a", "1<div id=b>2</div>3"},
        {"the inner one of them", "<div id=a>1<div id=b>2</div>3</div>4", "b", "2"},
        {"a cell ended by the next cell", "<table><tr><td id=a>1<td id=b>2</table>", "a", "1"},
        {"a row ended by the table's end", "<table><tr><td id=a>1<td id=b>2</table>", "b", "2"},
        {"a paragraph ended by a block", "<p id=p>one<div>two</div>", "p", "one"},
        {"an item ended by the next item", "<ul><li id=i>a<li>b</ul>", "i", "a"},
        {"an element left open at the end", "<div id=x>open to the end", "x", "open to the end"},
        {"a stray end tag inside", "<div id=x>a</span>b</div>", "x", "a</span>b"},
        {"a character reference in the id", "<td id=\"a&amp;b\">x</td>", "a&b", "x"},
        {"the first of two ids", "<i id=d>1</i><b id=d>2</b>", "d", "1"},
        {"the first id attribute of a tag", "<i id=one id=two>1</i>", "two", std::nullopt},
        {"a void element", "<img id=pic src=x.png>text", "pic", std::nullopt},
        {"a missing id", kReportPage, "missing", std::nullopt},
        {"ids compare exactly", kReportPage, "ORDERFOR", std::nullopt},
        {"an id inside a comment", "<!-- <p id=c>x</p> --><p>y</p>", "c", std::nullopt},
        {"an id inside a script", "<script>x='<p id=s>t</p>'</script>", "s", std::nullopt},
        {"a tag cut off by the end", "<p id=cut", "cut", std::nullopt},
        {"an unterminated quote", "<p id=\"cut>x</p>", "cut>x</p>", std::nullopt},
    };
    for (const Case& c : cases) {
        HtmlDocument page(c.page);
        EXPECT_EQ(page.InnerHtmlById(c.id), c.inner) << c.name;
        const bool filled = page.SetInnerHtmlById(c.id, "<i>new</i>");
        EXPECT_EQ(filled, c.inner.has_value()) << c.name;
        if (filled) {
            EXPECT_EQ(page.InnerHtmlById(c.id), std::optional<std::string>("<i>new</i>")) << c.name;
            std::string expected = c.page;
            // The search for the old contents starts at the first '>' after the first "id", which
            // skips the text within that tag. For id b in the nested case it starts at the end of
            // the outer div's tag (index 9) and finds "2" at index 21.
            expected.replace(expected.find(*c.inner, c.page.find('>', c.page.find("id"))), c.inner->size(),
                             "<i>new</i>");
            EXPECT_EQ(page.Html(), expected) << c.name;
        } else {
            // A refused fill must not normalise or otherwise touch the source, so the page is
            // compared byte for byte.
            EXPECT_EQ(page.Html(), c.page) << c.name;
        }
    }
}

TEST(HtmlDocument, ReadsElementsByClassIgnoringAsciiCase)
{
    const std::string page = R"(<HTML><BODY>
<DIV CLASS="Vost-Report-Text">a<BR>b<br>c</DIV>
<div class="other">not this</div>
<div class="vost-report-text extra">a second class name is another class</div>
<span class=VOST-REPORT-TEXT>outer <span class="vost-report-text">inner</span> end</span>
<p class="vost-report-text">open paragraph<div>ends it</div>
<br class="vost-report-text">
</BODY></HTML>)";
    // Entries follow the order of the start tags: the outer span comes before the one nested in
    // it, and the inner text therefore appears in two entries. The whole attribute is compared, so
    // the div with a second class name is left out, and the void br has no contents to report.
    const std::vector<std::string> expected = {
        "a<BR>b<br>c",
        "outer <span class=\"vost-report-text\">inner</span> end",
        "inner",
        "open paragraph",
    };
    EXPECT_EQ(HtmlDocument(page).InnerHtmlByClass("vost-report-text"), expected);
    EXPECT_TRUE(HtmlDocument(page).InnerHtmlByClass("missing").empty());
    // An empty page gives an empty list, just like a class that no element has.
    EXPECT_TRUE(HtmlDocument("").InnerHtmlByClass("vost-report-text").empty());
}

TEST(HtmlDocument, ServerTextIsShownAsTextNeverAsMarkup)
{
    const std::string fromServer = "<script>alert('x')</script> & \"Smith\" <b>";
    // The ampersand is escaped once only: '<' becomes "&lt;" and not "&amp;lt;", which would show
    // the reference itself to the reader.
    EXPECT_EQ(HtmlEscape(fromServer),
              "&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt; &amp; &quot;Smith&quot; &lt;b&gt;");
    // The two UTF-8 bytes of the umlaut pass through unchanged; only characters with a meaning in
    // markup are replaced.
    EXPECT_EQ(HtmlEscape("M\xc3\xbcller 1 < 2"), "M\xc3\xbcller 1 &lt; 2");

    HtmlDocument page(kReportPage);
    ASSERT_TRUE(page.SetTextById("order", fromServer));
    // Inner HTML is returned as it stands in the source, so the references come back undecoded.
    EXPECT_EQ(page.InnerHtmlById("order"), HtmlEscape(fromServer));
    // The text made no element of its own: the page has the same elements as before.
    EXPECT_EQ(page.Elements().size(), HtmlDocument(kReportPage).Elements().size());
    // The id just filled is a prefix of this one, and this cell must keep its own contents.
    EXPECT_EQ(page.InnerHtmlById("orderfor"), std::optional<std::string>("Header <b>bold</b>"));
}

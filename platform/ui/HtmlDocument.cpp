/*
 * Finds elements in HTML text and reads or replaces the text between their tags. Each query runs a
 * fresh Scanner over the page, which yields the elements in page order with byte offsets of their
 * content, and the query then cuts or replaces that span in the string. The Scanner keeps a stack
 * of open elements; an end tag, an implied end or the end of the page pops entries and fixes where
 * their content ends. Offsets are valid only for the text they were scanned from, so a replacement
 * makes earlier ones stale.
 */
#include "platform/ui/HtmlDocument.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace platform {
namespace {

// Only ASCII letters change, whatever the locale, so the bytes of multi-byte UTF-8 characters pass
// through untouched.
char HtmlLower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
}

bool HtmlIsAsciiLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool HtmlIsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

bool HtmlEqualsIgnoringAsciiCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return HtmlLower(x) == HtmlLower(y); });
}

// The comparison is exact, so the tag helpers below rely on lower-case names, which ReadName
// delivers.
bool HtmlOneOf(std::string_view name, std::initializer_list<std::string_view> names)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

bool HtmlIsVoidTag(std::string_view tag)
{
    return HtmlOneOf(tag, {"area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "param",
                           "source", "track", "wbr", "basefont", "bgsound", "frame", "keygen"});
}

// Elements whose content is text up to their own end tag, never markup.
bool HtmlIsRawTextTag(std::string_view tag)
{
    return HtmlOneOf(tag,
                     {"script", "style", "textarea", "title", "xmp", "iframe", "noembed", "noframes", "plaintext"});
}

// Start tags that end an open paragraph.
bool HtmlClosesParagraph(std::string_view tag)
{
    return HtmlOneOf(tag, {"address",  "article", "aside",  "blockquote", "center", "details", "dir", "div", "dl",
                           "fieldset", "figure",  "footer", "form",       "h1",     "h2",      "h3",  "h4",  "h5",
                           "h6",       "header",  "hr",     "main",       "menu",   "nav",     "ol",  "p",   "pre",
                           "section",  "table",   "ul",     "li",         "dd",     "dt"});
}

// The open elements that a start tag ends implicitly (the end tags a page may leave out), and
// the elements that stop the search for them.
using Names = std::vector<std::string_view>;
// The search runs from the innermost open element outwards: a name in `ends` is closed, a name in
// `barriers` stops the search with nothing closed.
struct ImpliedEnd {
    Names ends;
    Names barriers;
};

const ImpliedEnd* HtmlImpliedEndOf(std::string_view tag)
{
    static const ImpliedEnd kItem{{"li"}, {"ul", "ol", "menu", "table", "td", "th"}};
    static const ImpliedEnd kDefinition{{"dt", "dd"}, {"dl", "table", "td", "th"}};
    // The barriers protect nested tables: with table, tr, td, table, tr open, a new td meets the
    // inner tr first, so the outer cell stays open.
    static const ImpliedEnd kCell{{"td", "th"}, {"tr", "table"}};
    static const ImpliedEnd kRow{{"tr"}, {"table", "thead", "tbody", "tfoot"}};
    static const ImpliedEnd kSection{{"thead", "tbody", "tfoot"}, {"table"}};
    static const ImpliedEnd kOption{{"option"}, {"select", "datalist", "optgroup"}};
    static const ImpliedEnd kParagraph{{"p"}, {"td", "th", "table", "button", "li", "dd", "dt"}};
    if (tag == "li")
        return &kItem;
    if (tag == "dt" || tag == "dd")
        return &kDefinition;
    if (tag == "td" || tag == "th")
        return &kCell;
    if (tag == "tr")
        return &kRow;
    if (tag == "thead" || tag == "tbody" || tag == "tfoot")
        return &kSection;
    if (tag == "option")
        return &kOption;
    if (tag == "p")
        return &kParagraph;
    return nullptr;
}

const ImpliedEnd& HtmlParagraphEnd()
{
    return *HtmlImpliedEndOf("p");
}

// Attribute values with their character references decoded (the few forms an id or class
// name uses); anything else stays as written.
std::string HtmlDecodeReferences(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '&') {
            out += text[i];
            continue;
        }
        const std::size_t semi = text.find(';', i);
        // The limit leaves room for the longest plain forms: in "&#x10FFFF;" and "&#1114111;" the
        // semicolon is 9 places after the ampersand. A bare '&' far from any semicolon is copied
        // as text.
        if (semi == std::string_view::npos || semi - i > 10) {
            out += '&';
            continue;
        }
        const std::string_view name = text.substr(i + 1, semi - i - 1);
        std::uint32_t code = 0;
        bool known = true;
        if (name == "amp")
            code = '&';
        else if (name == "lt")
            code = '<';
        else if (name == "gt")
            code = '>';
        else if (name == "quot")
            code = '"';
        else if (name == "apos")
            code = '\'';
        else if (name.size() > 1 && name[0] == '#') {
            const bool hex = name[1] == 'x' || name[1] == 'X';
            const std::string_view digits = name.substr(hex ? 2 : 1);
            known = !digits.empty();
            for (char c : digits) {
                int v = -1;
                if (c >= '0' && c <= '9')
                    v = c - '0';
                else if (hex && HtmlLower(c) >= 'a' && HtmlLower(c) <= 'f')
                    v = HtmlLower(c) - 'a' + 10;
                // The range is tested before the next digit is added, so `code` reaches at most
                // 0x10FFFF * 16 + 15, which fits in 32 bits however many digits follow.
                if (v < 0 || code > 0x10FFFF) {
                    known = false;
                    break;
                }
                code = code * (hex ? 16 : 10) + static_cast<std::uint32_t>(v);
            }
            // Zero, values above 0x10FFFF and the surrogates 0xD800 to 0xDFFF are refused;
            // surrogates have no valid UTF-8 form.
            known = known && code > 0 && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
        } else {
            known = false;
        }
        // Only the ampersand is written and `i` stays put, so the following turns of the loop copy
        // the rest of the reference as ordinary characters.
        if (!known) {
            out += '&';
            continue;
        }
        // UTF-8, the shown form of the page's text.
        if (code < 0x80) {
            // Worked example for the two-byte case below: "&#233;" is 0xE9, which gives 0xC0 | 3 =
            // 0xC3 and 0x80 | 0x29 = 0xA9.
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
        // The loop's own increment then steps past the semicolon.
        i = semi;
    }
    return out;
}

// One pass over the page: every element with the span of its content.
class Scanner {
public:
    // The Scanner keeps a reference, so the string must outlive it and stay unchanged during the
    // scan. Run moves the result out, so a Scanner serves for one run.
    explicit Scanner(const std::string& html) : html_(html) {}

    std::vector<HtmlDocument::Element> Run()
    {
        std::size_t pos = 0;
        while (pos < html_.size()) {
            const std::size_t lt = html_.find('<', pos);
            if (lt == std::string::npos)
                break;
            pos = AtTag(lt);
        }
        // Elements that are still open, such as body without an end tag, reach to the end of the
        // page.
        CloseAbove(0, html_.size());
        return std::move(elements_);
    }

private:
    // Reads the markup at `lt` and returns where the scan goes on.
    std::size_t AtTag(std::size_t lt)
    {
        const std::size_t n = html_.size();
        // Comments are tested before the general "<!" case, because a comment may contain '>' and
        // ends only at "-->". One that is never closed takes the rest of the page.
        if (html_.compare(lt, 4, "<!--") == 0) {
            const std::size_t end = html_.find("-->", lt + 4);
            return end == std::string::npos ? n : end + 3;
        }
        if (lt + 1 < n && (html_[lt + 1] == '!' || html_[lt + 1] == '?')) {
            const std::size_t end = html_.find('>', lt + 2);
            return end == std::string::npos ? n : end + 1;
        }
        // The content of the closed element ends at `lt`, before the "</", while the scan resumes
        // after the '>'. Anything between the name and the '>' is skipped.
        if (lt + 2 < n && html_[lt + 1] == '/' && HtmlIsAsciiLetter(html_[lt + 2])) {
            std::size_t p = lt + 2;
            const std::string tag = ReadName(p);
            const std::size_t end = html_.find('>', p);
            EndTag(tag, lt);
            return end == std::string::npos ? n : end + 1;
        }
        if (lt + 1 < n && HtmlIsAsciiLetter(html_[lt + 1]))
            return StartTag(lt);
        // Going on one character later ensures progress, as the same '<' would otherwise be found
        // again.
        return lt + 1;  // a '<' of the text
    }

    // Advances the caller's `p` to the character that ended the name. The name is lowered here, so
    // later tag comparisons can be exact.
    std::string ReadName(std::size_t& p) const
    {
        std::string name;
        while (p < html_.size() && !HtmlIsSpace(html_[p]) && html_[p] != '/' && html_[p] != '>')
            name += HtmlLower(html_[p++]);
        return name;
    }

    std::size_t StartTag(std::size_t lt)
    {
        const std::size_t n = html_.size();
        std::size_t p = lt + 1;
        HtmlDocument::Element element;
        element.tag = ReadName(p);
        bool haveId = false;
        bool haveClass = false;
        for (;;) {
            // Slashes are skipped like spaces, so "<br/>" reads as "<br>", and "<div/>" still
            // opens a div.
            while (p < n && (HtmlIsSpace(html_[p]) || html_[p] == '/'))
                ++p;
            if (p >= n)
                return n;  // a tag cut off by the end of the page is no tag
            if (html_[p] == '>')
                break;
            std::string name;
            // The do loop takes at least one character, so a stray '=' at the start of a name is
            // consumed and the attribute loop cannot stall.
            do
                name += HtmlLower(html_[p++]);
            while (p < n && !HtmlIsSpace(html_[p]) && html_[p] != '/' && html_[p] != '>' && html_[p] != '=');
            while (p < n && HtmlIsSpace(html_[p]))
                ++p;
            // Views the page text without copying, and stays empty for an attribute without a
            // value.
            std::string_view value;
            if (p < n && html_[p] == '=') {
                ++p;
                while (p < n && HtmlIsSpace(html_[p]))
                    ++p;
                if (p < n && (html_[p] == '"' || html_[p] == '\'')) {
                    // Only the same kind of quote ends the value, so title="a > b" does not end
                    // the tag. If that quote never comes, the element is dropped and the scan
                    // ends.
                    const std::size_t close = html_.find(html_[p], p + 1);
                    if (close == std::string::npos)
                        return n;
                    value = std::string_view(html_).substr(p + 1, close - p - 1);
                    p = close + 1;
                } else {
                    // In an unquoted value a '/' is part of the value, as in href=a/b; only a
                    // space or '>' ends it.
                    const std::size_t begin = p;
                    while (p < n && !HtmlIsSpace(html_[p]) && html_[p] != '>')
                        ++p;
                    value = std::string_view(html_).substr(begin, p - begin);
                }
            }
            // The first of repeated attributes counts, as in the browsers.
            if (name == "id" && !haveId) {
                element.id = HtmlDecodeReferences(value);
                haveId = true;
            } else if (name == "class" && !haveClass) {
                element.className = HtmlDecodeReferences(value);
                haveClass = true;
            }
        }
        const std::size_t afterTag = p + 1;
        // Implied ends come before the element is recorded and opened, so that it cannot close
        // itself. Those older elements end at `lt`, where this tag begins.
        ImplyEnds(element.tag, lt);
        element.innerBegin = afterTag;
        // The content counts as empty until CloseAbove or the raw text branch sets its real end.
        element.innerEnd = afterTag;
        element.isVoid = HtmlIsVoidTag(element.tag);
        elements_.push_back(element);
        if (element.isVoid)
            return afterTag;
        // Raw text elements do not go on the stack: their end is found here at once, and the scan
        // resumes after their end tag, so tags inside a script are not seen as elements.
        if (HtmlIsRawTextTag(element.tag)) {
            const std::size_t close = RawTextEnd(element.tag, afterTag);
            elements_.back().innerEnd = close;
            if (close >= n)
                return n;
            const std::size_t end = html_.find('>', close);
            return end == std::string::npos ? n : end + 1;
        }
        // An index is stored because elements_ may reallocate as it grows, which would invalidate
        // a pointer.
        open_.push_back(elements_.size() - 1);
        return afterTag;
    }

    // Where "</tag" starts after `from` (the end of the page when it never comes).
    std::size_t RawTextEnd(const std::string& tag, std::size_t from) const
    {
        if (tag == "plaintext")
            return html_.size();
        // The character after the name must be a space, '/', '>' or the end of the page, so
        // "</scripts>" does not end a script. Case is ignored, so "</SCRIPT>" does.
        for (std::size_t p = html_.find("</", from); p != std::string::npos; p = html_.find("</", p + 2)) {
            const std::size_t after = p + 2 + tag.size();
            if (after <= html_.size() &&
                HtmlEqualsIgnoringAsciiCase(std::string_view(html_).substr(p + 2, tag.size()), tag) &&
                (after == html_.size() || HtmlIsSpace(html_[after]) || html_[after] == '/' || html_[after] == '>'))
                return p;
        }
        return html_.size();
    }

    // The paragraph goes first, then the tag's own rule. In "<li><p>one<li>two" the second li
    // closes the p, then the first li. For "p" the first step has already applied its rule, so the
    // second is left out.
    void ImplyEnds(const std::string& tag, std::size_t at)
    {
        if (HtmlClosesParagraph(tag))
            CloseNearest(HtmlParagraphEnd(), at);
        if (tag != "p") {
            if (const ImpliedEnd* implied = HtmlImpliedEndOf(tag))
                CloseNearest(*implied, at);
        }
    }

    void CloseNearest(const ImpliedEnd& implied, std::size_t at)
    {
        const auto in = [](const Names& names, const std::string& name) {
            return std::find(names.begin(), names.end(), name) != names.end();
        };
        // Names in neither list are stepped over and close along with the match: in
        // "<li><b>one<li>" the b ends together with its li.
        for (std::size_t i = open_.size(); i-- > 0;) {
            const std::string& name = elements_[open_[i]].tag;
            if (in(implied.ends, name)) {
                CloseAbove(i, at);
                return;
            }
            if (in(implied.barriers, name))
                return;
        }
    }

    // Closes the nearest open element of that name and whatever is still open inside it: in
    // "<b><i>x</b>" both end at "</b>". An end tag without an open partner changes nothing.
    void EndTag(const std::string& tag, std::size_t at)
    {
        for (std::size_t i = open_.size(); i-- > 0;) {
            if (elements_[open_[i]].tag == tag) {
                CloseAbove(i, at);
                return;
            }
        }
    }

    // Ends the open elements from stack depth `depth` up, their content ending at `at`.
    void CloseAbove(std::size_t depth, std::size_t at)
    {
        // The elements popped together get the same end, then leave the stack; those below `depth`
        // stay open.
        for (std::size_t i = depth; i < open_.size(); ++i)
            elements_[open_[i]].innerEnd = at;
        open_.resize(depth);
    }

    const std::string& html_;
    std::vector<HtmlDocument::Element> elements_;
    std::vector<std::size_t> open_;  // indices into elements_, outermost first
};

}  // namespace

// Each input character is looked at once, so the ampersands this writes are not escaped again:
// "a<b" becomes "a&lt;b". Text that is already escaped is escaped a second time: "&lt;" becomes
// "&amp;lt;".
std::string HtmlEscape(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c; break;
        }
    }
    return out;
}

HtmlDocument::HtmlDocument(std::string html) : html_(std::move(html))
{}

// Nothing is cached, so the result matches the current text even right after a replacement, at the
// price of a full scan for every query.
std::vector<HtmlDocument::Element> HtmlDocument::Elements() const
{
    return Scanner(html_).Run();
}

std::optional<std::string> HtmlDocument::InnerHtmlById(const std::string& id) const
{
    for (const Element& element : Elements()) {
        if (element.id == id) {
            if (element.isVoid)
                return std::nullopt;
            // An element with nothing between its tags yields an empty string, which differs from
            // the "none" of a missing element.
            return html_.substr(element.innerBegin, element.innerEnd - element.innerBegin);
        }
    }
    return std::nullopt;
}

bool HtmlDocument::SetInnerHtmlById(const std::string& id, const std::string& html)
{
    for (const Element& element : Elements()) {
        if (element.id == id) {
            if (element.isVoid)
                return false;
            // The new HTML goes in as it stands, with no escaping. The scanned offsets are stale
            // from here on, so the method returns at once.
            html_.replace(element.innerBegin, element.innerEnd - element.innerBegin, html);
            return true;
        }
    }
    return false;
}

bool HtmlDocument::SetTextById(const std::string& id, const std::string& text)
{
    return SetInnerHtmlById(id, HtmlEscape(text));
}

std::vector<std::string> HtmlDocument::InnerHtmlByClass(const std::string& className) const
{
    std::vector<std::string> found;
    for (const Element& element : Elements()) {
        // The whole attribute is compared, not its single names: class="row odd" is not found
        // under "row".
        if (!element.isVoid && HtmlEqualsIgnoringAsciiCase(element.className, className))
            found.push_back(html_.substr(element.innerBegin, element.innerEnd - element.innerBegin));
    }
    return found;
}

}  // namespace platform

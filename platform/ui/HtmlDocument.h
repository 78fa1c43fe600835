#pragma once
// An HTML page held as its text, with the few document operations the report and order panes
// need: the inner HTML of an element found by its id, replaced or read, and the inner HTML of
// every element whose class attribute is a given name. The text is only scanned for tags,
// never run: scripts stay inert bytes. Report and order pages come from servers, so every text
// that a server or a DICOM file gave goes in through `SetTextById` or `HtmlEscape`.
//
// The scan follows the browsers' reading of tags where a page relies on it: names and
// attributes without regard to case, quoted values holding '>', comments, script and style
// contents that are no markup, void elements, and the end tags a page may leave out (a cell
// ends at the next cell, a paragraph at the next block). Inner HTML is the page's own text
// between the tags, byte for byte.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Text as HTML that shows it literally: & < > " and ' become character references.
std::string HtmlEscape(std::string_view text);

class HtmlDocument {
public:
    explicit HtmlDocument(std::string html = {});

    const std::string& Html() const { return html_; }

    // The inner HTML of the first element (in page order) whose id is `id` (exactly); none
    // when no element has it or the element is void (<br>, <img>, …).
    std::optional<std::string> InnerHtmlById(const std::string& id) const;

    // Replaces that inner HTML; false, and the page unchanged, when there is no such element.
    bool SetInnerHtmlById(const std::string& id, const std::string& html);

    // The same with `text` escaped, for texts from a server or a DICOM file.
    bool SetTextById(const std::string& id, const std::string& text);

    // The inner HTML of every element whose class attribute equals `className` (ASCII case
    // ignored), in page order; an element inside another one of the class is listed too.
    std::vector<std::string> InnerHtmlByClass(const std::string& className) const;

    // One element of the page as the scan found it (for the queries above and tests).
    struct Element {
        std::string tag;        // lower case
        std::string id;         // character references decoded
        std::string className;  // character references decoded
        std::size_t innerBegin = 0;
        std::size_t innerEnd = 0;
        bool isVoid = false;
    };
    std::vector<Element> Elements() const;

private:
    std::string html_;
};

}  // namespace platform

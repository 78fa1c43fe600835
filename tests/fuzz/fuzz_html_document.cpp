// A report or order page as a server sent it (any bytes): the element scan, the lookups by id
// and class and a fill of the first id found. The scan must keep every span inside the page
// and a fill must change nothing but that element's content.

#include "platform/ui/HtmlDocument.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/fuzz/FuzzTarget.h"

#include <cstddef>
#include <cstdint>
#include <string>

VQ_FUZZ_TARGET(html_document)
{
    const std::string page(reinterpret_cast<const char*>(data), size);
    platform::HtmlDocument document(page);
    const auto elements = document.Elements();
    for (const auto& element : elements)
        VQ_FUZZ_CHECK(element.innerBegin <= element.innerEnd && element.innerEnd <= page.size());
    document.InnerHtmlByClass("vost-report-text");
    for (const auto& element : elements) {
        // The first element of an id is the one found by it.
        if (element.id.empty() || element.isVoid)
            continue;
        bool first = true;
        for (const auto& other : elements) {
            if (&other == &element)
                break;
            first = first && other.id != element.id;
        }
        if (!first)
            continue;
        const auto inner = document.InnerHtmlById(element.id);
        VQ_FUZZ_CHECK(inner.has_value());
        VQ_FUZZ_CHECK(document.SetTextById(element.id, "<b>&"));
        VQ_FUZZ_CHECK(document.Html().size() == page.size() - inner->size() + platform::HtmlEscape("<b>&").size());
        break;
    }
    return 0;
}

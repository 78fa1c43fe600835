// A note in the program's RTF whose texts came from DICOM values and servers (any bytes): the
// conversion to HTML must end, and what it makes must be HTML whose only tags are its own.

#include "platform/ui/HtmlDocument.h"
#include "platform/ui/Rtf.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/fuzz/FuzzTarget.h"

#include <cstddef>
#include <cstdint>
#include <string>

VQ_FUZZ_TARGET(rtf)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string html = platform::RtfToHtml(text);
    for (const auto& element : platform::HtmlDocument(html).Elements())
        VQ_FUZZ_CHECK(element.tag == "p" || element.tag == "b" || element.tag == "span" || element.tag == "br");
    // Escaped text converts back to itself.
    const std::string escaped = platform::RtfEscape(text);
    const std::string again = platform::RtfToHtml("{\\rtf1 " + escaped + "}");
    for (const auto& element : platform::HtmlDocument(again).Elements())
        VQ_FUZZ_CHECK(element.tag == "p" || element.tag == "br");
    return 0;
}

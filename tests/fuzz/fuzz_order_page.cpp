// An order page as a server sent it (any bytes): the facility and the origin title read from it.
// Each value is either left as it was or a piece of the page without a tag in it.

#include "foundation/StringUtils.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/fuzz/FuzzTarget.h"

#include <cstddef>
#include <cstdint>
#include <string>

VQ_FUZZ_TARGET(order_page)
{
    const std::string page(reinterpret_cast<const char*>(data), size);
    const std::string untouched = "\x01untouched";
    std::string facility = untouched;
    std::string origin = untouched;
    ParseFacilityAndOrigin(page, facility, origin);
    for (const std::string* value : {&facility, &origin}) {
        if (*value == untouched)
            continue;
        VQ_FUZZ_CHECK(value->find('<') == std::string::npos);
        VQ_FUZZ_CHECK(page.find(*value) != std::string::npos);
    }
    if (page.find("Facility:") == std::string::npos)
        VQ_FUZZ_CHECK(facility == untouched);
    if (page.find("Origin Title") == std::string::npos)
        VQ_FUZZ_CHECK(origin == untouched);
    return 0;
}

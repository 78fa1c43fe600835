// Date and age filters of a search (any text, any mode) turned into bounds against a few
// reference days (a leap day, the ends of the year range the dates allow), in DICOM and in
// display form.

#include "foundation/DateFilter.h"
#include "foundation/VostDateTime.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/fuzz/FuzzTarget.h"

#include <cstddef>
#include <cstdint>
#include <string>

VQ_FUZZ_TARGET(date_filter)
{
    vqfuzz::Fields fields(data, size);
    const std::string filter = fields.Next();
    const unsigned choice = fields.NextNumber(256);

    static const VostDateTime references[] = {
        VostDateTime(2012, 2, 29, 10, 30, 0),
        VostDateTime(VostDateTime::kMinYear, 1, 1, 0, 0, 0),
        VostDateTime(VostDateTime::kMaxYear, 12, 31, 23, 59, 59),
        VostDateTime(),
    };
    const VostDateTime& reference = references[choice % 4];
    const int mode = static_cast<int>(choice / 4 % 5) - 1;  // -1 to 3: one outside the range
    const bool display = (choice / 20) % 2 != 0;

    std::string lower = "stale", upper = "stale";
    CUtilities::ParseDateFilter(reference, filter, mode, lower, upper, display);
    if (mode < 0 || mode > 3)
        VQ_FUZZ_CHECK(lower.empty() && upper.empty());
    lower = upper = "stale";
    CUtilities::ParseDateTimeRange(reference, filter, mode, lower, upper, display);
    if (mode < 0 || mode > 3)
        VQ_FUZZ_CHECK(lower.empty() && upper.empty());
    return 0;
}

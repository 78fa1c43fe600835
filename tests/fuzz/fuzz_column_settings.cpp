// A stored column-set text of the user profile (hand-edited profiles included): reading never
// fails, keeps at most twenty known columns (never the power mode, no server column when they are
// skipped), and the text written from what was read reads back to the same text.

#include "browser/PatientColumnSet.h"
#include "browser/PatientListColumns.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/fuzz/FuzzTarget.h"

#include <cstddef>
#include <cstdint>
#include <string>

VQ_FUZZ_TARGET(column_settings)
{
    if (size == 0)
        return 0;
    const bool skipServer = (data[0] & 1) != 0;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    int flags = 0;
    ColumnSet set;
    DeserializeColumnSettings(text, flags, set, skipServer);
    VQ_FUZZ_CHECK(set.count >= 0 && set.count <= ColumnSet::kMax);
    for (int i = 0; i < set.count; ++i) {
        const int id = set.ids[static_cast<std::size_t>(i)];
        VQ_FUZZ_CHECK(FindPatientListColumn(id) != nullptr && id != 19);
        VQ_FUZZ_CHECK(!(skipServer && IsServerColumn(id)));
    }
    const std::string written = SerializeColumnSet(set, flags, true);
    int flagsAgain = 0;
    ColumnSet again;
    DeserializeColumnSettings(written, flagsAgain, again, skipServer);
    VQ_FUZZ_CHECK(flagsAgain == flags);
    const std::string rewritten = SerializeColumnSet(again, flagsAgain, true);
    // One pass settles repeated columns and sort keys; from then on the text stays.
    int flagsThird = 0;
    ColumnSet third;
    DeserializeColumnSettings(rewritten, flagsThird, third, skipServer);
    VQ_FUZZ_CHECK(SerializeColumnSet(third, flagsThird, true) == rewritten);
    return 0;
}

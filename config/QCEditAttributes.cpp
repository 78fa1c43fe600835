// The QC edit attributes of [QCEditAttrs]: two name lists for discs, the study status to
// set, and every line of the section as an attribute entry (EditTable).

#include "config/DataFromINI.h"
#include "config/EditTable.h"
#include "config/VostViewIni.h"
#include "foundation/Log.h"

namespace {

constexpr std::size_t kMaxFormatItems = 1001;

// Splits at commas and stops at the first empty item: "A,B,,C" gives A and B, and an empty value
// gives an empty list. After a trailing comma start equals the size, where substr is still valid
// and returns the empty item that ends the loop.
TextList SplitFormat(const std::string& value)
{
    TextList items;
    std::size_t start = 0;
    while (start <= value.size() && items.size() < kMaxFormatItems) {
        const std::size_t comma = value.find(',', start);
        const std::string item = value.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (item.empty())
            break;
        items.push_back(item);
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return items;
}

}  // namespace

// Both format lists are emptied before their keys are read, so a missing key leaves an empty list.
// SetStudyStatusTo, in contrast, keeps its current value when its key is missing.
void CVostViewIni::GetQCAttributes()
{
    try {
        CDataFromINI& data = *gDataFromINI;
        std::string value;
        data.CDPatientFormat.clear();
        if (read("QCEditAttrs", "CDPatientFormat", value))
            data.CDPatientFormat = SplitFormat(value);
        value.clear();
        data.CDStudyFormat.clear();
        if (read("QCEditAttrs", "CDStudyFormat", value))
            data.CDStudyFormat = SplitFormat(value);
        if (read("QCEditAttrs", "SetStudyStatusTo", value))
            data.SetStudyStatusTo = value;
        EditTable table(mainIniPath_, "QCEditAttrs", data.QCEditAttributes);
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CVostViewIni::GetQCAttributes - %s", error.what());
    } catch (...) {
        VQ_LOG(LOG_ERROR, "Exception in CVostViewIni::GetQCAttributes");
    }
}

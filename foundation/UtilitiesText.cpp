/*
 * Compares texts byte by byte and turns display dates into DICOM dates in place; an exception
 * during the conversion is logged and goes no further.
 */
#include "foundation/UtilitiesText.h"

#include "foundation/Log.h"
#include "foundation/StringUtils.h"

#include <exception>

namespace CUtilities {

bool EqualStrings(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = a.size(); i > 0; --i)
        if (a[i - 1] != b[i - 1])
            return false;
    return true;
}

void FormatDate(std::string& date)
{
    try {
        if (date.size() > 9 && date.find('/') != std::string::npos) {
            const std::string t = Trim(date);
            // " 03/15/2024" is trimmed, then gives "2024" + "03" + "15", so "20240315".
            date = Right(t, 4) + Left(t, 2) + Mid(t, 3, 2);
        }
    } catch (const std::exception&) {
        VQ_LOG(LOG_ERROR, "Exception in void CUtilities::FormatDate(CString &date)\n");
    }
}

}  // namespace CUtilities

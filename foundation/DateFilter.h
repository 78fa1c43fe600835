#pragma once
// Date and age filters of the searches turned into explicit bounds, and today's date and time
// in DICOM form. The filters take the reference date ("today") from the caller.
//
// Date filters: "=" date, ">" or ">=" date, "<" or "<=" date, date TAB date.
// Age filters: "=" N, ">" N, "<" N, N TAB M or N, two blanks, M (years).
// Open ends are "00000000" / "99999999" (DICOM) or "00/00/0000" / "99/99/9999" (display).

#include "foundation/VostDateTime.h"

#include <string>
#include <string_view>

namespace CUtilities {

// Modes: 1 and 2 DICOM dates; 0 display dates only (nothing without the display flag);
// 3 slashed date-times "YYYY/MM/DD hh:mm" from 00:00 to 23:59. With the display flag the bounds
// are display dates.
void ParseDateFilter(const VostDateTime& reference, std::string_view filter, int mode, std::string& lower,
                     std::string& upper, bool display);
// Kinds: 1 age with far bounds, 2 age with open bounds, 3 whole calendar years, 0 display only.
void ParseDateTimeRange(const VostDateTime& reference, std::string_view filter, int kind, std::string& lower,
                        std::string& upper, bool display);

// The local date as "YYYYMMDD" and the local time as "HHMM00".
std::string GetTodayDicomDate();
std::string GetNowDicomTime();

}  // namespace CUtilities

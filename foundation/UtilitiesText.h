#pragma once
// CUtilities text helpers that the lists and searches share.

#include <string>
#include <string_view>

namespace CUtilities {

// Same length and same bytes; compared from the last byte backwards, because the UIDs this
// finds images and series by differ mostly at their ends.
bool EqualStrings(std::string_view a, std::string_view b);

// A display date "MM/DD/YYYY" (texts longer than 9 characters holding "/", trimmed first)
// becomes the DICOM date "YYYYMMDD"; other texts stay as they are.
void FormatDate(std::string& date);

}  // namespace CUtilities

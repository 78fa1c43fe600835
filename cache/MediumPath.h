#pragma once
// Paths of files on a medium (a CD, a DVD or a folder laid out like one) from the medium's
// folder and a relative name in the DICOMDIR's form. A name from a disc never names a path
// outside it, and Linux may show a disc's upper-case names in lower case (or with the ISO 9660
// version ";1"), so a name that is missing as spelled matches its folder's entry that is equal
// to it without regard to ASCII case.

#include <string>
#include <string_view>
#include <vector>

// The values of a relative name: split at "\" and "/", empty values dropped.
std::vector<std::string> SplitMediumName(std::string_view name);

// Folder + the values of `name` joined with "/", each value spelled as its folder shows it.
// Empty when the name has no values or when the path, links followed, leaves the folder.
// Reads the folders on the way; the file itself need not exist.
std::string MediumFilePath(const std::string& folder, std::string_view name);

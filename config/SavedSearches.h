#pragma once
// The saved searches of the user's profile, section [SEARCHES]: the key "search" lists the
// stored names joined by ",", every search is one key of its stored name holding its stored
// text, and "DefaultSearch" names the search that runs after log-in. The operations that read,
// write, add, remove and rename are members of CVostViewIni (SavedSearches.cpp); these are the
// rules of the stored form they share.

#include <map>
#include <string>

namespace savedsearch {

inline constexpr const char* kSection = "SEARCHES";
inline constexpr const char* kListKey = "search";
inline constexpr const char* kDefaultKey = "DefaultSearch";
// Section [SEARCHFORMS]: key the stored name, value the search form (0 to 3) the search was
// saved from. The search text holds no server kind; the search tab needs it to tell how an
// age bound was sent. Written and removed with the search.
inline constexpr const char* kFormsSection = "SEARCHFORMS";
inline constexpr int kNoForm = -1;
// The most names the list key yields.
inline constexpr int kMaxSearches = 1002;

// The name as an INI key and list item: white space (blank, TAB, CR, LF, VT, FF) removed at
// both ends, every "," "=" CR and LF replaced by "_", and a "[" or ";" in front (which would make
// the line a section header or a comment) replaced by "_".
std::string MakeStoredName(const std::string& name);
// True for the names the section keeps for itself ("search", "DefaultSearch", any letter
// case): a search of that name would overwrite them.
bool IsReservedName(const std::string& storedName);
// The search text as one line: "@" becomes "%5C%74", then % ' " > < = TAB CR LF are escaped.
std::string EncodeText(const std::string& text);
// The inverse of EncodeText on a value read from the profile (trimmed first).
std::string DecodeText(const std::string& stored);
// The form noted for the stored name (names match without regard to case), kNoForm without one.
int FormOf(const std::map<std::string, int>& forms, const std::string& storedName);

}  // namespace savedsearch

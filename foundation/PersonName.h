#pragma once
// Person names in their two forms, the search query built from what the user types, the
// wildcard filters of the lists and the social security number forms.
//
// DICOM form: family^given^middle^prefix^suffix (fewer components allowed).
// Display form: [prefix ]family, given[ middle][, suffix].

#include <string>
#include <string_view>

// Splits a name of either form into its five parts (all emptied first).
void ParsePersonName(std::string_view name, std::string& given, std::string& middle, std::string& family,
                     std::string& prefix, std::string& suffix);
// The name in DICOM form (always four "^") or in display form; the parts are trimmed first.
void ComposePersonName(std::string& text, std::string_view given, std::string_view middle, std::string_view family,
                       std::string_view prefix, std::string_view suffix, bool dicomForm);
// Display form of a DICOM name; "N-A" for an empty name.
std::string MakeNicePersonName(std::string_view dicomName);
// The wildcard query for what the user typed in a name field: "smith,john" gives "SMITH^JOHN*";
// a leading backslash makes the text exact, two leading backslashes stand for one.
std::string MakePersonNameQuery(std::string_view typed);

// "123456789" <-> "123-45-6789"; texts of other lengths stay as they are.
std::string FormatSSN(std::string_view ssn);
std::string UnformatSSN(std::string_view ssn);

// Filter patterns: "*" and "%" stand for any run of characters, "_" for one character; other
// characters keep their regular-expression meaning. A match may start anywhere in the text;
// letter case is ignored. A malformed pattern, or one longer than kMaxMatchPatternLength,
// matches nothing.
inline constexpr std::size_t kMaxMatchPatternLength = 256;
bool MatchWildcard(std::string_view pattern, std::string_view text);
// As MatchWildcard, and "^" separates name components: the first one (unless it leads) matches
// the ", " between family and given name of the display form, the others any run.
bool MatchPersonNameWildcard(std::string_view pattern, std::string_view displayName);
// ECMAScript regular expression searched anywhere in the text, in time polynomial in the
// lengths; malformed, over-long or holding a back-reference: false.
bool MatchRegex(std::string_view expression, std::string_view text);

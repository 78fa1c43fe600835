// A saved search as the profile holds it: the stored value decoded and read as a search text,
// as the profile reader does. A search written back (its text encoded, its name made a key)
// reads back as the same search, and what is written is one line that an INI file keeps.

#include "config/SavedSearches.h"
#include "config/GlobaQueryParameters.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/fuzz/FuzzTarget.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

// Nothing an INI value line cannot hold, and no blank at either end (the reader trims).
bool IsOneValueLine(const std::string& text)
{
    if (text.find_first_of("\r\n") != std::string::npos)
        return false;
    return text.empty() ||
           (static_cast<unsigned char>(text.front()) > 0x20 && static_cast<unsigned char>(text.back()) > 0x20);
}

// The search with CR and LF dropped from its values, as its text form writes them.
GlobaQueryParameters WithoutLineBreaks(const GlobaQueryParameters& search)
{
    GlobaQueryParameters copy = search;
    for (std::string* field : {&copy.PatientNameLike,
                               &copy.PatientIDLike,
                               &copy.StudyInstanceUID,
                               &copy.StudyAccessionNumberLike,
                               &copy.PatientName,
                               &copy.PatientID,
                               &copy.PatientDOB,
                               &copy.PatientAge,
                               &copy.PatientSex,
                               &copy.StudyAccessionNumber,
                               &copy.StudyStatus,
                               &copy.StudyModality,
                               &copy.StudyBodyPart,
                               &copy.StudyDate,
                               &copy.StudyLastDays,
                               &copy.StudyTime,
                               &copy.StudyLastHours,
                               &copy.StudyDescription,
                               &copy.StudyArrivalDate,
                               &copy.MaximumResults,
                               &copy.Query,
                               &copy.SearchForGroup,
                               &copy.StudiesOriginTitle,
                               &copy.StudiesOriginKey,
                               &copy.SocialSecurityNumber,
                               &copy.SocialSecurityNumberLike,
                               &copy.OtherID,
                               &copy.PatientICN,
                               &copy.PatientICNorDFN,
                               &copy.Priority,
                               &copy.SiteKey,
                               &copy.FacilityName,
                               &copy.LocationKey,
                               &copy.LocationName,
                               &copy.UserKey})
        std::erase_if(*field, [](char c) { return c == '\r' || c == '\n'; });
    return copy;
}

}  // namespace

VQ_FUZZ_TARGET(saved_search)
{
    vqfuzz::Fields fields(data, size);
    const std::string name = fields.Next();
    const std::string stored = fields.Next();

    const std::string key = savedsearch::MakeStoredName(name);
    VQ_FUZZ_CHECK(key.find_first_of(",=") == std::string::npos);
    VQ_FUZZ_CHECK(key.empty() || (key.front() != '[' && key.front() != ';'));
    VQ_FUZZ_CHECK(savedsearch::MakeStoredName(key) == key);
    static_cast<void>(savedsearch::IsReservedName(key));

    // The stored form writes "@" as "%5C%74" and reads every "%5C%74" back as "@": a name
    // holding that text itself comes back with "@" (the stored files keep this form).
    if (key.find("%5C%74") != std::string::npos)
        return 0;
    const GlobaQueryParameters search(key, savedsearch::DecodeText(stored));
    const std::string text = search.getSearchString();
    const std::string encoded = savedsearch::EncodeText(text);
    VQ_FUZZ_CHECK(IsOneValueLine(encoded));

    // Numbers below 1 are not written (they mean "none"), so they read back as 0; an empty
    // name is not written either, so the search reads back named by its key, and an empty
    // result limit reads back as the default limit.
    // A line break inside a value would start a criterion of its own: the text drops it.
    GlobaQueryParameters expected = WithoutLineBreaks(search);
    if (expected.Query.empty())
        expected.Query = key;
    if (expected.MaximumResults.empty())
        expected.MaximumResults = GlobaQueryParameters().MaximumResults;
    if (expected.WorkflowStatus < 0)
        expected.WorkflowStatus = 0;
    if (expected.UserTypeForMyPatients < 0)
        expected.UserTypeForMyPatients = 0;
    const GlobaQueryParameters again(key, savedsearch::DecodeText(encoded));
    VQ_FUZZ_CHECK(again == expected);
    return 0;
}

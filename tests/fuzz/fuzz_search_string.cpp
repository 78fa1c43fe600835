// The first search built from command-line values, and read back as a search: every value
// given comes back in its criterion, its line breaks dropped, and the text always ends
// with the result limit.

#include "frames/SearchString.h"
#include "config/GlobaQueryParameters.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/fuzz/FuzzTarget.h"

#include <cstddef>
#include <cstdint>
#include <string>

VQ_FUZZ_TARGET(search_string)
{
    vqfuzz::Fields fields(data, size);
    const std::string id = fields.Next(), idPattern = fields.Next(), uid = fields.Next(), namePattern = fields.Next(),
                      shortForm = fields.Next(), accession = fields.Next(), accessionPattern = fields.Next();

    const std::string text = GetSearchString(id, idPattern, uid, namePattern, shortForm, accession, accessionPattern);
    const std::string limit = "MaximumResults=100";
    VQ_FUZZ_CHECK(text.size() >= limit.size() && text.compare(text.size() - limit.size(), limit.size(), limit) == 0);

    const GlobaQueryParameters search("first", text);
    // A line break inside a value is dropped: it would start a line of its own.
    const auto one = [](std::string value) {
        std::erase_if(value, [](char c) { return c == '\r' || c == '\n'; });
        return value;
    };
    VQ_FUZZ_CHECK(search.MaximumResults == "100");
    if (!shortForm.empty()) {
        VQ_FUZZ_CHECK(search.PatientNameLike == one(shortForm.substr(0, 1)) + "*");
        VQ_FUZZ_CHECK(search.PatientIDLike == "*" + one(shortForm.substr(1)));
        VQ_FUZZ_CHECK(search.PatientID.empty() && search.StudyInstanceUID.empty());
    } else if (id.empty() && idPattern.empty() && uid.empty() && namePattern.empty() && accession.empty() &&
               accessionPattern.empty()) {
        VQ_FUZZ_CHECK(search.PatientNameLike == "*");
    } else {
        VQ_FUZZ_CHECK(search.PatientID == one(id) && search.PatientIDLike == one(idPattern));
        VQ_FUZZ_CHECK(search.StudyInstanceUID == one(uid) && search.PatientNameLike == one(namePattern));
        VQ_FUZZ_CHECK(search.StudyAccessionNumber == one(accession) &&
                      search.StudyAccessionNumberLike == one(accessionPattern));
    }
    return 0;
}

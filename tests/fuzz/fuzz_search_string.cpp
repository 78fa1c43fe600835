// The first search built from command-line values, and read back as a search: every value
// given (none holding a line break) comes back in its criterion, and the text always ends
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
    for (const std::string* value : {&id, &idPattern, &uid, &namePattern, &shortForm, &accession, &accessionPattern})
        if (value->find_first_of("\r\n") != std::string::npos)
            return 0;  // a line break in a value starts a line of its own
    VQ_FUZZ_CHECK(search.MaximumResults == "100");
    if (!shortForm.empty()) {
        VQ_FUZZ_CHECK(search.PatientNameLike == shortForm.substr(0, 1) + "*");
        VQ_FUZZ_CHECK(search.PatientIDLike == "*" + shortForm.substr(1));
        VQ_FUZZ_CHECK(search.PatientID.empty() && search.StudyInstanceUID.empty());
    } else if (id.empty() && idPattern.empty() && uid.empty() && namePattern.empty() && accession.empty() &&
               accessionPattern.empty()) {
        VQ_FUZZ_CHECK(search.PatientNameLike == "*");
    } else {
        VQ_FUZZ_CHECK(search.PatientID == id && search.PatientIDLike == idPattern);
        VQ_FUZZ_CHECK(search.StudyInstanceUID == uid && search.PatientNameLike == namePattern);
        VQ_FUZZ_CHECK(search.StudyAccessionNumber == accession && search.StudyAccessionNumberLike == accessionPattern);
    }
    return 0;
}

/*
 * Checks the CRLF-separated key=value text that GetSearchString builds from seven strings. The
 * expected text ends in MaximumResults=100 with no line break after it, and its set of keys
 * depends on which inputs are filled: all empty gives just the name wildcard, a short form gives
 * name and ID patterns, and otherwise the full list appears with empty values kept.
 */
#include "frames/SearchString.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(SearchString, BuildsKeyValueLinesForTheFirstSearch)
{
    struct Case {
        std::string id, idPattern, uid, namePattern, shortForm, accession, accessionPattern, text;
    };
    // A short form wins over the ID: "S1234" splits after its first character into S* and *1234,
    // and 12345 is not sent.
    const std::vector<Case> cases = {
        {"12345", "", "", "", "", "", "",
         "PatientNameLike=\r\nPatientIDLike=\r\nPatientID=12345\r\nStudyInstanceUID=\r\n"
         "StudyAccessionNumberLike=\r\nStudyAccessionNumber=\r\nMaximumResults=100"},
        {"", "", "", "", "", "", "", "PatientNameLike=*\r\nMaximumResults=100"},
        {"12345", "", "", "", "S1234", "", "", "PatientNameLike=S*\r\nPatientIDLike=*1234\r\nMaximumResults=100"},
        {"", "", "", "", "S", "", "", "PatientNameLike=S*\r\nPatientIDLike=*\r\nMaximumResults=100"},
        {"", "12*", "1.2.3", "DOE^*", "", "A1", "A*",
         "PatientNameLike=DOE^*\r\nPatientIDLike=12*\r\nPatientID=\r\nStudyInstanceUID=1.2.3\r\n"
         "StudyAccessionNumberLike=A*\r\nStudyAccessionNumber=A1\r\nMaximumResults=100"},
        // A line break inside a value cannot add a key of its own.
        {"1\r\nStudyInstanceUID=9", "", "", "", "", "", "",
         "PatientNameLike=\r\nPatientIDLike=\r\nPatientID=1StudyInstanceUID=9\r\nStudyInstanceUID=\r\n"
         "StudyAccessionNumberLike=\r\nStudyAccessionNumber=\r\nMaximumResults=100"},
        {"", "", "", "", "S12\n34", "", "", "PatientNameLike=S*\r\nPatientIDLike=*1234\r\nMaximumResults=100"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(
            GetSearchString(c.id, c.idPattern, c.uid, c.namePattern, c.shortForm, c.accession, c.accessionPattern),
            c.text);
}

}  // namespace

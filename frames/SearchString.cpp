/*
 * Writes the given values as key lines, lets a short form or the match-all default replace them,
 * and appends the result limit.
 */
#include "frames/SearchString.h"

#include "foundation/Log.h"

#include <exception>

std::string GetSearchString(std::string_view patientId, std::string_view patientIdPattern,
                            std::string_view studyInstanceUid, std::string_view patientNamePattern,
                            std::string_view shortForm, std::string_view accessionNumber,
                            std::string_view accessionNumberPattern)
{
    std::string text;
    try {
        // A value is one line of the query text: a line break inside it would add a key of its own.
        auto line = [&text](const char* key, std::string_view value) {
            text.append(key);
            for (const char c : value)
                if (c != '\r' && c != '\n')
                    text.push_back(c);
            text.append("\r\n");
        };
        // Empty values still write their key, so the normal form has the same six lines whatever
        // was given.
        line("PatientNameLike=", patientNamePattern);
        line("PatientIDLike=", patientIdPattern);
        line("PatientID=", patientId);
        line("StudyInstanceUID=", studyInstanceUid);
        line("StudyAccessionNumberLike=", accessionNumberPattern);
        line("StudyAccessionNumber=", accessionNumber);
        if (!shortForm.empty()) {
            // The lines written so far are discarded: "S1234" leaves "PatientNameLike=S*" and
            // "PatientIDLike=*1234". With "S" alone the second line is "PatientIDLike=*".
            text.clear();
            line("PatientNameLike=", std::string(1, shortForm[0]) + "*");
            line("PatientIDLike=*", shortForm.substr(1));
        } else if (patientId.empty() && patientIdPattern.empty() && studyInstanceUid.empty() &&
                   patientNamePattern.empty() && accessionNumber.empty() && accessionNumberPattern.empty()) {
            text = "PatientNameLike=*\r\n";
        }
        // The limit is added in every case and, as the last line, has no line break.
        text += "MaximumResults=100";
    } catch (const std::exception&) {
        // After an exception the caller gets whatever text had been built.
        VQ_LOG(LOG_ERROR, "Exception in CString CMainFrame::GetSearchString ()\n");
    }
    return text;
}

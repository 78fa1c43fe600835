#pragma once
// The search text a command-line start hands to the main frame's first search: key=value
// lines separated by CR LF, ending with the result limit.

#include <string>
#include <string_view>

// A non-empty short form (the initial of the family name followed by the end of the patient ID,
// as in "S1234") replaces the other values; with every value empty the search asks for all
// patient names.
std::string GetSearchString(std::string_view patientId, std::string_view patientIdPattern,
                            std::string_view studyInstanceUid, std::string_view patientNamePattern,
                            std::string_view shortForm, std::string_view accessionNumber,
                            std::string_view accessionNumberPattern);

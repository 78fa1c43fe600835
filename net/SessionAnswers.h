#pragma once
// The readers of the answers to the session's own requests (log-on header, features, study
// statuses, application entities, facilities), as pure functions of the answer's bytes. They
// never read past the data they are given.

#include "config/ServerInfo.h"

#include <string>
#include <string_view>
#include <vector>

namespace SessionAnswers {

// The nine password keys (three of them as display dates, "N-A" for none) and the role flags
// named anywhere in UserRoles.
void ReadPasswordInfo(std::string_view header, UserAccountInfo& account, UserRoles& roles);
// AvailableVersion and InstallURL as they come; UpdateRequired is "TRUE" in any letter case.
void ReadAvailableUpdate(std::string_view header, std::string& version, std::string& installUrl, bool& required);
// Each flag: its key's value is "TRUE" in any letter case; a missing key is false.
void ReadFeatures(std::string_view data, ServerFeatures& features);
// Line by line; a status needs a name; flags need exactly "true". The list is replaced.
void ReadStudyStatuses(std::string_view data, std::vector<StudyStatusDesc>& statuses);
// One entry per "Glob" line, appended; values before the first are lost.
void ReadApplicationEntities(std::string_view data, std::vector<LocationDesc>& entities);
// Facilities with their locations, and every location once more on its own; both replaced.
void ReadPatientLocations(std::string_view data, std::vector<LocationDesc>& locations,
                          std::vector<FacilityDesc>& facilities);

}  // namespace SessionAnswers

#pragma once
// LastSearch: the patient view's copy of the last search its frame sent. Besides the rows a
// server returned for that search, the frame's patient list receives studies in other ways
// (cached studies, reloads, state changes); the view lists a study only when it satisfies the
// copy. Texts keep the search's values as they came (TAB-separated choices, range prefixes).

#include "config/ServerInfo.h"

#include <cstdint>
#include <string>
#include <vector>

class AStudy;
class GlobaQueryParameters;

struct LastSearch {
    LastSearch();

    // Copies the fields of the search; the accession is StudyAccessionNumber, or its Like form
    // when that is empty. The search time becomes `now` (seconds since the epoch).
    void Set(const GlobaQueryParameters& search, std::int64_t now);

    // Whether the study satisfies the search. `servers` is the frame's server list (null without
    // a frame); `firstModality` the first entry of the configured modality list, which filters
    // nothing.
    bool StudyMatches(const AStudy* study, bool skipDates, const std::vector<ServerInfo>* servers,
                      const std::string& firstModality) const;

    std::string StudyInstanceUID;
    std::string StudyStatus;
    std::string StudyModality;
    std::string StudyBodyPart;
    std::string StudyDate;
    std::string StudyTime;
    std::string StudyLastDays;
    std::string StudyLastHours;
    std::string accession;
    std::string Priority;
    std::string SiteKey;
    std::string FacilityName;
    std::string FacilityAETitles;
    std::string LocationKey;
    std::string LocationName;
    std::string StudiesOriginKey;
    std::string StudiesOriginTitle;
    int SearchByDate = 0;    // 0 or 1 study date and time, 2 arrival, 3 last update
    int WorkflowStatus = 0;  // 1 discordance action needed, 2 urgent action needed, 3 held
    std::int64_t searchTime = 0;
    std::string PatientNameLike;
    std::string PatientIDLike;
    std::string PatientDOB;
    std::string PatientAge;
    std::string PatientSex;
    bool IncludeUnfilledOrders = true;

private:
    bool DatesMatch(const AStudy* study) const;
};

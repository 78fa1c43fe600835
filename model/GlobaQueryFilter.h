#pragma once
// GlobaQueryFilter: the search fields a study list is trimmed by when the server was asked for
// more studies than the user's result limit (GLOBAFile::ApplyQueryFilter). The server
// connection builds one for one call, its texts copied from the request's search fields of
// the same name.

#include <cstdint>
#include <string>

struct GlobaQueryFilter {
    std::string MaximumResults;
    // Tab-separated lists; "ALL" means no restriction.
    std::string StudyBodyPart;
    std::string StudyModality;
    std::string StudiesOriginTitle;
    std::string StudyAccessionNumberLike;  // a pattern
    std::string StudyStatus;
    std::string LocationName;
    std::string Priority;
    // The request's site (its FacilityName) and the tab-separated AE titles of that site.
    std::string SiteKey;
    std::string FacilityAETitles;
    std::string StudyDate;
    std::string StudyTime;
    std::string StudyLastDays;
    std::string StudyLastHours;
    int SearchByDate = 0;
    // The moment the filter was made: seconds since 1 January 1970, UTC.
    std::int64_t Now = 0;
};

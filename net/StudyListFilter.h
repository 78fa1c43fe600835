#pragma once
// Stand-in for the study model's local filter of study lists (GlobaQueryFilter with
// GLOBAFile::ApplyQueryFilter), which is not part of this tree yet. The HTTP session fills this
// record from a request marked for local filtering and hands it to ApplyStudyListFilter, the
// one place to call the real filter once it exists; until then the list stays as it came and a
// test can watch the call.

#include <cstdint>
#include <functional>
#include <string>

class GLOBAFile;

struct StudyListFilter {
    std::string MaximumResults;
    std::string StudyBodyPart;
    std::string StudyModality;
    std::string StudiesOriginTitle;
    std::string StudyAccessionNumberLike;
    std::string StudyStatus;
    std::string LocationName;
    std::string Priority;
    std::string SiteKey;
    std::string FacilityAETitles;
    std::string StudyDate;
    std::string StudyTime;
    std::string StudyLastDays;
    std::string StudyLastHours;
    int SearchByDate = 0;
    std::int64_t Made = 0;  // seconds since 1970
};

// Trims the list in place (a null filter does nothing).
void ApplyStudyListFilter(GLOBAFile& list, const StudyListFilter* filter);

// Tests: replaces the filter's work (an empty function restores the stand-in's).
void SetStudyListFilterHook(std::function<void(GLOBAFile&, const StudyListFilter*)> hook);

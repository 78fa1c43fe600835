// Local trimming of a study list that the server gave more studies than the search allows.

#include "config/DataFromINI.h"
#include "foundation/PersonName.h"
#include "foundation/StringUtils.h"
#include "foundation/UtilitiesText.h"
#include "model/GLOBAFile.h"
#include "model/GlobaQueryFilter.h"
#include "config/GlobaQueryParameters.h"

#include <ctime>
#include <set>
#include <utility>
#include <vector>

namespace {

// Counts the studies of a loaded list that satisfy a search, and cuts the list off after the
// patient at which that count reaches the result limit. The search is first reduced to a set of
// site titles, a number for the limit and one date window made of two sortable texts. The studies
// are tested against these while the patient chain is taken apart and linked anew with the
// patients that stay. A study that fails the test is not counted, but failing does not by itself
// remove it. When the count passes the limit, this text becomes the list's notice.
constexpr const char* kSubsetNotice =
    "The search reached the maximum number of matches. You are viewing a subset of the patients that match your "
    "search criteria. Please confine your search critera and search again.";

// An empty setting and the exact word ALL both mean no restriction, so this is asked before
// InList.
bool Restricts(const std::string& list)
{
    return !list.empty() && list != "ALL";
}

bool InList(const std::string& value, const std::string& list)
{
    return FindInTabList(value, list, false) >= 0;
}

// The word the search settings use for "every modality": the first value of the first
// modality group, empty without a modality list.
std::string AllModalitiesWord()
{
    if (gDataFromINI == nullptr || gDataFromINI->ModalityValues.empty() || gDataFromINI->ModalityValues[0].empty())
        return {};
    return gDataFromINI->ModalityValues[0][0];
}

// The local time of `count` units before `now`, never before 1970; false when the moment
// has no local time (a count so large that the year does not fit).
bool LocalMomentBefore(std::int64_t now, std::int64_t count, std::int64_t unit, std::tm& local)
{
    const std::time_t time = static_cast<std::time_t>(MomentBefore(now, count, unit));
    return localtime_r(&time, &local) != nullptr;
}

std::string DateText(const std::tm& local)
{
    // A tm counts years from 1900 and months from 0: 5 March 2024 is held as 124, 2, 5 and comes
    // out as 20240305.
    return StrFormat("%04d%02d%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

// "<x" sets the high bound, ">x" the low one, "=x" both, "low TAB high" each; else nothing.
void ReadBounds(const std::string& text, std::string& low, std::string& high)
{
    // Without a usable text the bounds keep what the caller put in, so its open defaults stay in
    // force.
    if (text.empty())
        return;
    switch (text[0]) {
    case '<': high = text.substr(1); return;
    case '>': low = text.substr(1); return;
    case '=':
        low = text.substr(1);
        high = low;
        return;
    default: break;
    }
    const std::size_t tab = text.find('\t');
    if (tab != std::string::npos) {
        low = text.substr(0, tab);
        high = text.substr(tab + 1);
    }
}

struct DateWindow {
    std::string low;
    std::string high;
};

DateWindow MakeDateWindow(const GlobaQueryFilter& filter)
{
    std::string lowDate = "00010101";
    std::string highDate = "99991231";
    if (!filter.StudyLastDays.empty()) {
        std::int64_t days = ParseInt64(filter.StudyLastDays);
        // Today counts as the first day, hence days - 1 below: "3" on 15 March gives 13 March,
        // while "1", "0" and negative numbers give today.
        if (days < 2)
            days = 1;
        std::tm local{};
        if (LocalMomentBefore(filter.Now, days - 1, 86400, local))
            lowDate = DateText(local);
    } else {
        ReadBounds(filter.StudyDate, lowDate, highDate);
    }
    std::string lowTime = "000000";
    std::string highTime = "235959";
    if (!filter.StudyLastHours.empty()) {
        std::int64_t hours = ParseInt64(filter.StudyLastHours);
        if (hours < 1)
            hours = 0;
        std::tm local{};
        // This runs after the day setting and replaces its low date, so the hours win when both
        // are given. If the moment has no local time, the earlier low bound stays.
        if (LocalMomentBefore(filter.Now, hours, 3600, local)) {
            lowDate = DateText(local);
            lowTime = StrFormat("%02d%02d%02d", local.tm_hour, local.tm_min, local.tm_sec);
        }
    } else {
        ReadBounds(filter.StudyTime, lowTime, highTime);
    }
    // Date and time are joined into one text, so a time bound applies only at the ends of the
    // window. Dates 20240301 to 20240305 with times 080000 to 170000 give 20240301080000 to
    // 20240305170000, and a study on 3 March at 20:00 lies inside.
    return {lowDate + lowTime, highDate + highTime};
}

// The study's moment for the date test; false when the search's date kind is unknown.
bool StudyMoment(const GLOBAFile::Study& study, int searchByDate, std::string& moment)
{
    switch (searchByDate) {
    case 0:
    case 1: {
        // The date and time are formatted in copies, so the study keeps its own texts.
        std::string date = study.StudyDate;
        CUtilities::FormatDate(date);
        std::string time = study.StudyTime;
        FormatDicomTime(time);
        moment = date + time;
        return true;
    }
    case 2: moment = study.StudyArrivedDate; break;
    case 3: moment = study.StudyLastUpdatedDate; break;
    default: return false;
    }
    FormatDicomDateTime(moment);
    return true;
}

}  // namespace

void GLOBAFile::ApplyQueryFilter(const GlobaQueryFilter* filter)
{
    if (filter == nullptr)
        return;
    std::set<std::string> siteTitles;
    const bool bySite = Restricts(filter->SiteKey);
    if (bySite)
        SplitTabsToSet(siteTitles, filter->FacilityAETitles);
    int limit = -1;
    if (!filter->MaximumResults.empty()) {
        std::size_t pos = 0;
        int value = 0;
        // A limit that cannot be read leaves -1, which means no limit.
        if (ScanInteger(filter->MaximumResults, pos, value, 10))
            limit = value;
    }
    const std::string allModalities = AllModalitiesWord();
    const bool byDate = !filter->StudyDate.empty() || !filter->StudyTime.empty() || !filter->StudyLastDays.empty() ||
                        !filter->StudyLastHours.empty();
    DateWindow window;
    if (byDate)
        window = MakeDateWindow(*filter);

    const auto matches = [&](const Study& study) {
        if (!filter->StudyAccessionNumberLike.empty() &&
            !MatchWildcard(filter->StudyAccessionNumberLike, study.AccessionNumber))
            return false;
        if (Restricts(filter->StudyBodyPart) && !InList(study.BodyPart, filter->StudyBodyPart))
            return false;
        if (!filter->StudyModality.empty() && filter->StudyModality != allModalities &&
            !InList(study.Modality, filter->StudyModality))
            return false;
        if (Restricts(filter->StudyStatus) && !InList(study.StudyStatus, filter->StudyStatus))
            return false;
        if (Restricts(filter->Priority) && !InList(study.Priority, filter->Priority))
            return false;
        if (bySite && siteTitles.count(study.AETitle) == 0)
            return false;
        if (Restricts(filter->StudiesOriginTitle) && !InList(study.AETitle, filter->StudiesOriginTitle))
            return false;
        if (Restricts(filter->LocationName) && !InList(study.Location, filter->LocationName))
            return false;
        if (byDate) {
            std::string moment;
            if (!StudyMoment(study, filter->SearchByDate, moment))
                return false;
            // Both ends are inclusive. The comparison is by text, so it follows time only while
            // both sides are fixed-width digits with the year first.
            if (moment < window.low || moment > window.high)
                return false;
        }
        return true;
    };

    // The chains are taken apart and put together again with what stays.
    std::vector<std::unique_ptr<Patient>> patients;
    // Each patient is unhooked from its successor before it is stored, so the vector owns them one
    // by one and the chain is empty when Clear runs.
    for (std::unique_ptr<Patient> next = std::move(firstPatient_); next;) {
        std::unique_ptr<Patient> patient = std::move(next);
        next = std::move(patient->next_);
        patients.push_back(std::move(patient));
    }
    Clear();

    int matched = 0;
    bool cutting = false;
    Patient* last = nullptr;
    for (std::unique_ptr<Patient>& patient : patients) {
        std::vector<std::unique_ptr<Study>> kept;
        for (std::unique_ptr<Study> next = std::move(patient->firstStudy_); next;) {
            std::unique_ptr<Study> study = std::move(next);
            next = std::move(study->next_);
            if (matches(*study))
                ++matched;
            // Matching goes on after the cut, because the final count decides whether the notice
            // is shown.
            if (!cutting)
                kept.push_back(std::move(study));
        }
        // Moving the chain out leaves firstStudy_ null but not lastStudy_, which must be reset
        // before LinkStudy builds the chain again.
        patient->lastStudy_ = nullptr;
        for (std::unique_ptr<Study>& study : kept)
            LinkStudy(patient.get(), std::move(study));
        // A patient left without studies is not linked again and is freed with the vector.
        if (patient->firstStudy_) {
            Patient* added = patient.get();
            patientsById_[ToLower(added->GetUID())].push_back(added);
            if (last == nullptr)
                firstPatient_ = std::move(patient);
            else
                last->next_ = std::move(patient);
            last = added;
            ++patientCount_;
        }
        // The cut falls between patients, never inside one. With a limit of 5 and patients having
        // 3, 4 and 2 matches, the count is 3, then 7, so the second patient stays whole and the
        // third is dropped, ending at 9.
        if (limit >= 0 && matched >= limit)
            cutting = true;
    }
    lastPatient_ = last;

    if (limit >= 0 && matched > limit)
        NoticeText = kSubsetNotice;
}

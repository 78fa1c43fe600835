/*
 * Keeps the criteria of one study search together with the moment it was made, and decides locally
 * whether a given study fits them. Set copies the criteria in; StudyMatches then runs through them
 * and gives up at the first one that fails, leaving the date range to DatesMatch. Criteria
 * relative to today, such as the last days or hours and the patient's age, are counted from
 * searchTime and not from the current clock, so a study's answer does not drift as time passes. An
 * empty criterion sets no restriction.
 */
#include "browser/LastSearch.h"

#include "config/GlobaQueryParameters.h"
#include "foundation/DateFilter.h"
#include "foundation/Facility.h"
#include "foundation/PersonName.h"
#include "foundation/StringUtils.h"
#include "foundation/UtilitiesText.h"
#include "foundation/VostDateTime.h"
#include "model/APatient.h"
#include "model/AStudy.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

// The word ALL, in capitals, lifts the restriction just as empty text does.
bool LastSearchSetNotAll(const std::string& text)
{
    return !text.empty() && text != "ALL";
}

bool LastSearchInList(const std::string& value, const std::string& list)
{
    return FindInTabList(value, list, false) >= 0;
}

std::tm LastSearchLocalTime(std::int64_t seconds)
{
    const std::time_t time = static_cast<std::time_t>(seconds);
    std::tm local{};
    localtime_r(&time, &local);
    return local;
}

std::string LastSearchDate(const std::tm& t)
{
    return StrFormat("%04d%02d%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
}

// The prefixes and the TAB rule of a date or time range.
void LastSearchApplyRange(const std::string& text, std::string& from, std::string& to)
{
    // The bounds come in holding default limits, and one the text does not name keeps its value.
    // "<20240131" sets just the upper bound, ">20240101" just the lower one and "=20240115" both;
    // two dates with a TAB between them set one each.
    if (text.empty())
        return;
    const auto tab = text.find('\t');
    if (text[0] == '<')
        to = text.substr(1);
    else if (text[0] == '>')
        from = text.substr(1);
    else if (text[0] == '=')
        from = to = text.substr(1);
    else if (tab != std::string::npos) {
        from = text.substr(0, tab);
        to = text.substr(tab + 1);
    }
}

}  // namespace

LastSearch::LastSearch()
    : searchTime(
          std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count())
{}

void LastSearch::Set(const GlobaQueryParameters& search, std::int64_t now)
{
    StudyInstanceUID = search.StudyInstanceUID;
    StudyStatus = search.StudyStatus;
    StudyModality = search.StudyModality;
    StudyBodyPart = search.StudyBodyPart;
    StudyDate = search.StudyDate;
    StudyTime = search.StudyTime;
    StudyLastDays = search.StudyLastDays;
    StudyLastHours = search.StudyLastHours;
    // An exact accession number takes precedence; the pattern is used when there is none.
    accession = !search.StudyAccessionNumber.empty() ? search.StudyAccessionNumber : search.StudyAccessionNumberLike;
    Priority = search.Priority;
    SiteKey = search.SiteKey;
    FacilityName = search.FacilityName;
    FacilityAETitles = search.FacilityAETitles;
    LocationKey = search.LocationKey;
    LocationName = search.LocationName;
    StudiesOriginKey = search.StudiesOriginKey;
    StudiesOriginTitle = search.StudiesOriginTitle;
    SearchByDate = search.SearchByDate;
    WorkflowStatus = search.WorkflowStatus;
    searchTime = now;
    PatientNameLike = search.PatientNameLike;
    PatientIDLike = search.PatientIDLike;
    PatientDOB = search.PatientDOB;
    PatientAge = search.PatientAge;
    PatientSex = search.PatientSex;
    IncludeUnfilledOrders = search.IncludeUnfilledOrders;
}

// Compares fixed-width text, YYYYMMDD followed by HHMMSS, whose alphabetical order is also its
// order in time. Both ends of the range are included. Date and time form one instant at each end,
// so 20240101 to 20240131 with 080000 to 120000 also takes in the 15th at 200000.
bool LastSearch::DatesMatch(const AStudy* study) const
{
    std::string fromDate = "00010101";
    std::string toDate = "99991231";
    std::string fromTime = "000000";
    std::string toTime = "235959";
    if (!StudyLastDays.empty()) {
        long days = std::atol(StudyLastDays.c_str());
        // The day of the search counts as the first: "3" searched on 10 March goes back two days,
        // to the start of 8 March. Zero, or text that does not begin with a number, becomes 1.
        if (days < 1)
            days = 1;
        fromDate = LastSearchDate(LastSearchLocalTime(searchTime - (days - 1) * 86400));
    } else {
        LastSearchApplyRange(StudyDate, fromDate, toDate);
    }
    if (!StudyLastHours.empty()) {
        long hours = std::atol(StudyLastHours.c_str());
        if (hours < 0)
            hours = 0;
        // The start can fall on an earlier day, so date and time are both replaced, overriding a
        // start set by days or by a date range. "30" at 14:15 on 10 March is one day and six hours
        // back: 08:15 on 9 March.
        const std::tm t = LastSearchLocalTime(searchTime - (hours / 24) * 86400 - (hours % 24) * 3600);
        fromDate = LastSearchDate(t);
        fromTime = StrFormat("%02d%02d%02d", t.tm_hour, t.tm_min, t.tm_sec);
    } else {
        LastSearchApplyRange(StudyTime, fromTime, toTime);
    }
    std::string value;
    if (SearchByDate == 0 || SearchByDate == 1) {
        std::string date = study->StudyDate;
        CUtilities::FormatDate(date);
        std::string time = study->StudyTime;
        FormatDicomTime(time);
        value = date + time;
    } else if (SearchByDate == 2) {
        value = study->StudyArrivedDate;
        FormatDicomDateTime(value);
    } else if (SearchByDate == 3) {
        value = study->StudyLastUpdatedDate;
        FormatDicomDateTime(value);
    } else {
        return false;
    }
    return !(value < fromDate + fromTime || value > toDate + toTime);
}

bool LastSearch::StudyMatches(const AStudy* study, bool skipDates, const std::vector<ServerInfo>* servers,
                              const std::string& firstModality) const
{
    if (study == nullptr || study->patient == nullptr || study->id.GetUID().empty() || !study->Comparison.empty())
        return false;
    const APatient* patient = study->patient;
    if (!accession.empty() && !MatchWildcard(accession, study->AccessionNumber))
        return false;
    // Passes when the searched text as a whole equals the caller's first modality, or when the
    // study's modality is in the searched list.
    if (!StudyModality.empty() && StudyModality != firstModality && !LastSearchInList(study->Modality, StudyModality))
        return false;
    if (LastSearchSetNotAll(StudyBodyPart) && !LastSearchInList(study->BodyPart, StudyBodyPart))
        return false;
    if (!skipDates && (!StudyDate.empty() || !StudyTime.empty() || !StudyLastDays.empty() || !StudyLastHours.empty()) &&
        !DatesMatch(study))
        return false;
    if (LastSearchSetNotAll(Priority) && !LastSearchInList(study->Priority, Priority))
        return false;
    // A searched study UID names the study itself, on whichever server and site it was found.
    if (!StudyInstanceUID.empty() && StudyInstanceUID != study->id.GetUID())
        return false;
    // A WorkflowStatus other than 1, 2 or 3 filters nothing.
    if ((WorkflowStatus == 1 && !study->DiscordanceActionNeeded) ||
        (WorkflowStatus == 2 && !study->UrgentActionNeeded) || (WorkflowStatus == 3 && study->Held.empty()))
        return false;
    // The first server with the study's nickname is used. If none is found, server stays null and
    // the tests that depend on it are passed over, so the study can still match.
    const ServerInfo* server = nullptr;
    if (servers != nullptr)
        for (const ServerInfo& one : *servers)
            if (one.nickname == study->id.GetServerNick()) {
                server = &one;
                break;
            }
    if (server != nullptr && server->hidden)
        return false;
    const bool placeSet = LastSearchSetNotAll(FacilityName) || LastSearchSetNotAll(LocationName) ||
                          LastSearchSetNotAll(StudiesOriginTitle) || LastSearchSetNotAll(SiteKey) ||
                          LastSearchSetNotAll(LocationKey) || LastSearchSetNotAll(StudiesOriginKey) ||
                          LastSearchSetNotAll(StudyStatus) || !PatientDOB.empty() || !PatientAge.empty();
    if (servers != nullptr && server != nullptr && placeSet) {
        std::string site;
        std::string aeTitles;
        std::string location;
        std::string origin;
        // HTTP servers are matched by names and titles, JSON servers by keys. For another type the
        // four texts stay empty, so the place tests below let the study through.
        if (server->type == SERVER_TYPE_HTTP) {
            site = FacilityName;
            aeTitles = FacilityAETitles;
            location = LocationName;
            origin = StudiesOriginTitle;
        } else if (server->type == SERVER_TYPE_JSON) {
            site = SiteKey;
            location = LocationKey;
            origin = StudiesOriginKey;
        }
        if (LastSearchSetNotAll(site)) {
            // AE titles, when given, decide in place of the facility name. Only the HTTP branch
            // fills them; for JSON the site key is compared with the facility name.
            if (!aeTitles.empty()) {
                if (!LastSearchInList(study->AETitle, aeTitles))
                    return false;
            } else if (!LastSearchInList(study->id.GetFacility().GetName(), site)) {
                return false;
            }
        }
        if (LastSearchSetNotAll(location) && !LastSearchInList(study->Location, location))
            return false;
        if (LastSearchSetNotAll(origin) && !LastSearchInList(study->AETitle, origin))
            return false;
        const std::tm now = LastSearchLocalTime(searchTime);
        const VostDateTime reference(now.tm_year + 1900, now.tm_mon + 1, now.tm_mday, now.tm_hour, now.tm_min,
                                     now.tm_sec);
        if (!PatientDOB.empty()) {
            std::string from;
            std::string to;
            CUtilities::ParseDateFilter(reference, PatientDOB, server->type, from, to, true);
            if (CompareDisplayDates(patient->PatientDOB, from) < 0 || CompareDisplayDates(patient->PatientDOB, to) > 0)
                return false;
        }
        // The age is turned into a range of birth dates, so it is checked against PatientDOB like
        // the filter above; with both set, both must hold.
        if (!PatientAge.empty()) {
            std::string from;
            std::string to;
            CUtilities::ParseDateTimeRange(reference, PatientAge, server->type, from, to, true);
            if (CompareDisplayDates(patient->PatientDOB, from) < 0 || CompareDisplayDates(patient->PatientDOB, to) > 0)
                return false;
        }
        // JSON servers are exempt from the status test, even though a set StudyStatus is enough to
        // enter this block.
        if (LastSearchSetNotAll(StudyStatus) && server->type != SERVER_TYPE_JSON &&
            !LastSearchInList(study->StudyStatus, StudyStatus))
            return false;
    }
    if (!PatientNameLike.empty() && !MatchPersonNameWildcard(PatientNameLike, patient->PatientName))
        return false;
    if (!PatientIDLike.empty() && !MatchWildcard(PatientIDLike, patient->id.GetUID()))
        return false;
    if (LastSearchSetNotAll(PatientSex) && patient->PatientSex != PatientSex)
        return false;
    // An order counts as unfilled when it has no images: atoi gives 0 for "0" and for empty text
    // alike. Studies from other server types are not tested.
    if (server != nullptr && server->type == SERVER_TYPE_JSON && !IncludeUnfilledOrders &&
        std::atoi(study->StudyImages.c_str()) == 0)
        return false;
    return true;
}

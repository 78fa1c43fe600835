/*
 * Holds the criteria of a study search, exchanges them as "key=value" lines and turns relative
 * dates and times into absolute ones. One table pairs the key of each text criterion with its
 * member, and Parse, getSearchString, assignment and comparison all walk it, so an entry added
 * there reaches all four; numbers and flags are handled by hand in each.
 * normalizationQueryParameters rewrites words such as "Today" in place, so it has to run before
 * getSearchString if the text is to carry calendar dates.
 */
#include "config/GlobaQueryParameters.h"

#include "foundation/CLocale.h"
#include "foundation/Log.h"
#include "foundation/StringUtils.h"

#include <algorithm>
#include <array>
#include <ctime>
#include <limits>
#include <stdexcept>
#include <utility>

namespace {

using TextCriterion = std::string GlobaQueryParameters::*;

// The text criteria in the order the search text lists them.
constexpr std::array<std::pair<const char*, TextCriterion>, 35> kTextCriteria{{
    {"PatientNameLike", &GlobaQueryParameters::PatientNameLike},
    {"PatientIDLike", &GlobaQueryParameters::PatientIDLike},
    {"StudyInstanceUID", &GlobaQueryParameters::StudyInstanceUID},
    {"StudyAccessionNumberLike", &GlobaQueryParameters::StudyAccessionNumberLike},
    {"PatientName", &GlobaQueryParameters::PatientName},
    {"PatientID", &GlobaQueryParameters::PatientID},
    {"PatientDOB", &GlobaQueryParameters::PatientDOB},
    {"PatientAge", &GlobaQueryParameters::PatientAge},
    {"PatientSex", &GlobaQueryParameters::PatientSex},
    {"StudyAccessionNumber", &GlobaQueryParameters::StudyAccessionNumber},
    {"StudyStatus", &GlobaQueryParameters::StudyStatus},
    {"StudyModality", &GlobaQueryParameters::StudyModality},
    {"StudyBodyPart", &GlobaQueryParameters::StudyBodyPart},
    {"StudyDate", &GlobaQueryParameters::StudyDate},
    {"StudyLastDays", &GlobaQueryParameters::StudyLastDays},
    {"StudyTime", &GlobaQueryParameters::StudyTime},
    {"StudyLastHours", &GlobaQueryParameters::StudyLastHours},
    {"StudyDescription", &GlobaQueryParameters::StudyDescription},
    {"StudyArrivalDate", &GlobaQueryParameters::StudyArrivalDate},
    {"MaximumResults", &GlobaQueryParameters::MaximumResults},
    {"Query", &GlobaQueryParameters::Query},
    {"SearchForGroup", &GlobaQueryParameters::SearchForGroup},
    {"StudiesOriginTitle", &GlobaQueryParameters::StudiesOriginTitle},
    {"StudiesOriginKey", &GlobaQueryParameters::StudiesOriginKey},
    {"SocialSecurityNumber", &GlobaQueryParameters::SocialSecurityNumber},
    {"SocialSecurityNumberLike", &GlobaQueryParameters::SocialSecurityNumberLike},
    {"OtherID", &GlobaQueryParameters::OtherID},
    {"PatientICN", &GlobaQueryParameters::PatientICN},
    {"PatientICNorDFN", &GlobaQueryParameters::PatientICNorDFN},
    {"Priority", &GlobaQueryParameters::Priority},
    {"SiteKey", &GlobaQueryParameters::SiteKey},
    {"FacilityName", &GlobaQueryParameters::FacilityName},
    {"LocationKey", &GlobaQueryParameters::LocationKey},
    {"LocationName", &GlobaQueryParameters::LocationName},
    {"UserKey", &GlobaQueryParameters::UserKey},
}};

// The line ends in CR LF; Parse splits at the LF and drops the CR.
void AppendLine(std::string& text, const char* key, const std::string& value)
{
    text += key;
    text += '=';
    // A line break inside a value would start a line, and so a criterion, of its own.
    for (const char c : value)
        if (c != '\r' && c != '\n')
            text += c;
    text += "\r\n";
}

constexpr std::int64_t kQuerySecondsPerDay = 86400;
constexpr std::int64_t kSecondsPerHour = 3600;

// The local date or time of the moment in the C locale's words; throws when the moment has no
// local time (the year does not fit).
std::string FormatQueryMoment(std::int64_t moment, const char* format)
{
    const std::time_t time = static_cast<std::time_t>(moment);
    std::tm local{};
    if (localtime_r(&time, &local) == nullptr)
        throw std::runtime_error("the moment has no local time");
    char buffer[64];
    // The C locale keeps %B in English whatever the process locale is; ReplaceMonthToDigital finds
    // only English month names.
    const std::size_t length = strftime_l(buffer, sizeof(buffer), format, &local, CLocaleHandle());
    // strftime_l returns 0 when the text does not fit, and the buffer's content is then
    // unspecified, so it must not be returned.
    if (length == 0)
        throw std::runtime_error("the moment cannot be written");
    return std::string(buffer, length);
}

// Goes by way of the month name: 5 March 2024 is first "2024March05", then "20240305".
std::string QueryLocalDate(std::int64_t moment)
{
    return ReplaceMonthToDigital(FormatQueryMoment(moment, "%Y%B%d"));
}

std::string QueryLocalTime(std::int64_t moment)
{
    return FormatQueryMoment(moment, "%H%M%S");
}

// The text between the end of `first` and the start of `second`, when the text holds both.
bool TextBetween(const std::string& text, std::string_view first, std::string_view second, std::string& between)
{
    // For "Last7Days" with "Last" and "Days", begin is 0 and end is 5, so one character is taken
    // from position 4: "7". When either word is absent, the output string is left untouched.
    const std::size_t begin = text.find(first);
    const std::size_t end = text.find(second);
    if (begin == std::string::npos || end == std::string::npos)
        return false;
    const std::ptrdiff_t from = static_cast<std::ptrdiff_t>(begin + first.size());
    between = Mid(text, from, static_cast<std::ptrdiff_t>(end) - from);
    return true;
}

}  // namespace

// Subtracts count units from now and keeps the result between 0 and the largest 64-bit value. A
// negative count moves forward, so -1 with 86400 seconds gives the moment one day later. The unit
// is expected to be positive, because the sign of count alone decides which limit a product
// overflow gives.
std::int64_t MomentBefore(std::int64_t now, std::int64_t count, std::int64_t unitSeconds)
{
    constexpr std::int64_t kLatest = std::numeric_limits<std::int64_t>::max();
    std::int64_t span = 0;
    // A count typed by a user can be large enough to overflow the product, and signed overflow is
    // undefined in C++, so the built-in checks for it.
    if (__builtin_mul_overflow(count, unitSeconds, &span))
        return count > 0 ? 0 : kLatest;
    std::int64_t moment = 0;
    if (__builtin_sub_overflow(std::max<std::int64_t>(now, 0), span, &moment))
        return span > 0 ? 0 : kLatest;
    return std::max<std::int64_t>(moment, 0);
}

// Replaces only the month name that stands earliest in the text by its two-digit number; text
// without a month name comes back unchanged.
std::string ReplaceMonthToDigital(std::string_view text)
{
    static constexpr std::array<const char*, 12> kMonths{"January",   "February", "March",    "April",
                                                         "May",       "June",     "July",     "August",
                                                         "September", "October",  "November", "December"};
    std::size_t best = std::string_view::npos;
    std::size_t month = 0;
    for (std::size_t i = 0; i < kMonths.size(); ++i) {
        const std::size_t at = text.find(kMonths[i]);
        // npos is the largest value, so a month that is not found never passes this test, and the
        // first one found always does.
        if (at < best) {
            best = at;
            month = i;
        }
    }
    std::string result(text);
    if (best != std::string_view::npos)
        result.replace(best, std::string_view(kMonths[month]).size(), StrFormat("%02zu", month + 1));
    return result;
}

GlobaQueryParameters::GlobaQueryParameters()
{
    SetDefaults();
}

GlobaQueryParameters::GlobaQueryParameters(const std::string& name) : Query(name)
{
    SetDefaults();
}

// The defaults are set before parsing so that the text can override them. A "Query" line in the
// text likewise replaces the name given here.
GlobaQueryParameters::GlobaQueryParameters(const std::string& name, const std::string& text) : Query(name)
{
    SetDefaults();
    Parse(text);
}

// Sets the numbers, the flags and MaximumResults only; the other text criteria are not touched,
// which lets the constructors set Query beforehand.
void GlobaQueryParameters::SetDefaults()
{
    WorkflowStatus = 0;
    UserTypeForMyPatients = 0;
    AppendToList = false;
    SearchLocal = false;
    SearchByDate = 0;
    IncludeUnfilledOrders = true;
    MaximumResults = "100";
}

// Members whose key does not occur in the text keep their value, so parsing adds to the present
// state and does not reset it. When a key occurs twice, the later line wins. Lines without "=" and
// unknown keys are skipped, and the result is true in all cases.
bool GlobaQueryParameters::Parse(const std::string& text)
{
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        // A last line without a line break is still read; start then moves past the size and ends
        // the loop.
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // Only the first "=" separates, since a value may begin with one: "StudyDate==20240305"
        // yields the value "=20240305", the form normalizationQueryParameters writes.
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos)
            continue;
        const std::string key = line.substr(0, equals);
        const std::string value = line.substr(equals + 1);
        bool known = false;
        for (const auto& [criterionKey, member] : kTextCriteria) {
            if (key == criterionKey) {
                this->*member = value;
                known = true;
                break;
            }
        }
        if (known)
            continue;
        if (key == "WorkflowStatus")
            WorkflowStatus = ParseInt(value);
        else if (key == "UserTypeForMyPatients")
            UserTypeForMyPatients = ParseInt(value);
        else if (key == "SearchByDate")
            SearchByDate = ParseInt(value);
        else if (key == "IncludeUnfilledOrders")
            IncludeUnfilledOrders = EqualsNoCase(value, "true");
    }
    return true;
}

// The table covers the text criteria; a new member of another type has to be added to the list
// below, or assignment will leave its old value in place.
GlobaQueryParameters& GlobaQueryParameters::operator=(const GlobaQueryParameters& other)
{
    if (this != &other) {
        for (const auto& entry : kTextCriteria)
            this->*entry.second = other.*entry.second;
        WorkflowStatus = other.WorkflowStatus;
        UserTypeForMyPatients = other.UserTypeForMyPatients;
        SearchByDate = other.SearchByDate;
        FacilityAETitles = other.FacilityAETitles;
        AppendToList = other.AppendToList;
        SearchLocal = other.SearchLocal;
        IncludeUnfilledOrders = other.IncludeUnfilledOrders;
    }
    return *this;
}

// Empty text criteria are left out, as are WorkflowStatus and UserTypeForMyPatients unless
// positive. SearchByDate and IncludeUnfilledOrders are written in every case; the latter defaults
// to true, so a false has to be spelled out to survive a Parse into a new object.
std::string GlobaQueryParameters::getSearchString() const
{
    std::string text;
    for (const auto& [key, member] : kTextCriteria)
        if (!(this->*member).empty())
            AppendLine(text, key, this->*member);
    if (WorkflowStatus > 0)
        AppendLine(text, "WorkflowStatus", std::to_string(WorkflowStatus));
    if (UserTypeForMyPatients > 0)
        AppendLine(text, "UserTypeForMyPatients", std::to_string(UserTypeForMyPatients));
    AppendLine(text, "SearchByDate", std::to_string(SearchByDate));
    AppendLine(text, "IncludeUnfilledOrders", IncludeUnfilledOrders ? "true" : "false");
    return text;
}

// Compares the members that getSearchString draws on. FacilityAETitles, AppendToList and
// SearchLocal are copied by assignment but do not count here.
bool GlobaQueryParameters::operator==(const GlobaQueryParameters& other) const
{
    for (const auto& entry : kTextCriteria)
        if (this->*entry.second != other.*entry.second)
            return false;
    return WorkflowStatus == other.WorkflowStatus && UserTypeForMyPatients == other.UserTypeForMyPatients &&
           SearchByDate == other.SearchByDate && IncludeUnfilledOrders == other.IncludeUnfilledOrders;
}

// Uses the current time; the overload below takes the moment as an argument, so its result can be
// repeated for a fixed moment and time zone.
void GlobaQueryParameters::normalizationQueryParameters()
{
    normalizationQueryParameters(static_cast<std::int64_t>(std::time(nullptr)));
}

// Tests StudyDate for one relative form after another and stops at the first that applies;
// StudyTime is looked at only when none did. The rewritten values contain none of the words
// searched for, so a second call does not shift the date, though it does empty StudyLastDays and
// StudyLastHours.
void GlobaQueryParameters::normalizationQueryParameters(std::int64_t now)
{
    try {
        StudyLastDays.clear();
        StudyLastHours.clear();
        if (StudyDate.find("Tomorrow") != std::string::npos) {
            // The count of -1 makes MomentBefore go one day forward. The leading "=" is part of
            // the stored criterion and asks for that very date.
            StudyDate = "=" + QueryLocalDate(MomentBefore(now, -1, kQuerySecondsPerDay));
            return;
        }
        if (StudyDate.find("Today") != std::string::npos) {
            StudyDate = "=" + QueryLocalDate(MomentBefore(now, 0, kQuerySecondsPerDay));
            return;
        }
        if (StudyDate.find("Yesterday") != std::string::npos) {
            StudyDate = "=" + QueryLocalDate(MomentBefore(now, 1, kQuerySecondsPerDay));
            return;
        }
        // With now at noon on 15 June 2024, "Last7Days" leaves "7" in StudyLastDays and turns
        // StudyDate into ">20240608". A count of 0 leaves StudyDate as it is and goes on to the
        // hours.
        if (TextBetween(StudyDate, "Last", "Days", StudyLastDays)) {
            const std::int64_t days = ParseInt64(StudyLastDays);
            if (days != 0) {
                StudyDate = ">" + QueryLocalDate(MomentBefore(now, days, kQuerySecondsPerDay));
                return;
            }
        }
        std::string hoursText;
        if (!StudyTime.empty() && TextBetween(StudyTime, "Last", "Hours", hoursText)) {
            StudyLastHours = hoursText;
            const std::int64_t hours = ParseInt64(StudyLastHours);
            if (hours != 0) {
                // Date and time come from the same moment, because going back some hours can cross
                // midnight: at 01:30 on 15 June 2024, "Last3Hours" gives StudyTime ">223000" and
                // StudyDate ">20240614", replacing what StudyDate held.
                const std::int64_t moment = MomentBefore(now, hours, kSecondsPerHour);
                // Computed before StudyTime is assigned, so that an exception from either
                // conversion leaves both members unchanged.
                const std::string date = QueryLocalDate(moment);
                StudyTime = ">" + QueryLocalTime(moment);
                StudyDate = ">" + date;
            }
        }
    } catch (const std::exception& e) {
        // The caller is not told of a failure except through the log. StudyDate keeps its relative
        // text then, since the new value is built in full before it is assigned.
        VQ_LOG(LOG_ERROR, "Exception in GlobaQueryParameters::normalizationQueryParameters(): %s", e.what());
    }
}

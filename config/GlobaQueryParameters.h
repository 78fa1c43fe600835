#pragma once
// One search of the patient and study lists: its criteria and its name. The name is the
// Query criterion; the other criteria travel with the search unchanged. The text form is CR LF
// separated "key=value" lines; it is how searches are saved, logged and passed between windows.

#include <cstdint>
#include <string>
#include <string_view>

// The text with the first English month name it holds ("January" ... "December") replaced by
// its two-digit number ("01" ... "12").
std::string ReplaceMonthToDigital(std::string_view text);

// The moment `count` units of `unitSeconds` before `now` (seconds since 1970, UTC), never
// before 1970 and without overflow (a moment beyond the 64-bit range is the latest one).
std::int64_t MomentBefore(std::int64_t now, std::int64_t count, std::int64_t unitSeconds);

class GlobaQueryParameters {
public:
    // Every text empty, then the defaults.
    GlobaQueryParameters();
    explicit GlobaQueryParameters(const std::string& name);
    // As above, then `text` read by Parse; a Query line replaces the name. Never fails.
    GlobaQueryParameters(const std::string& name, const std::string& text);
    GlobaQueryParameters(const GlobaQueryParameters&) = default;
    virtual GlobaQueryParameters& operator=(const GlobaQueryParameters& other);
    virtual ~GlobaQueryParameters() = default;

    // WorkflowStatus, UserTypeForMyPatients and SearchByDate 0, both flags of the search tab
    // false, IncludeUnfilledOrders true, MaximumResults "100"; the other texts stay.
    void SetDefaults();

    // The search as "key=value" CR LF lines (FacilityAETitles and the two flags of the search
    // tab are not part of it); the constructor turns it back into an equal search. CR and LF
    // inside a value are dropped, so that no value adds a line of its own.
    std::string getSearchString() const;
    // Reads the lines of the text form into the criteria they name: the key before the first
    // "=" and the value after it, both as they stand; a line without "=" and an unknown key
    // (keys are compared with regard to case) are ignored. Always true.
    bool Parse(const std::string& text);

    // Turns the date words of StudyDate and StudyTime ("Tomorrow", "Today", "Yesterday",
    // "Last N Days", "Last N Hours") into local dates and times of the moment `now` (seconds
    // since 1970, UTC); a moment before 1970 counts as 1970. The overload without it uses the
    // current time.
    void normalizationQueryParameters();
    void normalizationQueryParameters(std::int64_t now);

    const std::string& GetName() const { return Query; }
    bool operator==(const GlobaQueryParameters& other) const;

    std::string PatientNameLike;
    std::string PatientIDLike;
    std::string StudyInstanceUID;
    std::string StudyAccessionNumberLike;
    std::string PatientName;
    std::string PatientID;
    std::string PatientDOB;
    std::string PatientAge;
    std::string PatientSex;
    std::string StudyAccessionNumber;
    std::string StudyStatus;
    std::string StudyModality;
    std::string StudyBodyPart;
    std::string StudyDate;
    std::string StudyLastDays;
    std::string StudyTime;
    std::string StudyLastHours;
    std::string StudyDescription;
    std::string StudyArrivalDate;
    std::string MaximumResults;
    std::string Query;
    std::string SearchForGroup;
    std::string StudiesOriginTitle;
    std::string StudiesOriginKey;
    std::string SocialSecurityNumber;
    std::string SocialSecurityNumberLike;
    std::string OtherID;
    std::string PatientICN;
    std::string PatientICNorDFN;
    std::string Priority;
    std::string SiteKey;
    std::string FacilityName;
    std::string LocationKey;
    std::string LocationName;
    std::string UserKey;
    // Tab-separated AE titles of the chosen site; filled by the search tab, not in the text form.
    std::string FacilityAETitles;
    int WorkflowStatus = 0;
    int UserTypeForMyPatients = 0;
    int SearchByDate = 0;
    // The answer's patients are added to the monitor's list without removing their rows first.
    bool AppendToList = false;
    // The frame searches the local cache instead of the servers.
    bool SearchLocal = false;
    bool IncludeUnfilledOrders = true;
};

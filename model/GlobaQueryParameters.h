#pragma once
// One search of the patient and study lists: its criteria and its name. The name is the
// Query criterion; the other criteria travel with the search unchanged.

#include <string>

class GlobaQueryParameters {
public:
    GlobaQueryParameters() = default;
    // Every criterion at its default, the name set, then `text` read as CR LF separated
    // "key=value" lines; a Query line replaces the name. Never fails.
    GlobaQueryParameters(const std::string& name, const std::string& text);
    GlobaQueryParameters(const GlobaQueryParameters&) = default;
    virtual GlobaQueryParameters& operator=(const GlobaQueryParameters& other);
    virtual ~GlobaQueryParameters() = default;

    // The search as "key=value" CR LF lines; the constructor turns it back into an equal search.
    std::string getSearchString() const;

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
    int WorkflowStatus = 0;
    int UserTypeForMyPatients = 0;
    int SearchByDate = 0;
    bool IncludeUnfilledOrders = false;
};

#pragma once
// One request to a server, the local cache or a medium: what is asked (the command code),
// about what (identities and the search fields of a study-list query), for which monitor,
// and whom to tell when it ends (its completion records).
//
// Ownership: an item lives in a std::unique_ptr; a chain of items (the image requests of one
// series and monitor) belongs to its head, and deleting the head deletes the chain, the far
// end first. A completion record's lParam either is a plain value or carries an object that
// the record owns until the posted message hands it to the receiver.

#include "config/ServerInfo.h"
#include "foundation/Facility.h"
#include "foundation/ObjID.h"
#include "cache/DownloadCodes.h"
#include "cache/NotifyPayload.h"
#include "platform/Types.h"
#include "platform/Window.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

class GlobaQueryParameters;

// The object of a completion record that is posted also when its request fails: the download
// layer marks it failed before the post, so that the receiver tells a failure from an answer.
// The receiver takes it back as this type.
class FailureMarkedNotice {
public:
    virtual ~FailureMarkedNotice() = default;
    bool failed = false;
};

// One completion record: the window to notify, the registered message to post (0: none), the
// wParam the requester chose and the lParam.
class DownloadNotifyRecord {
public:
    DownloadNotifyRecord() = default;
    DownloadNotifyRecord(platform::WindowHandle window, platform::UINT message, platform::WPARAM wParam = 0,
                         platform::LPARAM lParam = 0)
        : window(window), message(message), wParam(wParam), lParam(lParam)
    {}
    DownloadNotifyRecord(DownloadNotifyRecord&&) noexcept = default;
    DownloadNotifyRecord& operator=(DownloadNotifyRecord&&) noexcept = default;
    DownloadNotifyRecord(const DownloadNotifyRecord&) = delete;
    DownloadNotifyRecord& operator=(const DownloadNotifyRecord&) = delete;

    // The object becomes the lParam; the record owns it until it is handed on.
    template <class T>
    void SetPayload(std::unique_ptr<T> object)
    {
        payload_ = NotifyPayload(std::move(object));
        lParam = payload_.Param();
        borrowed_ = false;
    }
    // The notice becomes the lParam, and the record is posted also when the request fails.
    void SetFailureMarkedPayload(std::unique_ptr<FailureMarkedNotice> notice)
    {
        SetPayload(std::move(notice));
        alsoOnFailure_ = true;
    }
    bool PostsOnFailure() const { return alsoOnFailure_; }
    // For a failed request: marks the notice failed and posts the record with wParam 0. The
    // requester then has its answer, so the record is spent: a later retry's success posts
    // nothing more. False when the record does not post on failure or the post failed.
    bool PostFailure();
    const NotifyPayload& Payload() const { return payload_; }
    NotifyPayload& Payload() { return payload_; }
    // A copy of the values: an object in the lParam stays owned by this record, and the copy
    // knows that its lParam names an object it may not hand on.
    DownloadNotifyRecord CopyValues() const;
    // True when the lParam names an object that another record owns.
    bool IsBorrowed() const { return borrowed_; }
    // Frees the owned object now; the lParam becomes 0.
    void ReleasePayload();
    // Posts the record's message with `wParam` and its lParam. An owned object travels as the
    // message's payload, so that a message never delivered (its window gone before it is
    // handled) frees it; for a window already gone nothing is posted and the record keeps it.
    bool PostNotice(platform::WPARAM noticeWParam);

    platform::WindowHandle window = platform::WindowHandle::Null;
    platform::UINT message = 0;
    platform::WPARAM wParam = 0;
    platform::LPARAM lParam = 0;

private:
    NotifyPayload payload_;
    bool borrowed_ = false;
    bool alsoOnFailure_ = false;
};

class CDownloadItem {
public:
    CDownloadItem();
    explicit CDownloadItem(int commandCode);
    virtual ~CDownloadItem();
    CDownloadItem(const CDownloadItem&) = delete;
    CDownloadItem& operator=(const CDownloadItem&) = delete;

    // A new item with the values of this one; the completion records are copied as values (an
    // object in an lParam stays owned by this item's record), the next item is named but not
    // owned. Empty when the copy cannot be made.
    std::unique_ptr<CDownloadItem> Clone() const;

    // Posts every complete record (window and message set), in order, with its own wParam and
    // lParam. An object in a record's lParam goes to the receiver with the post; a record that
    // names an object it does not own is not posted.
    void NotifyRequesters();
    // Appends the records of a duplicate request, with the objects they own.
    void ChainRequesters(std::vector<DownloadNotifyRecord>&& records);
    const std::vector<DownloadNotifyRecord>& GetRequesters() const { return Requesters; }
    std::vector<DownloadNotifyRecord>& GetRequesters() { return Requesters; }

    // The chain that starts here.
    CDownloadItem* GetNext() const { return next_ != nullptr ? next_.get() : borrowedNext_; }
    void SetNext(std::unique_ptr<CDownloadItem> next);
    std::unique_ptr<CDownloadItem> TakeNext();
    // Items of the chain starting here whose DoneMark is not 1.
    int CountUnfinished() const;
    // Frees the cache records of the chain's image requests (the far end first): used when
    // the requests are thrown away unanswered.
    void ReleaseGlobbItems();
    // Deletes the chain that starts at `head`, the far end first, then the head.
    static void DeleteChain(std::unique_ptr<CDownloadItem> head);

    // The request's study from its identity: the UID always, the server and the site only
    // while the item has none.
    void SetStudyID(const CObjID& study);
    void SetQueryParameters(const GlobaQueryParameters& query);
    CObjID GetPatientObjID() const { return CObjID(ServerNickname, facility, PatientID); }
    CObjID GetStudyObjID() const { return CObjID(ServerNickname, facility, StudyUID); }

    // The item for a trace line: command, identities and target, never a password or a key.
    std::string Describe() const;

    // The list built from an update-message answer, owned by the item until taken.
    template <class T>
    void SetUpdateMessages(std::unique_ptr<T> list)
    {
        updateMessages_ = NotifyPayload(std::move(list));
    }
    template <class T>
    std::unique_ptr<T> TakeUpdateMessages()
    {
        return updateMessages_.Take<T>();
    }
    bool HasUpdateMessages() const { return static_cast<bool>(updateMessages_); }

    void SetDiscordanceJson(const std::string& json) { DiscordanceJson = json; }
    void SetUrgentFindingsJson(const std::string& json) { UrgentFindingsJson = json; }

    // Text getters, each a copy.
    std::string GetRequestText() const { return RequestText; }
    std::string GetPatientID() const { return PatientID; }
    std::string GetPatientName() const { return PatientName; }
    std::string GetPatientSex() const { return PatientSex; }
    std::string GetPatientDOB() const { return PatientDOB; }
    std::string GetPatientAge() const { return PatientAge; }
    std::string GetOrigin() const { return OriginText; }
    std::string GetStudyUID() const { return StudyUID; }
    std::string GetStudyAccessionNumber() const { return StudyAccessionNumber; }
    std::string GetStudyStatus() const { return StudyStatus; }
    std::string GetStudyModality() const { return StudyModality; }
    std::string GetStudyBodyPart() const { return StudyBodyPart; }
    std::string GetStudyDescription() const { return StudyDescription; }
    std::string GetStudyArrivalDate() const { return StudyArrivalDate; }
    std::string GetStudyDate() const { return StudyDate; }
    std::string GetStudyTime() const { return StudyTime; }
    std::string GetStudyLastDays() const { return StudyLastDays; }
    std::string GetStudyLastHours() const { return StudyLastHours; }
    std::string GetSeriesUID() const { return SeriesUID; }
    std::string GetSeriesDescription() const { return SeriesDescription; }
    std::string GetImageName() const { return ImageSopUID; }
    std::string GetObjectName() const { return ImageFilename; }
    std::string GetImageType() const { return ImageType; }
    std::string GetImageQuality() const { return ImageQuality; }
    std::string GetOrderAccessionNumber() const { return OrderAccessionNumber; }
    std::string GetFileName() const { return OutputFileName; }
    std::string GetPatientNameLike() const { return PatientNameLike; }
    std::string GetPatientIDLike() const { return PatientIDLike; }
    std::string GetStudyAccessionNumberLike() const { return StudyAccessionNumberLike; }
    std::string GetMaximumResults() const { return MaximumResults; }
    std::string GetServerNickname() const { return ServerNickname; }
    std::string GetMessageText() const { return MessageText; }
    std::string GetLocalFileName() const { return LocalFileName; }
    std::string GetUserName() const { return UserName; }
    std::string GetUploadFileName() const { return UploadFileName; }
    std::string GetPreferencesFileName() const { return PreferencesFileName; }
    std::string GetProfilesFolder() const { return ProfilesFolder; }
    std::string GetReason() const { return Reason; }
    std::string GetNote() const { return Note; }
    std::string GetCallUrgency() const { return CallUrgency; }
    std::string GetRadiologistCall() const { return RadiologistCall; }
    std::string GetActionNeeded() const { return ActionNeeded; }
    std::string GetIsUrgent() const { return IsUrgent; }
    std::string GetSocialSecurityNumber() const { return SocialSecurityNumber; }
    std::string GetSocialSecurityNumberLike() const { return SocialSecurityNumberLike; }
    std::string GetOtherID() const { return OtherID; }
    std::string GetPatientICN() const { return PatientICN; }
    std::string GetPatientICNorDFN() const { return PatientICNorDFN; }
    std::string GetStudyPriority() const { return StudyPriority; }
    std::string GetSiteKey() const { return SiteKey; }
    std::string GetFacility() const { return facility.GetKey(); }
    std::string GetFacilityFilter() const { return FacilityText; }
    std::string GetLocationKey() const { return LocationKey; }
    std::string GetLocationName() const { return LocationName; }
    std::string GetUserKey() const { return UserKey; }
    std::string GetDiscordanceJson() const { return DiscordanceJson; }
    std::string GetUrgentFindingsJson() const { return UrgentFindingsJson; }
    std::string GetQueryName() const { return QueryName; }
    std::string GetSearchForGroup() const { return SearchForGroup; }
    std::string GetStudiesOriginTitle() const { return StudiesOriginTitle; }
    std::string GetStudiesOriginKey() const { return StudiesOriginKey; }
    std::string GetTargetPatientID() const { return TargetPatientID; }
    std::string GetMediaFolder() const { return MediaFolder; }
    std::string GetMediaKey() const { return MediaKey; }
    int GetSearchByDate() const { return SearchByDate; }

    std::string RequestText;
    int CommandCode = 0;
    std::vector<DownloadNotifyRecord> Requesters;
    // Written by the session on the download thread, read by the row builders elsewhere.
    std::atomic<int> DoneMark{0};
    int MonitorIndex = 0;
    bool AlreadyCached = false;
    // A copy of the target server's record; its password never leaves the item.
    ServerInfo Server;
    bool LocalSearch = false;
    int WorkflowStatus = 0;
    int SearchByDate = 0;
    int UserTypeForMyPatients = 0;
    std::string PatientName;
    std::string PatientID;
    std::string PatientSex;
    std::string PatientDOB;
    std::string PatientAge;
    std::string OriginText;
    std::string StudyUID;
    std::string StudyAccessionNumber;
    std::string StudyStatus;
    std::string StudyModality;
    std::string StudyBodyPart;
    std::string StudyDescription;
    std::string StudyArrivalDate;
    std::string StudyDate;
    std::string StudyTime;
    std::string StudyLastDays;
    std::string StudyLastHours;
    std::string SeriesUID;
    std::string SeriesDescription;
    int SeriesNumber = 0;
    // The series' image count, for the disc export's copy and removal requests.
    int ImageCount = 0;
    std::string ImageSopUID;
    std::string ImageFilename;
    std::string ImageType;
    std::string ImageQuality;
    std::string OrderAccessionNumber;
    std::string OutputFileName;
    std::string PatientNameLike;
    std::string PatientIDLike;
    std::string StudyAccessionNumberLike;
    std::string MaximumResults;
    std::string ServerNickname;
    int TransferSetting = -1;
    std::string MessageText;
    std::string LocalFileName;
    std::string UserName;
    std::string UploadFileName;
    std::string PreferencesFileName;
    std::string ProfilesFolder;
    std::string Reason;
    std::string Note;
    std::string CallUrgency;
    std::string RadiologistCall;
    std::string ActionNeeded;
    std::string IsUrgent;
    std::string SocialSecurityNumber;
    std::string SocialSecurityNumberLike;
    std::string OtherID;
    std::string PatientICN;
    std::string PatientICNorDFN;
    std::string StudyPriority;
    std::string SiteKey;
    CFacility facility;
    std::string FacilityText;
    std::string LocationKey;
    std::string LocationName;
    std::string UserKey;
    std::string DiscordanceJson;
    std::string UrgentFindingsJson;
    bool SearchFlag = false;
    bool SiteFlag = false;  // the site flag a site-flag request asks for
    bool SkipCacheStatusUpdate = false;
    bool NoEmptyResultNotice = false;
    bool IncludeUnfilledOrders = true;
    int ExtraPendingCount = 0;
    bool QueueErrorsOnly = false;
    int ChainLength = 0;
    std::string QueryName;
    std::string SearchForGroup;
    std::string StudiesOriginTitle;
    std::string StudiesOriginKey;
    bool WidenedSearch = false;
    bool StudyUpdatePending = false;
    // Media requests: the patient ID to use, whether it differs, the medium's folder and the
    // key of an enciphered medium (the logged-in user's password: never shown or logged).
    std::string TargetPatientID;
    bool TargetPatientIDChanged = false;
    std::string MediaFolder;
    std::string MediaKey;

private:
    std::unique_ptr<CDownloadItem> next_;
    // The next item of a clone's original chain, named but not owned.
    CDownloadItem* borrowedNext_ = nullptr;
    NotifyPayload updateMessages_;
};

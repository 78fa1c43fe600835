/*
 * Carries a request from its set-up to the posting of its answer. A request is filled from a study
 * identity or from search parameters, may be linked into a chain and may take over the records of
 * a duplicate, and finally posts its completion records to the waiting windows. Ownership steers
 * the whole code: a record's object leaves it with a post or is freed with the record, and an item
 * owns its successor, while copies merely refer to both. Those references are plain pointers, so a
 * copy must not follow its next item once the original chain is gone.
 */
#include "cache/DownloadItem.h"

#include "foundation/Log.h"
#include "foundation/StringUtils.h"
#include "config/GlobaQueryParameters.h"
#include "cache/GlobbItem.h"

#include <exception>
#include <utility>

// Builds the copy from the four plain values, so its payload_ stays empty and it can never free
// the object that lParam may name.
DownloadNotifyRecord DownloadNotifyRecord::CopyValues() const
{
    DownloadNotifyRecord copy(window, message, wParam, lParam);
    // A copy of a copy has no payload either, so the mark is inherited as well as derived: owner,
    // first copy and second copy give false, true, true. Without the inherited part the second
    // copy would post an lParam it does not own.
    copy.borrowed_ = borrowed_ || static_cast<bool>(payload_);
    copy.alsoOnFailure_ = alsoOnFailure_;
    return copy;
}

void DownloadNotifyRecord::ReleasePayload()
{
    // A plain lParam is left alone; it is zeroed only when it named the object just freed, so that
    // it does not dangle.
    if (payload_) {
        payload_.Reset();
        lParam = 0;
    }
}

bool DownloadNotifyRecord::PostNotice(platform::WPARAM noticeWParam)
{
    // For a window already gone the object stays with the record (and goes with its item).
    if (payload_ && platform::IsWindow(window)) {
        // The object leaves with the message: a later post of this record (a request loaded
        // again) must not name it.
        lParam = 0;
        return platform::PostMessage(window, message, noticeWParam, payload_.ToMessagePayload());
    }
    // Reached with an object only when the window is gone. False tells the caller that nothing was
    // posted, and the object is still held here.
    if (payload_)
        return false;
    // Without an object the lParam is a plain value and stays in the record, so the same record
    // can be posted again after a reload.
    return platform::PostMessage(window, message, noticeWParam, lParam);
}

// Borrowed records are refused because the failed flag would have to be set in an object that
// another record owns.
bool DownloadNotifyRecord::PostFailure()
{
    if (!alsoOnFailure_ || borrowed_ || window == platform::WindowHandle::Null || message == 0)
        return false;
    // The mark has to be set before the post, since the object leaves the record with the message.
    // A payload of another type is posted unmarked.
    if (FailureMarkedNotice* notice = payload_.Get<FailureMarkedNotice>())
        notice->failed = true;
    const bool posted = PostNotice(0);
    // Cleared even when the post did not succeed, so a record gets one failure notice at most;
    // NotifyRequesters later skips it because its message is 0.
    message = 0;
    return posted;
}

CDownloadItem::CDownloadItem()
{
    // Every new item starts with one blank record, which callers can fill in place. Left blank, it
    // has no window and no message and is skipped when notices are posted.
    Requesters.emplace_back();
}

CDownloadItem::CDownloadItem(int commandCode) : CDownloadItem()
{
    CommandCode = commandCode;
}

CDownloadItem::~CDownloadItem()
{
    // The chain goes first, from its far end, one item at a time (no recursion on long chains).
    std::vector<std::unique_ptr<CDownloadItem>> chain;
    // Each item is detached from its successor before it is stored, so its own destructor finds no
    // next_ and does not recurse. For A, B, C with A being destroyed, the vector becomes B, C.
    for (std::unique_ptr<CDownloadItem> item = std::move(next_); item != nullptr;) {
        std::unique_ptr<CDownloadItem> following = std::move(item->next_);
        chain.push_back(std::move(item));
        item = std::move(following);
    }
    // Popping from the back deletes C, then B; the members of A follow when this destructor ends.
    while (!chain.empty())
        chain.pop_back();
}

std::unique_ptr<CDownloadItem> CDownloadItem::Clone() const
{
    // Copying this many strings can throw when memory runs out. The half-built copy is then freed
    // and the caller gets null, which it must check for.
    try {
        auto copy = std::make_unique<CDownloadItem>();
        copy->RequestText = RequestText;
        copy->CommandCode = CommandCode;
        // Removes the blank record made by the constructor; otherwise the copy would have one
        // record more than the original, and its first would be the blank one.
        copy->Requesters.clear();
        copy->Requesters.reserve(Requesters.size());
        for (const DownloadNotifyRecord& record : Requesters)
            copy->Requesters.push_back(record.CopyValues());
        // An atomic cannot be copied directly, so the value is read once; later changes to the
        // original's mark do not reach the copy.
        copy->DoneMark = DoneMark.load();
        copy->MonitorIndex = MonitorIndex;
        // GetNext also returns a borrowed successor, so a clone of a clone still names the
        // original chain. Walking the chain from a clone therefore visits the original's later
        // items, not copies of them.
        copy->borrowedNext_ = GetNext();
        copy->AlreadyCached = AlreadyCached;
        copy->Server.Copy(Server);
        copy->LocalSearch = LocalSearch;
        copy->WorkflowStatus = WorkflowStatus;
        copy->SearchByDate = SearchByDate;
        copy->UserTypeForMyPatients = UserTypeForMyPatients;
        copy->PatientName = PatientName;
        copy->PatientID = PatientID;
        copy->PatientSex = PatientSex;
        copy->PatientDOB = PatientDOB;
        copy->PatientAge = PatientAge;
        copy->OriginText = OriginText;
        copy->StudyUID = StudyUID;
        copy->StudyAccessionNumber = StudyAccessionNumber;
        copy->StudyStatus = StudyStatus;
        copy->StudyModality = StudyModality;
        copy->StudyBodyPart = StudyBodyPart;
        copy->StudyDescription = StudyDescription;
        copy->StudyArrivalDate = StudyArrivalDate;
        copy->StudyDate = StudyDate;
        copy->StudyTime = StudyTime;
        copy->StudyLastDays = StudyLastDays;
        copy->StudyLastHours = StudyLastHours;
        copy->SeriesUID = SeriesUID;
        copy->SeriesDescription = SeriesDescription;
        copy->SeriesNumber = SeriesNumber;
        copy->ImageCount = ImageCount;
        copy->ImageSopUID = ImageSopUID;
        copy->ImageFilename = ImageFilename;
        copy->ImageType = ImageType;
        copy->ImageQuality = ImageQuality;
        copy->OrderAccessionNumber = OrderAccessionNumber;
        copy->OutputFileName = OutputFileName;
        copy->PatientNameLike = PatientNameLike;
        copy->PatientIDLike = PatientIDLike;
        copy->StudyAccessionNumberLike = StudyAccessionNumberLike;
        copy->MaximumResults = MaximumResults;
        copy->ServerNickname = ServerNickname;
        copy->TransferSetting = TransferSetting;
        copy->MessageText = MessageText;
        copy->LocalFileName = LocalFileName;
        // Preferences and workflow texts and the media folder are the original's business.
        copy->SocialSecurityNumber = SocialSecurityNumber;
        copy->SocialSecurityNumberLike = SocialSecurityNumberLike;
        copy->OtherID = OtherID;
        copy->PatientICN = PatientICN;
        copy->PatientICNorDFN = PatientICNorDFN;
        copy->StudyPriority = StudyPriority;
        copy->SiteKey = SiteKey;
        copy->facility.Assign(facility);
        copy->FacilityText = FacilityText;
        copy->LocationKey = LocationKey;
        copy->LocationName = LocationName;
        copy->UserKey = UserKey;
        copy->DiscordanceJson = DiscordanceJson;
        copy->UrgentFindingsJson = UrgentFindingsJson;
        copy->SearchFlag = SearchFlag;
        copy->SiteFlag = SiteFlag;
        copy->SkipCacheStatusUpdate = SkipCacheStatusUpdate;
        copy->NoEmptyResultNotice = NoEmptyResultNotice;
        copy->IncludeUnfilledOrders = IncludeUnfilledOrders;
        copy->ExtraPendingCount = ExtraPendingCount;
        copy->QueueErrorsOnly = QueueErrorsOnly;
        copy->ChainLength = ChainLength;
        copy->QueryName = QueryName;
        copy->SearchForGroup = SearchForGroup;
        copy->StudiesOriginTitle = StudiesOriginTitle;
        copy->StudiesOriginKey = StudiesOriginKey;
        copy->WidenedSearch = WidenedSearch;
        copy->TargetPatientID = TargetPatientID;
        copy->TargetPatientIDChanged = TargetPatientIDChanged;
        copy->MediaKey = MediaKey;
        return copy;
    } catch (const std::exception& e) {
        VQ_LOG(LOG_ERROR, "Exception in CDownloadItem::Clone: %s", e.what());
        return nullptr;
    }
}

void CDownloadItem::NotifyRequesters()
{
    for (DownloadNotifyRecord& record : Requesters) {
        // Skips the constructor's blank record as well as records already spent by PostFailure.
        if (record.window == platform::WindowHandle::Null || record.message == 0)
            continue;
        if (record.IsBorrowed()) {
            // The object belongs to the original item's record; two receivers would free it twice.
            VQ_LOG(LOG_WARNING, "CDownloadItem::NotifyRequesters: %s not posted, its lParam belongs to another request",
                   GetDownloadCommandName(CommandCode).c_str());
            continue;
        }
        // The result is not used: a window that has closed does not keep the remaining requesters
        // from being told.
        record.PostNotice(record.wParam);
    }
}

// Records can only be moved, so the objects change owner here. The vector may reallocate, which
// invalidates references previously taken to this item's records.
void CDownloadItem::ChainRequesters(std::vector<DownloadNotifyRecord>&& records)
{
    Requesters.reserve(Requesters.size() + records.size());
    for (DownloadNotifyRecord& record : records)
        Requesters.push_back(std::move(record));
    records.clear();
}

// Replacing the successor deletes the chain owned so far, unless TakeNext was called first. The
// borrowed pointer is cleared too, or GetNext would fall back to it after SetNext(nullptr).
void CDownloadItem::SetNext(std::unique_ptr<CDownloadItem> next)
{
    next_ = std::move(next);
    borrowedNext_ = nullptr;
}

// Leaves this item without an owned successor. On a clone it returns null, because a borrowed
// successor is not the clone's to give away.
std::unique_ptr<CDownloadItem> CDownloadItem::TakeNext()
{
    return std::move(next_);
}

int CDownloadItem::CountUnfinished() const
{
    int count = 0;
    for (const CDownloadItem* item = this; item != nullptr; item = item->GetNext()) {
        // Any value other than 1 counts as unfinished: marks of 1, 0 and 2 along a chain give 2.
        if (item->DoneMark != 1)
            ++count;
    }
    return count;
}

void CDownloadItem::ReleaseGlobbItems()
{
    // The links run forward only, so the items are gathered first and then visited in reverse.
    std::vector<CDownloadItem*> chain;
    for (CDownloadItem* item = this; item != nullptr; item = item->GetNext())
        chain.push_back(item);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        CDownloadItem* item = *it;
        if (item->CommandCode != REQUEST_IMAGE_REGULAR || item->Requesters.empty())
            continue;
        // Only the first record is examined, and its object is freed only if it really is a
        // CGlobbItem; objects in later records stay until their item is deleted.
        DownloadNotifyRecord& first = item->Requesters.front();
        if (first.Payload().Is<CGlobbItem>())
            first.ReleasePayload();
    }
}

// Taking the head by value makes the caller give up ownership; the order of deletion comes from
// the item's destructor.
void CDownloadItem::DeleteChain(std::unique_ptr<CDownloadItem> head)
{
    head.reset();
}

void CDownloadItem::SetStudyID(const CObjID& study)
{
    StudyUID = study.GetUID();
    if (ServerNickname.empty())
        ServerNickname = study.GetServerNick();
    if (facility.IsEmpty())
        facility = study.GetFacility();
}

namespace {

// Flags of the search that not every build of the search parameters carries yet.
template <class Query>
void CopySearchFlags(CDownloadItem& item, const Query& query)
{
    // The test is made at compile time and works because Query is a template parameter: a missing
    // field drops the branch instead of breaking the build, and the item keeps the value it had.
    if constexpr (requires { query.AppendToList; })
        item.SearchFlag = query.AppendToList;
    if constexpr (requires { query.SearchLocal; })
        item.LocalSearch = query.SearchLocal;
    item.IncludeUnfilledOrders = query.IncludeUnfilledOrders;
    if constexpr (requires { query.FacilityAETitles; })
        item.FacilityText = query.FacilityAETitles;
}

}  // namespace

// Overwrites without looking at what is there, so empty query fields erase earlier values,
// including the StudyUID and facility set by SetStudyID. ServerNickname is not touched. Called
// afterwards, SetStudyID replaces the UID again but fills the facility only if the query left it
// empty.
void CDownloadItem::SetQueryParameters(const GlobaQueryParameters& query)
{
    PatientNameLike = query.PatientNameLike;
    PatientIDLike = query.PatientIDLike;
    StudyUID = query.StudyInstanceUID;
    StudyAccessionNumberLike = query.StudyAccessionNumberLike;
    PatientName = query.PatientName;
    PatientID = query.PatientID;
    StudyAccessionNumber = query.StudyAccessionNumber;
    PatientDOB = query.PatientDOB;
    PatientAge = query.PatientAge;
    PatientSex = query.PatientSex;
    StudyStatus = query.StudyStatus;
    StudyModality = query.StudyModality;
    StudyBodyPart = query.StudyBodyPart;
    StudyDate = query.StudyDate;
    StudyTime = query.StudyTime;
    StudyLastDays = query.StudyLastDays;
    StudyLastHours = query.StudyLastHours;
    StudyDescription = query.StudyDescription;
    StudyArrivalDate = query.StudyArrivalDate;
    MaximumResults = query.MaximumResults;
    SocialSecurityNumber = query.SocialSecurityNumber;
    SocialSecurityNumberLike = query.SocialSecurityNumberLike;
    OtherID = query.OtherID;
    PatientICN = query.PatientICN;
    PatientICNorDFN = query.PatientICNorDFN;
    StudyPriority = query.Priority;
    WorkflowStatus = query.WorkflowStatus;
    SearchByDate = query.SearchByDate;
    SiteKey = query.SiteKey;
    facility = query.FacilityName;
    LocationKey = query.LocationKey;
    LocationName = query.LocationName;
    UserKey = query.UserKey;
    UserTypeForMyPatients = query.UserTypeForMyPatients;
    CopySearchFlags(*this, query);
    QueryName = query.Query;
    SearchForGroup = query.SearchForGroup;
    StudiesOriginTitle = query.StudiesOriginTitle;
    StudiesOriginKey = query.StudiesOriginKey;
}

std::string CDownloadItem::Describe() const
{
    std::string text =
        StrFormat("%s(%d) monitor %d server \"%s\" site \"%s\"", GetDownloadCommandName(CommandCode).c_str(),
                  CommandCode, MonitorIndex, ServerNickname.c_str(), facility.GetKey().c_str());
    if (!Server.host.empty())
        text += StrFormat(" host %s:%d user \"%s\"", Server.host.c_str(), Server.port, Server.userName.c_str());
    // Pairs each label with a pointer to the item's own string, which avoids copies. MediaKey must
    // stay out of this table, as the text is meant for the log.
    const std::pair<const char*, const std::string*> parts[] = {
        {"patient", &PatientID}, {"study", &StudyUID},       {"series", &SeriesUID},
        {"image", &ImageSopUID}, {"object", &ImageFilename}, {"media", &MediaFolder},
    };
    for (const auto& [name, value] : parts) {
        // Empty identities are left out to keep the line short: a PatientID of 123 with nothing
        // else set adds just patient "123".
        if (!value->empty())
            text += StrFormat(" %s \"%s\"", name, value->c_str());
    }
    return text;
}

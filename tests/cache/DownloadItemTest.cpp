/*
 * Exercises CDownloadItem, a request that owns the next item of its chain and a list of
 * DownloadNotifyRecord entries, each naming a window, a message and two parameters. A record can
 * carry an owned object whose address travels in lParam. Many tests follow that object: it starts
 * in the record, moves to the posted message when the post succeeds, and ends with the receiver
 * or, failing that, with the message or the item. Helper types log or count destructions, so a
 * leak or an early release shows as a wrong log or number.
 */
#include "cache/DownloadItem.h"

#include "config/GlobaQueryParameters.h"
#include "cache/GlobbItem.h"
#include "platform/Window.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using platform::LPARAM;
using platform::UINT;
using platform::WPARAM;

namespace {

// An object whose destruction is recorded, to see who frees it and when.
struct Tracked {
    // The log is held by reference and written in the destructor, so a test declares it before the
    // items that carry a Tracked; locals die in reverse order and the log must go last.
    Tracked(std::vector<std::string>& log, std::string name) : log(log), name(std::move(name)) {}
    ~Tracked() { log.push_back(name); }
    std::vector<std::string>& log;
    std::string name;
};

// A cache record whose destruction is counted.
struct CountedGlobbItem : CGlobbItem {
    explicit CountedGlobbItem(int& deaths) : deaths(deaths) {}
    // Overriding the destructor compiles only because the one in CGlobbItem is virtual, which also
    // lets a unique_ptr to the base reach this counter.
    ~CountedGlobbItem() override { ++deaths; }
    int& deaths;
};

// Sent as what it is to the cache writer: a cache record.
std::unique_ptr<CGlobbItem> CountedRecord(int& deaths)
{
    return std::make_unique<CountedGlobbItem>(deaths);
}

// Builds from the far end: for length 3 it makes item2, then item1 owning it, then item0, which is
// returned as the head. A length of 0 gives a null pointer.
std::unique_ptr<CDownloadItem> Chain(std::vector<std::string>& log, int length)
{
    std::unique_ptr<CDownloadItem> head;
    for (int i = length - 1; i >= 0; --i) {
        auto item = std::make_unique<CDownloadItem>(REQUEST_IMAGE_REGULAR);
        // front() is valid on a new item because it starts with one empty record; the tests fill
        // that record in before adding others.
        item->Requesters.front().SetPayload(std::make_unique<Tracked>(log, "item" + std::to_string(i)));
        item->SetNext(std::move(head));
        head = std::move(item);
    }
    return head;
}

TEST(DownloadItem, NewItemHasTheDefaultsAndOneEmptyRecord)
{
    const CDownloadItem item;
    EXPECT_EQ(item.CommandCode, 0);
    ASSERT_EQ(item.GetRequesters().size(), 1u);
    const DownloadNotifyRecord& record = item.GetRequesters().front();
    EXPECT_EQ(record.window, platform::WindowHandle::Null);
    EXPECT_EQ(record.message, 0u);
    EXPECT_EQ(record.wParam, 0u);
    EXPECT_EQ(record.lParam, 0);
    EXPECT_EQ(item.TransferSetting, -1);
    EXPECT_TRUE(item.IncludeUnfilledOrders);
    EXPECT_FALSE(item.WidenedSearch);
    EXPECT_EQ(item.GetNext(), nullptr);
    EXPECT_EQ(CDownloadItem(REQUEST_GLOBB).CommandCode, REQUEST_GLOBB);
}

// A field of CDownloadItem is either carried over by Clone or left at its default, and the test
// has checks for both groups. Moving a field from one group to the other means changing them.
TEST(DownloadItem, CloneCopiesTheRequestButNotTheWorkflowAndPreferenceTexts)
{
    std::vector<std::string> log;
    CDownloadItem item(REQUEST_IMAGE_REGULAR);
    item.RequestText = "Command=897";
    item.MonitorIndex = 2;
    item.PatientID = "P1";
    item.StudyUID = "1.2.3";
    item.SeriesUID = "1.2.3.4";
    item.SeriesNumber = 7;
    item.ImageSopUID = "1.2.3.4.5";
    item.ServerNickname = "archive";
    item.facility = CFacility("SiteA", "Second");
    item.TransferSetting = 3;
    item.MaximumResults = "100";
    item.WidenedSearch = true;
    item.SearchFlag = true;
    item.LocalSearch = true;
    item.Server.host = "127.0.0.1";
    item.Server.password = "secret";
    item.TargetPatientID = "P2";
    item.MediaKey = "key";
    item.UserName = "doctor";
    item.UploadFileName = "Favorites.ini.uploaded1";
    item.PreferencesFileName = "Favorites.ini";
    item.ProfilesFolder = "/profiles";
    item.Reason = "reason";
    item.Note = "note";
    item.CallUrgency = "high";
    item.RadiologistCall = "yes";
    item.ActionNeeded = "true";
    item.IsUrgent = "true";
    item.MediaFolder = "/media/cd";
    item.StudyUpdatePending = true;
    item.Requesters.front() = DownloadNotifyRecord(platform::WindowHandle{7}, 0xC001, 5);
    item.Requesters.front().SetPayload(std::make_unique<Tracked>(log, "payload"));
    item.Requesters.emplace_back(platform::WindowHandle{8}, 0xC002, 6, 42);
    auto next = std::make_unique<CDownloadItem>(REQUEST_IMAGE_REGULAR);
    CDownloadItem* nextItem = next.get();
    item.SetNext(std::move(next));

    {
        // The copy dies at the end of this block, before the last checks on the original. If it
        // owned the payload, the log would by then hold an entry.
        const std::unique_ptr<CDownloadItem> copy = item.Clone();
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->RequestText, "Command=897");
        EXPECT_EQ(copy->CommandCode, REQUEST_IMAGE_REGULAR);
        EXPECT_EQ(copy->MonitorIndex, 2);
        EXPECT_EQ(copy->PatientID, "P1");
        EXPECT_EQ(copy->GetStudyUID(), "1.2.3");
        EXPECT_EQ(copy->SeriesNumber, 7);
        EXPECT_EQ(copy->GetImageName(), "1.2.3.4.5");
        EXPECT_EQ(copy->GetFacility(), CFacility("SiteA", "Second").GetKey());
        EXPECT_EQ(copy->TransferSetting, 3);
        EXPECT_TRUE(copy->WidenedSearch);
        EXPECT_TRUE(copy->SearchFlag);
        EXPECT_TRUE(copy->LocalSearch);
        EXPECT_EQ(copy->Server.host, "127.0.0.1");
        EXPECT_EQ(copy->GetTargetPatientID(), "P2");
        EXPECT_EQ(copy->GetMediaKey(), "key");
        // The chain is named, not owned.
        EXPECT_EQ(copy->GetNext(), nextItem);
        // Records as values: the same lParam, the object still the original's.
        ASSERT_EQ(copy->GetRequesters().size(), 2u);
        EXPECT_EQ(copy->GetRequesters()[0].window, platform::WindowHandle{7});
        EXPECT_EQ(copy->GetRequesters()[0].wParam, 5u);
        EXPECT_EQ(copy->GetRequesters()[0].lParam, item.GetRequesters()[0].lParam);
        // A borrowed record still has the object's address in lParam but an empty Payload(), so
        // that address is good only while the original's object lives.
        EXPECT_TRUE(copy->GetRequesters()[0].IsBorrowed());
        EXPECT_FALSE(copy->GetRequesters()[0].Payload());
        EXPECT_EQ(copy->GetRequesters()[1].lParam, 42);
        EXPECT_FALSE(copy->GetRequesters()[1].IsBorrowed());
        // Left at their defaults.
        for (const std::string* text :
             {&copy->UserName, &copy->UploadFileName, &copy->PreferencesFileName, &copy->ProfilesFolder, &copy->Reason,
              &copy->Note, &copy->CallUrgency, &copy->RadiologistCall, &copy->ActionNeeded, &copy->IsUrgent,
              &copy->MediaFolder})
            EXPECT_EQ(*text, "");
        EXPECT_FALSE(copy->StudyUpdatePending);
    }
    // The copy went alone: the original's chain and object are untouched.
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(item.GetNext(), nextItem);
    EXPECT_TRUE(item.GetRequesters()[0].Payload());
}

TEST(DownloadItem, ChainCountsItsUnfinishedItemsAndDiesFromTheFarEnd)
{
    std::vector<std::string> log;
    std::unique_ptr<CDownloadItem> head = Chain(log, 3);
    EXPECT_EQ(head->CountUnfinished(), 3);
    // With the middle item marked, counting from the head finds item0 and item2, which makes 2.
    // Counting from the middle item finds just item2, because a count starts at the item it is
    // called on.
    head->GetNext()->DoneMark = 1;
    EXPECT_EQ(head->CountUnfinished(), 2);
    EXPECT_EQ(head->GetNext()->CountUnfinished(), 1);
    CDownloadItem::DeleteChain(std::move(head));
    EXPECT_EQ(log, (std::vector<std::string>{"item2", "item1", "item0"}));
}

TEST(DownloadItem, LongChainIsFreedWithoutRecursion)
{
    std::unique_ptr<CDownloadItem> head;
    // An item owns its successor, so plain nested destructors would go one call deeper per item,
    // and 100000 of them could exhaust the stack.
    for (int i = 0; i < 100000; ++i) {
        auto item = std::make_unique<CDownloadItem>(REQUEST_IMAGE_REGULAR);
        item->SetNext(std::move(head));
        head = std::move(item);
    }
    EXPECT_EQ(head->CountUnfinished(), 100000);
    // reset() and not DeleteChain: the destructor itself has to take the chain apart without
    // nesting, however the head is dropped.
    head.reset();
}

// Two conditions decide whether a record is released: the item's command, REQUEST_IMAGE_REGULAR
// here, and a payload that is a cache record. The head and the last item meet both, the thumbnail
// fails the first and the batch fails the second, so the first call frees 2.
TEST(DownloadItem, ReleaseGlobbItemsFreesTheCacheRecordsOfImageRequestsOnce)
{
    int deaths = 0;
    std::vector<std::string> log;
    auto head = std::make_unique<CDownloadItem>(REQUEST_IMAGE_REGULAR);
    head->Requesters.front().SetPayload(CountedRecord(deaths));
    // A thumbnail's record and an image's other payload are not cache records of image requests.
    auto thumbnail = std::make_unique<CDownloadItem>(REQUEST_IMAGE_THUMBNAIL);
    thumbnail->Requesters.front().SetPayload(CountedRecord(deaths));
    auto other = std::make_unique<CDownloadItem>(REQUEST_IMAGE_REGULAR);
    other->Requesters.front().SetPayload(std::make_unique<Tracked>(log, "batch"));
    auto last = std::make_unique<CDownloadItem>(REQUEST_IMAGE_REGULAR);
    last->Requesters.front().SetPayload(CountedRecord(deaths));
    // Linked from the tail, because moving an item into its predecessor leaves the local pointer
    // null; setting its successor afterwards would go through that null pointer.
    other->SetNext(std::move(last));
    thumbnail->SetNext(std::move(other));
    head->SetNext(std::move(thumbnail));

    head->ReleaseGlobbItems();
    EXPECT_EQ(deaths, 2);
    // The address is cleared along with the object, so the second call finds nothing to free and
    // the count stays at 2.
    EXPECT_EQ(head->GetRequesters().front().lParam, 0);
    EXPECT_TRUE(log.empty());
    head->ReleaseGlobbItems();
    EXPECT_EQ(deaths, 2);
    head.reset();
    // The rest goes with the chain, each once.
    EXPECT_EQ(deaths, 3);
    EXPECT_EQ(log, (std::vector<std::string>{"batch"}));
}

TEST(DownloadItem, ChainedRequestersBringTheirObjects)
{
    std::vector<std::string> log;
    CDownloadItem queued(REQUEST_IMAGE_THUMBNAIL);
    {
        // The inner block ends the duplicate's life right after its records were handed over; the
        // empty log afterwards proves that the object went along with its record.
        CDownloadItem duplicate(REQUEST_IMAGE_THUMBNAIL);
        duplicate.Requesters.front() = DownloadNotifyRecord(platform::WindowHandle{3}, 0xC010, 1);
        duplicate.Requesters.front().SetPayload(std::make_unique<Tracked>(log, "second"));
        queued.ChainRequesters(std::move(duplicate.GetRequesters()));
    }
    EXPECT_TRUE(log.empty());
    // The records are appended: the queued item's own empty one keeps index 0 and the new one gets
    // index 1.
    ASSERT_EQ(queued.GetRequesters().size(), 2u);
    EXPECT_EQ(queued.GetRequesters()[1].window, platform::WindowHandle{3});
    EXPECT_TRUE(queued.GetRequesters()[1].Payload());
}

TEST(DownloadItem, StudyIdentityFillsOnlyWhatIsMissing)
{
    CDownloadItem item;
    item.SetStudyID(CObjID("archive", CFacility("SiteA", ""), "1.2.3"));
    EXPECT_EQ(item.StudyUID, "1.2.3");
    EXPECT_EQ(item.ServerNickname, "archive");
    EXPECT_EQ(item.GetFacility(), "SiteA");
    // The study UID is replaced on the second call too, but a server nickname or facility already
    // present is kept, so the item now joins 4.5.6 with archive and SiteA.
    item.SetStudyID(CObjID("other", CFacility("SiteB", ""), "4.5.6"));
    EXPECT_EQ(item.StudyUID, "4.5.6");
    EXPECT_EQ(item.ServerNickname, "archive");
    EXPECT_EQ(item.GetFacility(), "SiteA");
    item.PatientID = "P1";
    // Both identities use the item's own server and facility, with the study UID in one and the
    // patient ID in the other, so they follow the mixed values above.
    EXPECT_EQ(item.GetStudyObjID().GetKey(), CObjID("archive", CFacility("SiteA", ""), "4.5.6").GetKey());
    EXPECT_EQ(item.GetPatientObjID().GetKey(), CObjID("archive", CFacility("SiteA", ""), "P1").GetKey());
}

TEST(DownloadItem, QueryParametersArriveInTheirFields)
{
    // The text values all differ, so one copied into the wrong field shows up as a mismatch. A
    // parameter added here needs its own distinct value.
    GlobaQueryParameters query;
    query.PatientNameLike = "DOE*";
    query.PatientIDLike = "12*";
    query.StudyInstanceUID = "1.2.3";
    query.StudyAccessionNumberLike = "A*";
    query.PatientName = "DOE^JOHN";
    query.PatientID = "123";
    query.StudyAccessionNumber = "A1";
    query.PatientDOB = "19700101";
    query.PatientAge = "55";
    query.PatientSex = "M";
    query.StudyStatus = "READ";
    query.StudyModality = "CT";
    query.StudyBodyPart = "HEAD";
    query.StudyDate = "20240101";
    query.StudyTime = "1200";
    query.StudyLastDays = "3";
    query.StudyLastHours = "4";
    query.StudyDescription = "desc";
    query.StudyArrivalDate = "20240102";
    query.MaximumResults = "50";
    query.SocialSecurityNumber = "ssn";
    query.SocialSecurityNumberLike = "ss*";
    query.OtherID = "other";
    query.PatientICN = "icn";
    query.PatientICNorDFN = "dfn";
    query.Priority = "STAT";
    query.WorkflowStatus = 2;
    query.SearchByDate = 2;
    query.SiteKey = "site";
    query.FacilityName = "Facility";
    query.LocationKey = "lk";
    query.LocationName = "ln";
    query.UserKey = "uk";
    query.UserTypeForMyPatients = 6;
    // Set to false because a new item has true here; with true the check would pass even if the
    // flag were not copied.
    query.IncludeUnfilledOrders = false;
    query.Query = "My search";
    query.SearchForGroup = "group";
    query.StudiesOriginTitle = "origin";
    query.StudiesOriginKey = "ok";

    CDownloadItem item(REQUEST_GLOBA);
    item.SetQueryParameters(query);
    // The pairs hold copies of the strings, so the array has to be built after SetQueryParameters.
    // Some names change on the way: StudyInstanceUID becomes StudyUID, Priority becomes
    // StudyPriority, Query becomes QueryName, and the facility name comes back through
    // GetFacility.
    const std::pair<std::string, std::string> texts[] = {
        {item.PatientNameLike, "DOE*"},
        {item.PatientIDLike, "12*"},
        {item.StudyUID, "1.2.3"},
        {item.StudyAccessionNumberLike, "A*"},
        {item.PatientName, "DOE^JOHN"},
        {item.PatientID, "123"},
        {item.StudyAccessionNumber, "A1"},
        {item.PatientDOB, "19700101"},
        {item.PatientAge, "55"},
        {item.PatientSex, "M"},
        {item.StudyStatus, "READ"},
        {item.StudyModality, "CT"},
        {item.StudyBodyPart, "HEAD"},
        {item.StudyDate, "20240101"},
        {item.StudyTime, "1200"},
        {item.StudyLastDays, "3"},
        {item.StudyLastHours, "4"},
        {item.StudyDescription, "desc"},
        {item.StudyArrivalDate, "20240102"},
        {item.MaximumResults, "50"},
        {item.SocialSecurityNumber, "ssn"},
        {item.SocialSecurityNumberLike, "ss*"},
        {item.OtherID, "other"},
        {item.PatientICN, "icn"},
        {item.PatientICNorDFN, "dfn"},
        {item.StudyPriority, "STAT"},
        {item.SiteKey, "site"},
        {item.GetFacility(), "Facility"},
        {item.LocationKey, "lk"},
        {item.LocationName, "ln"},
        {item.UserKey, "uk"},
        {item.QueryName, "My search"},
        {item.SearchForGroup, "group"},
        {item.StudiesOriginTitle, "origin"},
        {item.StudiesOriginKey, "ok"},
    };
    for (const auto& [actual, expected] : texts)
        EXPECT_EQ(actual, expected);
    EXPECT_EQ(item.WorkflowStatus, 2);
    EXPECT_EQ(item.GetSearchByDate(), 2);
    EXPECT_EQ(item.UserTypeForMyPatients, 6);
    EXPECT_FALSE(item.IncludeUnfilledOrders);
}

TEST(DownloadItem, DescriptionNamesTheRequestButNoSecret)
{
    CDownloadItem item(DICOMDIR_COPY_SERIES);
    item.ServerNickname = "archive";
    item.PatientID = "P1";
    item.Server.host = "127.0.0.1";
    item.Server.userName = "doctor";
    // An unusual value, like the media key below, so that the search of the description can't hit
    // it by chance inside another field.
    item.Server.password = "s3cr3t-password";
    item.MediaKey = "m3dia-key";
    const std::string text = item.Describe();
    EXPECT_NE(text.find("DICOMDIR_COPY_SERIES"), std::string::npos);
    EXPECT_NE(text.find("P1"), std::string::npos);
    EXPECT_NE(text.find("doctor"), std::string::npos);
    EXPECT_EQ(text.find("s3cr3t-password"), std::string::npos);
    EXPECT_EQ(text.find("m3dia-key"), std::string::npos);
}

TEST(DownloadItem, UpdateMessagesStayWithTheItemUntilTaken)
{
    std::vector<std::string> log;
    {
        CDownloadItem item(DM_COMMAND_GET_UPDATE_MESSAGE);
        EXPECT_FALSE(item.HasUpdateMessages());
        item.SetUpdateMessages(std::make_unique<Tracked>(log, "list"));
        EXPECT_TRUE(item.HasUpdateMessages());
        // Asking for the wrong type gives null and leaves the list in place, since the next call
        // still gets it.
        EXPECT_EQ(item.TakeUpdateMessages<std::string>(), nullptr);
        std::unique_ptr<Tracked> list = item.TakeUpdateMessages<Tracked>();
        ASSERT_NE(list, nullptr);
        EXPECT_FALSE(item.HasUpdateMessages());
        // Handed back so that the item's destructor has something to free at the end of the block;
        // the single log entry shows that taking the list had left no second owner.
        item.SetUpdateMessages(std::move(list));
    }
    EXPECT_EQ(log, (std::vector<std::string>{"list"}));
}

// ---- completion records posted to real windows ---------------------------------------------

struct Received {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    std::string payload;
};

TEST(DownloadItemNotify, EveryCompleteRecordIsPostedInOrderWithItsObject)
{
    const UINT first = platform::RegisterMessage("RWM_TEST_NOTIFY_FIRST");
    const UINT second = platform::RegisterMessage("RWM_TEST_NOTIFY_SECOND");
    platform::MessageWindow a;
    platform::MessageWindow b;
    std::vector<Received> received;
    std::vector<std::string> freed;
    auto plain = [&](UINT id) {
        // received is captured by reference but id by value: id is a parameter of the outer lambda
        // and is gone by the time the handler runs.
        return [&received, id](WPARAM w, LPARAM l) {
            received.push_back({id, w, l, {}});
            return LPARAM{0};
        };
    };
    a.OnMessage(first, plain(first));
    b.OnMessage(second, plain(second));
    // The receiver of the object takes it back at once.
    a.OnMessage(second, [&](WPARAM w, LPARAM l) {
        // The cast is valid because SetPayload put the address of a Tracked in lParam, and the one
        // record sent to window a under this message carries such an object. A plain number
        // arriving here would be treated as an address and freed.
        std::unique_ptr<Tracked> object(reinterpret_cast<Tracked*>(l));
        received.push_back({second, w, l, object->name});
        return LPARAM{0};
    });

    {
        CDownloadItem fresh;
        fresh.NotifyRequesters();
        EXPECT_EQ(platform::ProcessPostedMessages(), 0u);
    }

    auto item = std::make_unique<CDownloadItem>(REQUEST_GLOBB);
    item->Requesters.front() = DownloadNotifyRecord(a.Handle(), first, 1, 11);
    item->Requesters.emplace_back(platform::WindowHandle::Null, second, 2, 12);  // no window
    item->Requesters.emplace_back(b.Handle(), 0, 3, 13);                         // no message
    item->Requesters.emplace_back(b.Handle(), second, 4, 14);
    DownloadNotifyRecord withObject(a.Handle(), second, 5);
    withObject.SetPayload(std::make_unique<Tracked>(freed, "batch"));
    const LPARAM objectParam = withObject.lParam;
    item->Requesters.push_back(std::move(withObject));

    // A clone names the same object but may not hand it on.
    std::unique_ptr<CDownloadItem> copy = item->Clone();
    // The original posts its records 1, 4 and 5. The clone posts just 1 and 4, because its fifth
    // record is borrowed, which makes the five messages counted below.
    item->NotifyRequesters();
    copy->NotifyRequesters();
    // Both items go before a message is handled. That the object survives shows that it now
    // belongs to the queued message and no longer to the record.
    item.reset();
    copy.reset();
    EXPECT_TRUE(freed.empty());

    EXPECT_EQ(platform::ProcessPostedMessages(), 5u);
    ASSERT_EQ(received.size(), 5u);
    EXPECT_EQ(received[0].message, first);
    EXPECT_EQ(received[0].wParam, 1u);
    EXPECT_EQ(received[0].lParam, 11);
    EXPECT_EQ(received[1].wParam, 4u);
    EXPECT_EQ(received[1].lParam, 14);
    EXPECT_EQ(received[2].wParam, 5u);
    EXPECT_EQ(received[2].lParam, objectParam);
    EXPECT_EQ(received[2].payload, "batch");
    // The clone's own plain records arrive as well, after the original's.
    EXPECT_EQ(received[3].wParam, 1u);
    EXPECT_EQ(received[4].wParam, 4u);
    EXPECT_EQ(freed, (std::vector<std::string>{"batch"}));
}

TEST(DownloadItemNotify, AnObjectForADeadWindowStaysWithTheItem)
{
    const UINT id = platform::RegisterMessage("RWM_TEST_NOTIFY_DEAD");
    std::vector<std::string> freed;
    auto item = std::make_unique<CDownloadItem>(REQUEST_REPORT);
    {
        platform::MessageWindow gone;
        // The record keeps the handle after the block has destroyed the window, so the later post
        // names a window that no longer exists.
        item->Requesters.front() = DownloadNotifyRecord(gone.Handle(), id, 1);
    }
    item->Requesters.front().SetPayload(std::make_unique<Tracked>(freed, "report"));
    // The post can't succeed, so ownership has to stay in the record. If the object were given up
    // before the outcome is known, nobody would be left to free it.
    item->NotifyRequesters();
    EXPECT_TRUE(freed.empty());
    item.reset();
    EXPECT_EQ(freed, (std::vector<std::string>{"report"}));
    EXPECT_EQ(platform::ProcessPostedMessages(), 0u);
}

// Posted while its window lived, the object belongs to the message: the window going before
// the message is handled frees it with the message (it leaked as a bare lParam).
TEST(DownloadItemNotify, AnObjectWhoseWindowGoesBeforeDeliveryIsFreedWithTheMessage)
{
    const UINT id = platform::RegisterMessage("RWM_TEST_NOTIFY_GONE_LATER");
    std::vector<std::string> freed;
    auto window = std::make_unique<platform::MessageWindow>();
    window->OnMessage(id, [](platform::WPARAM, platform::LPARAM) -> platform::LRESULT {
        ADD_FAILURE() << "delivered to a destroyed window";
        return 0;
    });
    auto item = std::make_unique<CDownloadItem>(REQUEST_REPORT);
    item->Requesters.front() = DownloadNotifyRecord(window->Handle(), id, 1);
    item->Requesters.front().SetPayload(std::make_unique<Tracked>(freed, "report"));
    item->NotifyRequesters();
    item.reset();
    EXPECT_TRUE(freed.empty());
    window.reset();
    // Nothing is delivered, yet the object is gone after this call; the test leaves open whether
    // closing the window or running the queue drops the message.
    EXPECT_EQ(platform::ProcessPostedMessages(), 0u);
    EXPECT_EQ(freed, (std::vector<std::string>{"report"}));
}

}  // namespace

// The cache writer thread on a real cache database: batches, completion of a study and the
// notices to its owner window (a message window on the GUI thread), the study-state
// messages, clears and the bounded stop.

#include "cache/BackgroundCopyThread.h"
#include "cache/CacheProcessThread.h"
#include "foundation/UtilitiesFiles.h"
#include "cache/DownloadItem.h"
#include "imageframe/Workspaces.h"
#include "cache/DownloadTables.h"
#include "net/NetManager.h"
#include "platform/Window.h"
#include "tests/cache/ImageRecordTestSupport.h"
#include "tests/common/MessageWait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using platform::LPARAM;
using platform::WPARAM;
using vqtest::AddCachedStudy;
using vqtest::CopyImage;
using vqtest::GlobbRow;
using vqtest::MakeItem;
using vqtest::WaitFor;

// Both studies share one server and facility and are posted with the patient ID "PID", so a clear
// by kPatient's key covers them together while a clear by study key tells them apart.
const CFacility kSite("Site", "");
const CObjID kStudyA("srv", kSite, "1.2.3.1");
const CObjID kStudyB("srv", kSite, "1.2.3.2");
const CObjID kPatient("srv", kSite, "PID");

// The owner window of the records: answers the monitor question, keeps what it is told.
class OwnerWindow : public platform::MessageWindow {
public:
    // One message as it arrived: wParam is kept as the state, and the payload item is owned here,
    // so a test can still look at it after the writer has moved on.
    struct Notice {
        platform::UINT message;
        int state;
        std::unique_ptr<CGlobbItem> item;
    };
    // The handlers run when the GUI thread dispatches messages, and they fill the same list the
    // tests read there, so the list needs no lock. Each handler captures its id by value because
    // it outlives the loop variable.
    OwnerWindow()
    {
        OnMessage(RWM_GET_MONITORID(), [this](WPARAM, LPARAM) { return static_cast<platform::LRESULT>(monitor); });
        for (const platform::UINT id :
             {RWM_STUDY_LIST_DOWNLOADED_ALL_CALLBACK_MSG(), RWM_REFRESH_PATIENT_STUDY_STATUS_MSG()})
            OnMessage(id, [this, id](WPARAM w, LPARAM l) {
                notices.push_back(Notice{id, static_cast<int>(w), platform::TakePayload<CGlobbItem>(l)});
                return platform::LRESULT(0);
            });
    }
    // The handlers write to members of this class, which are gone by the time the base destructor
    // runs. The handle therefore has to be destroyed here, while the list still exists.
    ~OwnerWindow() override { DestroyHandle(); }
    // Counts only notices already dispatched. One still waiting in the message queue is not seen,
    // which is why the tests poll this through WaitFor instead of reading it once.
    int Count(platform::UINT id) const
    {
        int n = 0;
        for (const Notice& notice : notices)
            n += notice.message == id ? 1 : 0;
        return n;
    }
    int monitor = 0;
    std::vector<Notice> notices;
};

class CacheProcessThreadTest : public vqtest::CacheDatabaseTest {
protected:
    // The tables and the shared study states must exist before a test starts the writer, which
    // uses both.
    void SetUp() override
    {
        CacheDatabaseTest::SetUp();
        CreateAllTables();
        InitStudyDownloadedStates();
        // The event outlives a single test. A signal left over from an earlier one would let
        // Store() return before the writer had handled its message.
        GetCacheStoreEvent().Reset();
        header_ = vqtest::LoadTestImage("MR_small.dcm");
        ASSERT_TRUE(header_);
    }
    // The writer goes first because it uses the shared states and the database released after it.
    // A test may have stopped it already, so StopThread() also runs with nothing left to stop.
    // Clearing the setup hook keeps this test's settings from reaching a thread created by the
    // next one.
    void TearDown() override
    {
        StopThread();
        FreeStudyDownloadedStates();
        NetManager::SetCacheProcessThreadSetup(nullptr);
        CacheDatabaseTest::TearDown();
    }
    // The hook is set before CreateInstance because the thread is created in there. The default
    // period is one hour, so in most tests the timer plays no part and rows are written only by a
    // store, a completed study or the exit.
    void StartThread(std::uint32_t timerPeriodMs = 3600000, CWorkspaces* workspaces = nullptr)
    {
        NetManager::SetCacheProcessThreadSetup([=](CCacheProcessThread& thread) {
            thread.SetTimerPeriod(timerPeriodMs);
            thread.SetWorkspaces(workspaces);
        });
        ASSERT_TRUE(NetManager::CreateInstance("", dir_.str(), dbPath_, "", 1));
        ASSERT_NE(Thread(), nullptr);
    }
    // The writer is ended before the manager instance it belongs to. An ordinary stop still writes
    // what is queued, so the tests may read the final rows right after this returns.
    void StopThread()
    {
        NetManager::FreeInstanceCacheProcessThread();
        NetManager::FreeInstance();
    }
    // Asks the manager each time instead of keeping a pointer, since the result becomes null once
    // the thread has been given up.
    static CCacheProcessThread* Thread() { return NetManager::GetCacheProcessThread(); }

    // Lists the study's images in CACHE_GLOBB, not cached yet.
    void ListImages(const CObjID& study, int count, const std::string& prefix)
    {
        std::vector<GlobbRow> rows;
        // The final -1 is the "not cached yet" value that CachedRows(-1) counts. A count of 3 with
        // prefix "a" lists a.0 to a.2 with the files a_0.dcm to a_2.dcm.
        for (int i = 0; i < count; ++i)
            rows.push_back(GlobbRow{"s1", Sop(prefix, i), File(prefix, i), 1, -1});
        AddGlobbRows("CACHE_GLOBB", 0, study, rows);
    }
    // Listing and posting both build their names here and in File(), so a posted image meets its
    // listed row: index 7 of "a" gives "a.7" and "a_7.dcm".
    static std::string Sop(const std::string& prefix, int i) { return prefix + "." + std::to_string(i); }
    static std::string File(const std::string& prefix, int i) { return prefix + "_" + std::to_string(i) + ".dcm"; }

    // Each record gets its own copy of the test image under the given SOP UID, so one loaded file
    // stands for any number of images. The result says whether the message was accepted, not
    // whether the row was written. Without an owner window, no window is named for a notice.
    bool PostImage(const CObjID& study, const std::string& sop, const std::string& file,
                   platform::WindowHandle owner = platform::WindowHandle::Null, const std::string& retrieve = "")
    {
        auto record = std::make_unique<CCacheImageRecord>();
        record->image = CopyImage(*header_, sop);
        record->item = MakeItem(study, "PID", sop, file);
        record->item->m_hOwnerWindow = owner;
        record->item->m_strRetrieveMethod = retrieve;
        return NetManager::PostCacheThreadMessage(RWM_SEND_IMAGE_TO_CACHE_PROCESS_THREAD_MSG(), 1, record);
    }
    // Posts a copy of the study's ID and blocks until the writer signals the event. The request
    // queues behind the images posted earlier, so those are handled first and the database can be
    // read on return. An empty ID writes the queued rows of all studies.
    void Store(const CObjID& study)
    {
        auto id = std::make_unique<CObjID>(study);
        ASSERT_TRUE(NetManager::PostCacheThreadMessage(RWM_CACHE_PROCESS_THREAD_STORE_MSG(), 0, id));
        ASSERT_TRUE(GetCacheStoreEvent().Wait(10s));
    }
    // The default condition "1" is true for every row, so a call without an argument counts the
    // whole table.
    std::int64_t ImageRows(const std::string& where = "1")
    {
        return QueryInt("SELECT count(*) FROM IMAGE_INFO WHERE " + where);
    }
    // The values the tests meet are -1 for a listed row not yet written, 2 for one written with
    // its image, 3 for the item posted without an image and 4 for "C_MOVE".
    std::int64_t CachedRows(int value)
    {
        return QueryInt("SELECT count(*) FROM CACHE_GLOBB WHERE IsItemCached = " + std::to_string(value));
    }

    // Serves only as the template for CopyImage; the records posted to the writer never hold this
    // object itself.
    std::unique_ptr<AImage> header_;
};

// The timer writes only when more than 200 images are queued. The test stops exactly at the limit,
// shows that nothing happens, then adds one image.
TEST_F(CacheProcessThreadTest, TheTimerWritesAllQueuedRowsAt201ImagesAndNotAt200)
{
    VQ_REQUIRE_TESTDATA();
    ListImages(kStudyA, 201, "a");
    StartThread(20);
    // Image 7 alone carries a retrieve method, so the 201 rows end as 200 with the value 2 and one
    // with 4.
    for (int i = 0; i < 200; ++i)
        ASSERT_TRUE(
            PostImage(kStudyA, Sop("a", i), File("a", i), platform::WindowHandle::Null, i == 7 ? "C_MOVE" : ""));
    // All 200 must have reached the queue before the pause begins; otherwise an empty table could
    // merely mean that the images were still on their way.
    ASSERT_TRUE(WaitFor([] { return Thread()->QueuedImageCount() == 200; }));
    std::this_thread::sleep_for(200ms);  // ten timer periods
    EXPECT_EQ(ImageRows(), 0);
    EXPECT_EQ(CachedRows(-1), 201);

    ASSERT_TRUE(PostImage(kStudyA, Sop("a", 200), File("a", 200)));
    // Images and series-list items wait in separate queues, and both have to be empty before the
    // two tables are compared.
    ASSERT_TRUE(WaitFor([&] { return Thread()->QueuedImageCount() == 0 && Thread()->QueuedItemCount() == 0; }));
    EXPECT_EQ(ImageRows(), 201);
    // One transaction: images and series-list items together; "C_MOVE" records 4.
    EXPECT_EQ(CachedRows(2), 200);
    EXPECT_EQ(Sqlite3("SELECT IsItemCached FROM CACHE_GLOBB WHERE ImageFilename = 'a_7.dcm';"), "4\n");
}

TEST_F(CacheProcessThreadTest, AStoreWritesOneStudyAndTheExitWritesTheRest)
{
    VQ_REQUIRE_TESTDATA();
    ListImages(kStudyA, 3, "a");
    ListImages(kStudyB, 2, "b");
    StartThread();
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(PostImage(kStudyA, Sop("a", i), File("a", i)));
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(PostImage(kStudyB, Sop("b", i), File("b", i)));
    // This item comes without an image, by its own message. Its row ends with 3, so it can be told
    // from the image rows, which end with 2.
    auto ps = MakeItem(kStudyB, "PID", "b.ps", "b_ps.dcm", 3);
    ASSERT_TRUE(NetManager::PostCacheThreadMessage(RWM_SEND_GLOBB_ITEM_TO_CACHE_PROCESS_THREAD_MSG(), 0, ps));
    // The row may be listed after the item was posted: the item belongs to study B, so storing
    // study A leaves it queued until the exit.
    AddGlobbRows("CACHE_GLOBB", 0, kStudyB, {GlobbRow{"s2", "b.ps", "b_ps.dcm", 2, -1}});

    Store(kStudyA);
    // Three rows for study A and three in total: nothing of study B was written along with it.
    EXPECT_EQ(ImageRows("StudyUID = '1.2.3.1'"), 3);
    EXPECT_EQ(ImageRows(), 3);
    EXPECT_EQ(CachedRows(2), 3);
    EXPECT_EQ(Thread()->QueuedImageCount(), 2u);

    // Once stopping, new records are dropped; the queued ones are still written at the end.
    Thread()->SetStopping();
    // The post itself still succeeds; it is the writer that drops the record. The five rows
    // counted after the stop, 3 of A and 2 of B, show that it never got to the table.
    ASSERT_TRUE(PostImage(kStudyA, "late", "late.dcm"));
    StopThread();
    EXPECT_EQ(ImageRows(), 5);
    EXPECT_EQ(CachedRows(2), 5);
    EXPECT_EQ(CachedRows(3), 1);
}

// The copy lands in the folder of the same patient under the server name "Off-line". A file
// already registered for that server must not be copied.
TEST_F(CacheProcessThreadTest, ARegisteredFileGoesToTheBackgroundCopierUnlessItIsOffline)
{
    const std::string root = (dir_ / "images").string();
    const std::string source = CUtilities::GetCacheFolder(root, kPatient);
    const std::string target = CUtilities::GetCacheFolder(root, CObjID("Off-line", CFacility(), "PID"));
    std::filesystem::create_directories(source);
    vqtest::WriteFile(source + "/x.dcm", "X");
    vqtest::WriteFile(source + "/y.dcm", "Y");
    CBackgroundCopyThread& copier = GetBackgroundCopyThread();
    copier.SetImageFilesPath(root);
    copier.Start();
    StartThread();
    // The offline file is posted before the other one. Once x.dcm has turned up at the target, the
    // writer has already dealt with y.dcm, so its absence is a result and not a matter of timing.
    auto offline = MakeItem(CObjID("Off-line", CFacility(), "1.2"), "PID", "y", "y.dcm");
    offline->m_strLocalFileName = source + "/y.dcm";
    ASSERT_TRUE(NetManager::PostCacheThreadMessage(RWM_REGISTER_DCM_FILE(), 0, offline));
    auto item = MakeItem(kStudyA, "PID", "x", "x.dcm");
    item->m_strLocalFileName = source + "/x.dcm";
    ASSERT_TRUE(NetManager::PostCacheThreadMessage(RWM_REGISTER_DCM_FILE(), 0, item));
    EXPECT_TRUE(WaitFor([&] { return std::filesystem::exists(target + "/x.dcm"); }));
    // The copier is ended before the check for y.dcm, so no copy can still be under way when the
    // folder is examined.
    EXPECT_TRUE(copier.Stop());
    EXPECT_FALSE(std::filesystem::exists(target + "/y.dcm"));
}

TEST_F(CacheProcessThreadTest, ARefusedRowStaysQueuedAndAFailedBatchIsRolledBackWithoutLosingARow)
{
    VQ_REQUIRE_TESTDATA();
    ListImages(kStudyA, 6, "a");
    StartThread();
    // The writer refuses one row; the others of the batch are written.
    Exec("CREATE TRIGGER refuse BEFORE INSERT ON IMAGE_INFO WHEN NEW.ImageSopUID = 'a.1' "
         "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    // RAISE(ABORT) undoes just the failing INSERT and leaves the transaction open, so a.0 and a.2
    // can still be committed while a.1 stays queued.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(PostImage(kStudyA, Sop("a", i), File("a", i)));
    Store(kStudyA);
    EXPECT_EQ(Sqlite3("SELECT ImageSopUID FROM IMAGE_INFO ORDER BY 1;"), "a.0\na.2\n");
    EXPECT_EQ(Thread()->QueuedImageCount(), 1u);
    Exec("DROP TRIGGER refuse");

    // A database error in the middle of a batch ends its transaction: nothing of it stays.
    Exec("CREATE TRIGGER fail BEFORE UPDATE ON CACHE_GLOBB WHEN NEW.ImageFilename = 'a_4.dcm' "
         "BEGIN SELECT RAISE(ROLLBACK, 'disk on fire'); END");
    // RAISE(ROLLBACK) ends the whole transaction. The trigger sits on the series-list update of
    // a_4.dcm, so image rows inserted earlier in the same batch have to vanish too.
    for (int i = 3; i < 6; ++i)
        ASSERT_TRUE(PostImage(kStudyA, Sop("a", i), File("a", i)));
    Store(kStudyA);
    EXPECT_EQ(Sqlite3("SELECT ImageSopUID FROM IMAGE_INFO ORDER BY 1;"), "a.0\na.2\n");
    // The refused image's record was written with the first batch.
    EXPECT_EQ(CachedRows(2), 3);
    // The four are a.1, left from the first batch, and a.3 to a.5 from the failed one.
    EXPECT_EQ(Thread()->QueuedImageCount(), 4u);
    EXPECT_EQ(Sqlite3("PRAGMA integrity_check;"), "ok\n");

    Exec("DROP TRIGGER fail");
    Store(kStudyA);
    // With both triggers gone, the four queued images join the two written before, without being
    // posted again.
    EXPECT_EQ(ImageRows(), 6);
    EXPECT_EQ(CachedRows(2), 6);
    EXPECT_EQ(Thread()->QueuedImageCount(), 0u);
}

// Adds what a study's completion touches: its entries in CACHE_GLOBA and TEMP_GLOBA, three listed
// images and a window to be told.
class StudyCompletionTest : public CacheProcessThreadTest {
protected:
    void SetUp() override
    {
        CacheProcessThreadTest::SetUp();
        AddCachedStudy(kStudyA, "PID", 0);
        AddTempGloba(0, kStudyA, "PID", "");
        // Set to 1 so that a later 0 can only come from the writer.
        Exec("UPDATE TEMP_GLOBA SET BatchPending = 1");
        ListImages(kStudyA, 3, "a");
        owner_ = std::make_unique<OwnerWindow>();
    }
    // The writer posts to the owner window, so it is stopped before the window is destroyed. The
    // base class then repeats the stop with no thread left.
    void TearDown() override
    {
        StopThread();
        owner_.reset();
        CacheProcessThreadTest::TearDown();
    }
    // The shared state a download thread leaves once every image of the study has arrived.
    static void AllArrived() { SetStudyDownloadedState(kStudyA.GetKey(), "srv", kPatient.GetKey(), 3, 3, 0, 0); }
    std::unique_ptr<CGlobbItem> StudyItem(bool withFrame = false)
    {
        // The writer never looks into the frame: the pointer only says that a frame asked.
        auto item = std::make_unique<CGlobbItem>(owner_->Handle(),
                                                 withFrame ? reinterpret_cast<CBaseFrame*>(&frameMark_) : nullptr,
                                                 kStudyA, kPatient, false);
        return item;
    }
    std::unique_ptr<OwnerWindow> owner_;
    // Only its address matters, as a frame pointer that is not null; the value is never read.
    int frameMark_ = 0;
};

TEST_F(StudyCompletionTest, AStudyWhoseImagesAllArrivedIsWrittenMarkedCachedAndItsOwnerToldOnce)
{
    VQ_REQUIRE_TESTDATA();
    StartThread();
    // Two images are with the writer before the study counts as all arrived, the last one after:
    // only the last image's arrival can end the study, with all three queued.
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(PostImage(kStudyA, Sop("a", i), File("a", i), owner_->Handle()));
    ASSERT_TRUE(WaitFor([&] { return Thread()->QueuedImageCount() == 2; }));
    AllArrived();
    ASSERT_TRUE(PostImage(kStudyA, Sop("a", 2), File("a", 2), owner_->Handle()));
    const platform::UINT callback = RWM_STUDY_LIST_DOWNLOADED_ALL_CALLBACK_MSG();
    // The tables are read as soon as this notice is seen, so the writer must have committed the
    // study before it posts.
    ASSERT_TRUE(WaitFor([&] { return owner_->Count(callback) >= 1; }));
    EXPECT_EQ(ImageRows(), 3);
    EXPECT_EQ(CachedRows(2), 3);
    // The second column is the result of a comparison: 1 means that the caching date was set
    // within the last minute.
    EXPECT_EQ(Sqlite3("SELECT StudyLocalStatus, StudyCachingDate >= datetime('now', '-1 minute') FROM CACHE_GLOBA;"),
              "1|1\n");
    EXPECT_EQ(Sqlite3("SELECT BatchPending FROM TEMP_GLOBA;"), "0\n");
    // All three images named the owner window, yet it gets one notice for the study, not one per
    // image, and no status refresh besides.
    ASSERT_EQ(owner_->notices.size(), 1u);
    EXPECT_EQ(owner_->notices[0].state, 1);
    ASSERT_TRUE(owner_->notices[0].item);
    EXPECT_EQ(owner_->notices[0].item->GetStudyObjID(), kStudyA);
    StudyDownloadedState state;
    ASSERT_TRUE(FindStudyDownloadedState(kStudyA.GetKey(), state));
    EXPECT_EQ(state.state, 1);
    EXPECT_EQ(state.cachedImages, 3);

    // A second own completion is dropped; the prefetch's (wParam 1) is handled again.
    auto again = StudyItem();
    // Posted ahead of the prefetch's message, so it is handled first. If it were not dropped, the
    // count would reach 3 instead of 2.
    ASSERT_TRUE(NetManager::PostCacheThreadMessage(RWM_STUDY_LIST_DOWNLOADED_ALL_MSG(), 0, again));
    auto prefetch = StudyItem();
    ASSERT_TRUE(NetManager::PostCacheThreadMessage(RWM_STUDY_LIST_DOWNLOADED_ALL_MSG(), 1, prefetch));
    ASSERT_TRUE(WaitFor([&] { return owner_->Count(callback) >= 2; }));
    // Waiting for a count of 2 cannot rule out a third notice, so the writer gets a little more
    // time and the message queue is emptied before the final count.
    std::this_thread::sleep_for(50ms);
    platform::ProcessPostedMessages();
    EXPECT_EQ(owner_->Count(callback), 2);
}

// The shared state is never set to all arrived here, so the images alone do not end the study; the
// request's message does.
TEST_F(StudyCompletionTest, ACachedRequestWritesItsStudyAndTellsItsFirstRequester)
{
    VQ_REQUIRE_TESTDATA();
    StartThread();
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(PostImage(kStudyA, Sop("a", i), File("a", i)));
    // The request travels as a bare address in wParam, not as an owned payload, so it has to stay
    // alive while the writer works with it.
    CDownloadItem request;
    request.ServerNickname = "srv";
    request.facility = kSite;
    request.StudyUID = kStudyA.GetUID();
    request.PatientID = "PID";
    // A request starts with its first completion record; it names the window to tell.
    ASSERT_FALSE(request.GetRequesters().empty());
    // The images were posted without an owner window, so the notice can only come by way of this
    // requester.
    request.GetRequesters().front().window = owner_->Handle();
    ASSERT_TRUE(NetManager::PostCacheThreadMessage(RWM_STUDY_CACHED_TO_PROCESS_THREAD_MSG(),
                                                   reinterpret_cast<WPARAM>(&request), 0));
    const platform::UINT callback = RWM_STUDY_LIST_DOWNLOADED_ALL_CALLBACK_MSG();
    ASSERT_TRUE(WaitFor([&] { return owner_->Count(callback) == 1; }));
    EXPECT_EQ(ImageRows(), 3);
    EXPECT_EQ(owner_->notices[0].state, 1);
    EXPECT_EQ(Sqlite3("SELECT StudyLocalStatus FROM CACHE_GLOBA;"), "1\n");
}

TEST_F(StudyCompletionTest, SeenStudiesAreMarkedReadAndStatusRefreshesUpdateTheSharedState)
{
    VQ_REQUIRE_TESTDATA();
    CWorkspaces workspaces;
    // The study has two series and only s1 is seen at first, which keeps it one short of being
    // read.
    workspaces.AddStudyCounter(kStudyA.GetUID(), {"s1", "s2"});
    workspaces.MarkSeriesSeen(kStudyA.GetUID(), "s1", 1);
    // Changes the listed rows from -1 to 0, which the shared state built from them counts as
    // cached: 3 of 3 below.
    Exec("UPDATE CACHE_GLOBB SET IsItemCached = 0");
    StartThread(3600000, &workspaces);
    const platform::UINT refresh = RWM_REFRESH_PATIENT_STUDY_STATUS_MSG();

    // Step D without post-back: a new shared state from the cache, nothing posted.
    auto item = StudyItem(true);
    ASSERT_TRUE(NetManager::PostCacheThreadMessage(RWM_CHANGE_STUDY_STATUS_MSG(), 0, item));
    StudyDownloadedState state;
    // No shared state exists for the study yet, so finding one is the sign that the message was
    // handled; without post-back there is no notice to wait for.
    ASSERT_TRUE(WaitFor([&] { return FindStudyDownloadedState(kStudyA.GetKey(), state); }));
    EXPECT_EQ(state.totalImages, 3);
    EXPECT_EQ(state.cachedImages, 3);
    EXPECT_EQ(state.state, 0);
    EXPECT_EQ(state.cacheText, "srv");
    // With post-back and the study completely cached (status 1): the refresh carries the state.
    Exec("UPDATE CACHE_GLOBA SET StudyLocalStatus = 1");
    item = StudyItem(true);
    ASSERT_TRUE(NetManager::PostCacheThreadMessage(RWM_CHANGE_STUDY_STATUS_MSG(), 1, item));
    ASSERT_TRUE(WaitFor([&] { return owner_->Count(refresh) == 1; }));
    EXPECT_EQ(owner_->notices.back().state, 1);

    // Not every series seen: the study stays at 1 and nobody is told.
    item = StudyItem(true);
    ASSERT_TRUE(NetManager::PostCacheThreadMessage(RWM_CHANGE_OPENED_STUDY_STATUS_MSG(), 0, item));
    // Silence cannot be waited for, so a refresh with post-back is sent behind the message that
    // should stay silent. Its notice arriving as the second, still with state 1, shows that the
    // earlier message changed nothing.
    item = StudyItem(true);
    ASSERT_TRUE(NetManager::PostCacheThreadMessage(RWM_CHANGE_STUDY_STATUS_MSG(), 1, item));
    ASSERT_TRUE(WaitFor([&] { return owner_->Count(refresh) == 2; }));
    EXPECT_EQ(owner_->notices.back().state, 1);
    EXPECT_EQ(Sqlite3("SELECT StudyLocalStatus FROM CACHE_GLOBA;"), "1\n");

    workspaces.MarkSeriesSeen(kStudyA.GetUID(), "s2", 1);
    item = StudyItem(true);
    ASSERT_TRUE(NetManager::PostCacheThreadMessage(RWM_CHANGE_OPENED_STUDY_STATUS_MSG(), 0, item));
    // Now that both series are seen, the opened-study message brings the refresh by itself, and
    // the notice, the table and the shared state all say 2.
    ASSERT_TRUE(WaitFor([&] { return owner_->Count(refresh) == 3; }));
    EXPECT_EQ(owner_->notices.back().state, 2);
    EXPECT_EQ(Sqlite3("SELECT StudyLocalStatus FROM CACHE_GLOBA;"), "2\n");
    ASSERT_TRUE(FindStudyDownloadedState(kStudyA.GetKey(), state));
    EXPECT_EQ(state.state, 2);
}

TEST_F(CacheProcessThreadTest, ClearsDropQueuedRowsOfAStudyAPatientOrEverything)
{
    VQ_REQUIRE_TESTDATA();
    // Shares server and facility with the other two studies but is posted for the patient "OTHER",
    // so it has to survive a clear by kPatient.
    const CObjID otherPatientStudy("srv", kSite, "1.2.3.3");
    ListImages(kStudyA, 2, "a");
    ListImages(kStudyB, 2, "b");
    ListImages(otherPatientStudy, 1, "c");
    StartThread();
    const auto postAll = [&] {
        for (int i = 0; i < 2; ++i) {
            ASSERT_TRUE(PostImage(kStudyA, Sop("a", i), File("a", i)));
            ASSERT_TRUE(PostImage(kStudyB, Sop("b", i), File("b", i)));
        }
        // Built by hand because PostImage() always uses the patient "PID".
        auto record = std::make_unique<CCacheImageRecord>();
        record->image = CopyImage(*header_, Sop("c", 0));
        record->item = MakeItem(otherPatientStudy, "OTHER", Sop("c", 0), File("c", 0));
        ASSERT_TRUE(NetManager::PostCacheThreadMessage(RWM_SEND_IMAGE_TO_CACHE_PROCESS_THREAD_MSG(), 1, record));
    };
    // An empty key does not restrict the clear: a study key alone drops that study, a patient key
    // alone drops that patient's studies, and two empty keys drop everything queued.
    const auto clear = [](const std::string& patientKey, const std::string& studyKey) {
        auto keys = std::make_unique<CCacheClearKeys>(CCacheClearKeys{patientKey, studyKey});
        ASSERT_TRUE(NetManager::PostCacheThreadMessage(RWM_CACHE_PROCESS_THREAD_CLEAR_MSG(), 0, keys));
    };

    postAll();
    clear("", kStudyA.GetKey());
    // The order of posting matters: images, clear, store. The store for all studies then writes
    // just what the clear has left in the queue.
    Store(CObjID());
    EXPECT_EQ(Sqlite3("SELECT DISTINCT StudyUID FROM IMAGE_INFO ORDER BY 1;"), "1.2.3.2\n1.2.3.3\n");

    // Each round posts the same SOP UIDs again, so rows of the round before would hide what this
    // clear did.
    Exec("DELETE FROM IMAGE_INFO");
    postAll();
    clear(kPatient.GetKey(), "");
    Store(CObjID());
    EXPECT_EQ(Sqlite3("SELECT DISTINCT StudyUID FROM IMAGE_INFO;"), "1.2.3.3\n");

    Exec("DELETE FROM IMAGE_INFO");
    postAll();
    clear("", "");
    Store(CObjID());
    EXPECT_EQ(ImageRows(), 0);
}

TEST_F(CacheProcessThreadTest, AStopBoundedByItsWaitLeavesABlockedWriterRunningAndItsDatabaseOpen)
{
    VQ_REQUIRE_TESTDATA();
    ListImages(kStudyA, 1, "a");
    StartThread();
    ASSERT_TRUE(PostImage(kStudyA, Sop("a", 0), File("a", 0)));
    // The image must be queued before the stop, so that the writer has a last batch to write and
    // runs into the held database.
    ASSERT_TRUE(WaitFor([] { return Thread()->QueuedImageCount() == 1; }));
    {
        // Another thread holds the cache database: the writer's last batch waits for it.
        SQLiteSlotCommand held(kCacheDatabaseSlot);
        const auto start = std::chrono::steady_clock::now();
        // The call gives up after 300 ms although the writer is still blocked. The 3 s limit below
        // leaves room for a slow machine while still catching a stop that waits for the database.
        NetManager::FreeInstanceCacheProcessThread(300ms);
        EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
        // The manager no longer hands out the thread, but reports it as detached until it really
        // ends.
        EXPECT_EQ(NetManager::GetCacheProcessThread(), nullptr);
        EXPECT_TRUE(NetManager::IsCacheProcessThreadDetached());
    }
    // Once the database is free the writer ends; its batch, cut short by the stop, is rolled back.
    ASSERT_TRUE(WaitFor([] { return !NetManager::IsCacheProcessThreadDetached(); }));
    // Unlike an ordinary stop, which writes the queued rows, this one leaves none behind, and the
    // file must still be intact.
    EXPECT_EQ(ImageRows(), 0);
    EXPECT_EQ(Sqlite3("PRAGMA integrity_check;"), "ok\n");
    // Messages after the stop are refused; the payload goes with the refusal.
    auto late = std::make_unique<CObjID>(kStudyA);
    EXPECT_FALSE(NetManager::PostCacheThreadMessage(RWM_CACHE_PROCESS_THREAD_STORE_MSG(), 0, late));
    // A refused post leaves the pointer with the caller, which then frees the payload.
    EXPECT_NE(late, nullptr);
}

}  // namespace

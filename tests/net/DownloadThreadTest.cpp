// Download threads against the archive test server, with a test window on the GUI thread and
// the real cache process thread: the order in which queued work is served, duplicates, chains
// of images, answers from the cache, the completion of every command group, failed chains in
// the error list and their rows, local requests over a seeded cache database, the process-wide
// series-list lock and a stop during a slow answer.

#include "cache/CacheProcessThread.h"
#include "cache/CacheTableDefs.h"
#include "foundation/StringUtils.h"
#include "cache/DownloadCodes.h"
#include "cache/DownloadTables.h"
#include "net/DownloadThread.h"
#include "net/NetManager.h"
#include "platform/Window.h"
#include "tests/common/LogCapture.h"
#include "tests/common/MessageWait.h"
#include "tests/net/SessionFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using platform::LPARAM;
using platform::WPARAM;

namespace {

using vqtest::WaitFor;

// The id is registered once, on the first call, and kept in a function-local static. The records
// that post it and the window that counts it both call this function, so they agree on the value.
platform::UINT RWM_TEST_DONE()
{
    static const platform::UINT id = platform::RegisterMessage("VQ_TEST_DOWNLOAD_DONE");
    return id;
}

// What a requesting frame would be told.
class TestWindow : public platform::MessageWindow {
public:
    // Which fields carry meaning depends on the message. Where lParam brought a payload it is
    // stored as 0 and the content is kept in text; where wParam was a pointer it is wParam that is
    // stored as 0.
    struct Message {
        platform::UINT id;
        WPARAM wParam;
        LPARAM lParam;
        std::string text;
    };
    // Each handler flattens its message into the one vector, so its order is the order of arrival
    // across the message kinds registered here. The tests that compare whole sequences rely on
    // that.
    TestWindow()
    {
        for (const platform::UINT id :
             {RWM_INFORMATION_QUEUE_MESSAGE_MSG(), RWM_CRITICAL_QUEUE_ERROR_MSG(), RWM_NETWORK_QUEUE_ERROR_MSG()})
            OnMessage(id, [this, id](WPARAM w, LPARAM l) {
                auto text = platform::TakePayload<std::string>(l);
                // lParam is recorded as 0 because the object it pointed to is gone when the
                // handler returns.
                messages.push_back({id, w, 0, text != nullptr ? *text : std::string("<none>")});
                return platform::LRESULT(0);
            });
        // The payload is a CObjID instead of a string. Its UID goes into the text field, which the
        // success table compares with the series of the item.
        OnMessage(RWM_FINISH_NETWORK_QUEUE_ITEM(), [this](WPARAM w, LPARAM l) {
            auto series = platform::TakePayload<CObjID>(l);
            messages.push_back({RWM_FINISH_NETWORK_QUEUE_ITEM(), w, 0, series != nullptr ? series->GetUID() : ""});
            return platform::LRESULT(0);
        });
        // These two carry a pointer to a string in wParam and do not hand it over. The handler
        // copies the text during the call and frees nothing.
        for (const platform::UINT id : {RWM_START_DICOMDIR_PROCESS_SERIES(), RWM_FINISH_DICOMDIR_PROCESS_SERIES()})
            OnMessage(id, [this, id](WPARAM w, LPARAM l) {
                messages.push_back({id, 0, l, *reinterpret_cast<const std::string*>(w)});
                return platform::LRESULT(0);
            });
        // The plain completion keeps both parameters as they came, so a test can give each request
        // its own wParam and read back who was answered and in what order.
        OnMessage(RWM_TEST_DONE(), [this](WPARAM w, LPARAM l) {
            messages.push_back({RWM_TEST_DONE(), w, l, {}});
            return platform::LRESULT(0);
        });
    }
    // The handlers write to the messages member through this. Destroying the handle in the derived
    // destructor stops delivery before that member goes away; the base destructor would run too
    // late for it.
    ~TestWindow() override { DestroyHandle(); }

    int Count(platform::UINT id) const
    {
        return static_cast<int>(
            std::count_if(messages.begin(), messages.end(), [id](const Message& m) { return m.id == id; }));
    }
    // Returns copies in arrival order. The result can be empty, so establish the count before
    // calling front() or back() on it.
    std::vector<Message> Of(platform::UINT id) const
    {
        std::vector<Message> found;
        std::copy_if(messages.begin(), messages.end(), std::back_inserter(found),
                     [id](const Message& m) { return m.id == id; });
        return found;
    }
    // Nothing clears this between the phases of a test, so counts are totals since the window was
    // created. A test that expects no further notice compares with a count taken earlier.
    std::vector<Message> messages;
};

// The pointers refer into the server's catalogue and own nothing, so the server must outlive them.
// A null study means that no study fitted.
struct Images {
    const vqserver::CatalogueStudy* study = nullptr;
    const vqserver::CatalogueSeries* seriesA = nullptr;
    const vqserver::CatalogueSeries* seriesB = nullptr;
};

// A study with a series of at least `countA` images and another series with an image.
Images ChooseTwoSeries(const vqserver::Catalogue& holdings, std::size_t countA)
{
    for (const vqserver::CatalogueStudy& s : holdings.Studies()) {
        // The choice starts anew for each study, so the two series come from the same study and a
        // half-filled choice is not carried on to the next one.
        Images chosen;
        chosen.study = &s;
        for (const vqserver::CatalogueSeries& series : s.series) {
            const std::size_t n = vqtest::ImagesOf(series).size();
            // The first series that is large enough becomes A, and the first other one that is not
            // empty becomes B. With countA 5 and series of 2, 7 and 9 images, the 2 becomes B, the
            // 7 becomes A and the 9 is passed over.
            if (chosen.seriesA == nullptr && n >= countA)
                chosen.seriesA = &series;
            else if (chosen.seriesB == nullptr && n >= 1)
                chosen.seriesB = &series;
        }
        if (chosen.seriesA != nullptr && chosen.seriesB != nullptr)
            return chosen;
    }
    // Nothing fitted, so all pointers are null. The callers assert on study before they use the
    // series.
    return {};
}

// How many of the objects a request names.
int NamedImages(const vqserver::LogEntry& entry, const std::vector<const vqserver::CatalogueObject*>& objects)
{
    int n = 0;
    // The three parts are joined because the place of the object UIDs depends on how the request
    // was sent. One search then serves both POST and GET.
    const std::string text = entry.options + entry.body + entry.target;
    // Each object adds at most one, however often its UID appears in the request.
    for (const vqserver::CatalogueObject* o : objects)
        n += text.find(o->sopInstanceUID) != std::string::npos ? 1 : 0;
    return n;
}

// Fixture for download threads that share process-wide state: the monitor counters, the study
// states, the last failed study and the network manager. NewThread makes the threads, Item, Search
// and Image make their work, and window_ receives the answers.
class DownloadThreadTest : public vqtest::SessionFixture {
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        // The return leaves only this SetUp. GoogleTest still calls TearDown after a skip, so the
        // clean-up below has to cope with a set-up that stopped here.
        if (IsSkipped())
            return;
        // The counters and study states belong to the process and not to a thread. They are
        // created for each test, because the tests compare exact values and would be upset by what
        // an earlier one left.
        InitMonitorCounters(4);
        InitStudyDownloadedStates();
        // A critical notice is shown once for a run of failures of the same study. Many cases here
        // fail study 1.2.3, so one remembered from the test before would swallow the notice that
        // this test counts.
        SetLastFailedStudy("");
        // This also provides the cache process thread that tests fetch through
        // GetCacheProcessThread. A failed assertion in SetUp keeps the test body from running.
        ASSERT_TRUE(NetManager::CreateInstance("", images_, dbPath_, "", 1));
    }
    void TearDown() override
    {
        // The download threads go first. They use the manager, the counters, the study states, the
        // servers and the window, which are taken down after them.
        threads_.clear();
        // With the download threads gone, none of them can post behind this call. Messages still
        // waiting may carry heap payloads, and the window they were meant for still exists here.
        platform::DrainPostedMessages();
        // The cache process thread is ended while the manager instance that gives access to it is
        // still there.
        NetManager::FreeInstanceCacheProcessThread();
        NetManager::FreeInstance();
        FreeStudyDownloadedStates();
        FreeMonitorCounters();
        second_.reset();
        // The base fixture comes last because it holds what the steps above still depend on, such
        // as the first server and the directories.
        SessionFixture::TearDown();
    }

    // A thread of the test server as its manager sets it up; not started.
    CDownloadThread& NewThread(int kind, const std::string& verb = "POST", int perRequest = 5,
                               int serverType = DOWNLOAD_SERVER_HTTP, vqserver::ArchiveTestServer* server = nullptr,
                               const std::string& nickname = "Archive")
    {
        // Null stands for the fixture's own server. That one is null too in tests that never call
        // StartServer; the thread then gets port 0 and an empty path, which is enough for direct
        // calls and local requests.
        if (server == nullptr)
            server = server_.get();
        auto thread = std::make_unique<CDownloadThread>(kind);
        // The settings are plain public fields, filled in before the caller starts the worker.
        thread->m_strImageDirectory = images_;
        thread->m_strTempFolder = temp_;
        thread->m_strDatabaseFile = dbPath_;
        thread->m_nServerType = serverType;
        thread->m_strHttpVerb = verb;
        thread->m_strHost = "127.0.0.1";
        thread->m_strServerNickname = nickname;
        thread->m_nPort = server != nullptr ? server->Port() : 0;
        thread->m_strServletPath = server != nullptr ? server->ServletPath() : "";
        thread->m_strUserName = "demo";
        thread->m_strPassword = "demo";
        // The upper limit for a chain of images in one request. A test that needs one request per
        // image passes 1.
        thread->m_nImagesPerRequest = perRequest;
        // This is EXPECT and not ASSERT because the function returns a reference, and the ASSERT
        // macros compile only in functions that return void.
        EXPECT_TRUE(thread->CreateLocks());
        threads_.push_back(std::move(thread));
        // The vector holds pointers, so this reference stays valid when a second NewThread makes
        // the vector grow. It ends when TearDown clears the vector.
        return *threads_.back();
    }

    // Points at the test window with the completion id, so each notified record adds one to
    // Done(). The two parameters travel unchanged unless the completion code replaces wParam, for
    // instance with 0 on a failure.
    DownloadNotifyRecord Record(WPARAM wParam = 0, LPARAM lParam = 0) const
    {
        return DownloadNotifyRecord(window_.Handle(), RWM_TEST_DONE(), wParam, lParam);
    }

    // A prepared item with one completion record to the test window.
    std::unique_ptr<CDownloadItem> Item(int code, const std::string& verb,
                                        const std::function<void(CDownloadItem&)>& fill, WPARAM wParam = 0)
    {
        auto item = Prepared(code, verb == "GET", fill);
        // A new item already has one requester entry. It is overwritten, not added to, so that
        // each item leads to a single completion.
        item->Requesters.front() = Record(wParam);
        return item;
    }
    // The patient ID pattern doubles as a label: it appears in the server's log, while wParam
    // labels the same search in the window's messages.
    std::unique_ptr<CDownloadItem> Search(const std::string& patientIDLike, WPARAM wParam = 0,
                                          const std::string& verb = "POST")
    {
        return Item(
            REQUEST_GLOBA, verb,
            [&](CDownloadItem& i) {
                i.PatientIDLike = patientIDLike;
                i.MaximumResults = "10";
            },
            wParam);
    }
    std::unique_ptr<CDownloadItem> Image(const vqserver::CatalogueStudy& study, const vqserver::CatalogueSeries& series,
                                         const vqserver::CatalogueObject& o, const std::string& verb = "POST",
                                         int monitor = 0)
    {
        auto item = ImageItem(REQUEST_IMAGE_REGULAR, verb == "GET", study, o);
        // The series UID decides which images may share a chain and which row of the status and
        // error lists they fall into.
        item->SeriesUID = series.seriesUID;
        item->SeriesDescription = series.description;
        item->MonitorIndex = monitor;
        // The same folder and name are built again by the tests that check that the file exists,
        // so both places have to change together.
        item->LocalFileName = (PatientFolder(study.patientID) / FileNameOf(o.objectName)).string();
        // The wParam is the kind of the object. Tests that must recognise one particular image
        // request overwrite it.
        item->Requesters.front() = Record(o.kind);
        return item;
    }

    // The completions of the test window so far.
    int Done() const { return window_.Count(RWM_TEST_DONE()); }

    // Filters by the command number the server logged, which is not the item's command code. The
    // result is a copy in the order of the log; a null server means the fixture's own.
    std::vector<vqserver::LogEntry> LogOf(int command, vqserver::ArchiveTestServer* server = nullptr) const
    {
        std::vector<vqserver::LogEntry> entries;
        for (const vqserver::LogEntry& e : (server != nullptr ? server : server_.get())->RequestLog())
            if (e.command == command)
                entries.push_back(e);
        return entries;
    }

    // The rule goes to the fixture's first server only; a second server needs a rule of its own.
    // With the default of one time, the next request for the same command is answered normally.
    void AddFault(vqserver::FaultKind kind, int command, int milliseconds = 0, long bytes = 0, int times = 1,
                  const std::string& text = {}, int status = 500)
    {
        vqserver::FaultRule rule;
        rule.kind = kind;
        rule.command = command;
        rule.milliseconds = milliseconds;
        rule.bytes = bytes;
        rule.times = times;
        rule.text = text;
        rule.status = status;
        server_->AddFault(rule);
    }

    // True once the thread runs an item with nothing queued behind it.
    static bool Running(CDownloadThread& thread)
    {
        // The queued count includes the item being worked on, while the two queue lengths cover
        // waiting items only. A count of 1 with both queues empty therefore means that the one
        // item is running.
        return thread.GetQueuedCount() == 1 && thread.GetNormalQueueLength() == 0 && thread.GetHighQueueLength() == 0;
    }

    std::string StudyKey(const std::string& studyUID) const
    {
        // The nickname must be the one the items carry, because it is part of the key. A state set
        // under another nickname would not be found.
        return CObjID("Archive", CFacility(), studyUID).GetKey();
    }

    // Declared before the threads, so it is destroyed after them even without the explicit
    // clean-up in TearDown.
    TestWindow window_;
    std::vector<std::unique_ptr<CDownloadThread>> threads_;
    std::unique_ptr<vqserver::ArchiveTestServer> second_;
};

// ---- order --------------------------------------------------------------------------------------

TEST_F(DownloadThreadTest, HighPriorityFirstAndPushesAtTheHeadComeOutReversed)
{
    StartServer();
    // The thread is started after the last push. Otherwise the worker could take N1 before the
    // others are queued and the order would depend on timing.
    CDownloadThread& thread = NewThread(THREAD_TYPE_COMMAND);
    ASSERT_EQ(thread.Push(Search("N1"), 0, false), 0);
    ASSERT_EQ(thread.Push(Search("N2"), 0, false), 0);
    ASSERT_EQ(thread.Push(Search("H1"), 1, false), 0);
    auto chain = Search("T1");
    // T1 is the head of the chain and T2 follows it. Pushing at the head places the links one by
    // one, T1 and then T2 before it, so the normal queue becomes T2, T1, N1, N2.
    chain->SetNext(Search("T2"));
    // Starts at -1 so that the 2 checked below must have been written by Push, which reports the
    // number of chained items.
    int count = -1;
    ASSERT_EQ(thread.Push(std::move(chain), 0, true, &count), 0);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(GetMonitorCounter(0), 5) << "every study-list request counts as pending";
    ASSERT_TRUE(thread.Start());
    ASSERT_TRUE(WaitFor([&] { return Done() == 5; }));
    std::vector<std::string> order;
    // 14 is the length of "PatientIDLike=", so the two characters after it are the label of the
    // search. The log thus gives the order in which the server saw the requests.
    for (const vqserver::LogEntry& e : LogOf(262))
        order.push_back(e.options.substr(e.options.find("PatientIDLike=") + 14, 2));
    // H1 was pushed third but comes from the high-priority queue, which is emptied first. Then the
    // normal queue follows from its head.
    EXPECT_EQ(order, (std::vector<std::string>{"H1", "T2", "T1", "N1", "N2"}));
    EXPECT_EQ(GetMonitorCounter(0), 0);
}

TEST_F(DownloadThreadTest, DuplicatesOfQueuedAndRunningRequestsAreAnsweredByTheFirst)
{
    StartServer();
    CDownloadThread& thread = NewThread(THREAD_TYPE_COMMAND);
    // Queued: the second is merged, the first answers both.
    ASSERT_EQ(thread.Push(Search("Q", 1), 0, false), 0);
    // IsDuplicate takes the pointer by reference. When it finds an equal request it moves the
    // requesters over and takes the item, which leaves the pointer null; otherwise the caller
    // keeps the item.
    auto duplicate = Search("Q", 2);
    EXPECT_TRUE(thread.IsDuplicate(duplicate, 0, false));
    EXPECT_EQ(duplicate, nullptr);
    // Not a duplicate, and this test does not push it either. That is why wParam 3 is absent from
    // the answers below; the same holds for the chain with 4.
    auto other = Search("Q", 3);
    EXPECT_FALSE(thread.IsDuplicate(other, 1, false)) << "the other queue holds no equal request";
    auto chained = Search("Q", 4);
    chained->SetNext(Search("R"));
    EXPECT_FALSE(thread.IsDuplicate(chained, 0, false)) << "a chain is never a duplicate";

    // Running: the answer is slow; the duplicate pushed meanwhile rides on it.
    AddFault(vqserver::FaultKind::Delay, 262, 1500, 0, 1);
    ASSERT_TRUE(thread.Start());
    // The delayed answer leaves about 1.5 s in which the first search is running and no longer in
    // a queue. The next call has to match it against the running item.
    ASSERT_TRUE(WaitFor([&] { return Running(thread); }));
    auto late = Search("Q", 5);
    EXPECT_TRUE(thread.IsDuplicate(late, 0, false));
    // Requesters 1 and 2 were joined while the request waited and 5 while it ran. One request
    // therefore gives three completions, in the order in which they joined.
    ASSERT_TRUE(WaitFor([&] { return Done() == 3; }));
    std::vector<WPARAM> answered;
    for (const TestWindow::Message& m : window_.Of(RWM_TEST_DONE()))
        answered.push_back(m.wParam);
    EXPECT_EQ(answered, (std::vector<WPARAM>{1, 2, 5}));
    EXPECT_EQ(LogOf(262).size(), 1u);
}

TEST_F(DownloadThreadTest, AnUpdateRequestPushedWhileOneRunsIsDropped)
{
    StartServer();
    CDownloadThread& thread = NewThread(THREAD_TYPE_COMMAND);
    AddFault(vqserver::FaultKind::Delay, 112, 1500, 0, 1);
    // A factory, because Push takes ownership and each push needs a new item.
    auto update = [&] { return Item(DM_COMMAND_GET_UPDATE_MESSAGE, "POST", [](CDownloadItem&) {}); };
    ASSERT_EQ(thread.Push(update(), 0, false), 0);
    ASSERT_TRUE(thread.Start());
    ASSERT_TRUE(WaitFor([&] { return Running(thread); }));
    // The return value is 0 for a dropped request as well, so only the count shows that it was not
    // queued.
    EXPECT_EQ(thread.Push(update(), 0, false), 0);
    EXPECT_EQ(thread.GetQueuedCount(), 1) << "dropped without notice";
    // Waiting for the count to reach 0 lets a wrongly queued second request run too, so the log
    // check after it would see it.
    ASSERT_TRUE(WaitFor([&] { return thread.GetQueuedCount() == 0; }));
    EXPECT_EQ(LogOf(112).size(), 1u);
}

// Runs the same pushes with both HTTP verbs, since the verb changes how many images go into one
// request.
class ChainTest : public DownloadThreadTest, public ::testing::WithParamInterface<const char*> {};

INSTANTIATE_TEST_SUITE_P(Verbs, ChainTest, ::testing::Values("POST", "GET"),
                         [](const auto& info) { return std::string(info.param) == "GET" ? "Get" : "Post"; });

TEST_P(ChainTest, ChainsHoldImagesOfOneSeriesAndMonitorUpToTheLimit)
{
    const std::string verb = GetParam();
    vqserver::ArchiveTestServer& server = StartServer();
    // Series A must have five images, because a[0] to a[4] are used below without further checks.
    const Images chosen = ChooseTwoSeries(server.Holdings(), 5);
    ASSERT_NE(chosen.study, nullptr) << "the test data needs a study with two series";
    const auto a = vqtest::ImagesOf(*chosen.seriesA);
    const auto b = vqtest::ImagesOf(*chosen.seriesB);
    const vqserver::CatalogueStudy& study = *chosen.study;
    CDownloadThread& thread = NewThread(THREAD_TYPE_IMAGE_REGULAR, verb, 5);
    // The image of series B stands between the third and the fourth image of series A, so it
    // splits that series into two runs.
    const std::vector<std::pair<const vqserver::CatalogueSeries*, const vqserver::CatalogueObject*>> pushes = {
        {chosen.seriesA, a[0]}, {chosen.seriesA, a[1]}, {chosen.seriesA, a[2]},
        {chosen.seriesB, b[0]}, {chosen.seriesA, a[3]}, {chosen.seriesA, a[4]}};
    // The entry has to exist before the pushes. They then raise its waiting count from 0 to 6, and
    // the downloads move those six over to the cached count.
    SetStudyDownloadedState(StudyKey(study.studyUID), "", "", study.ImageCount(), 0, 0, 0);
    for (const auto& [series, object] : pushes)
        ASSERT_EQ(thread.Push(Image(study, *series, *object, verb), 0, false), 0);
    EXPECT_EQ(GetMonitorCounter(0), 6);
    StudyDownloadedState state;
    ASSERT_TRUE(FindStudyDownloadedState(StudyKey(study.studyUID), state));
    EXPECT_EQ(state.imagesWaiting, 6);
    ASSERT_TRUE(thread.Start());
    ASSERT_TRUE(WaitFor([&] { return Done() == 6; }));

    std::vector<int> perRequest;
    std::vector<const vqserver::CatalogueObject*> all(a.begin(), a.begin() + 5);
    all.push_back(b[0]);
    for (const vqserver::LogEntry& e : LogOf(897))
        perRequest.push_back(NamedImages(e, all));
    // With a limit of 5, POST joins neighbours of the same series: A A A, then B, then A A, which
    // gives 3, 1 and 2. The two runs of A are not merged across B, although five would fit.
    if (verb == "GET")
        EXPECT_EQ(perRequest, (std::vector<int>{1, 1, 1, 1, 1, 1})) << "GET servers get one image per request";
    else
        EXPECT_EQ(perRequest, (std::vector<int>{3, 1, 2}));
    for (const auto& [series, object] : pushes)
        EXPECT_TRUE(std::filesystem::exists(PatientFolder(study.patientID) / FileNameOf(object->objectName)));
    // Six pushes raised the pending counter and six finished images lowered it. The count goes by
    // images, not by requests, so it is the same for both verbs.
    EXPECT_EQ(GetMonitorCounter(0), 0);
    ASSERT_TRUE(FindStudyDownloadedState(StudyKey(study.studyUID), state));
    EXPECT_EQ(state.imagesWaiting, 0);
    EXPECT_EQ(state.cachedImages, 6);
}

TEST_F(DownloadThreadTest, ImagesAlreadyInTheCacheAreAnsweredWithoutARequest)
{
    vqserver::ArchiveTestServer& server = StartServer();
    const Images chosen = ChooseTwoSeries(server.Holdings(), 3);
    ASSERT_NE(chosen.study, nullptr);
    const auto a = vqtest::ImagesOf(*chosen.seriesA);
    const vqserver::CatalogueStudy& study = *chosen.study;
    std::filesystem::create_directories(PatientFolder(study.patientID));
    // Two of the three images lie in the cache already (one as its lossless copy).
    std::filesystem::copy_file(a[0]->file, PatientFolder(study.patientID) / FileNameOf(a[0]->objectName));
    // The second image exists under its name with ".lossless" added. Such a copy counts as cached
    // too, so that image must not be requested.
    std::filesystem::copy_file(a[2]->file,
                               PatientFolder(study.patientID) / (FileNameOf(a[2]->objectName) + ".lossless"));
    SetStudyDownloadedState(StudyKey(study.studyUID), "", "", 10, 0, 0, 0);
    CDownloadThread& thread = NewThread(THREAD_TYPE_IMAGE_REGULAR, "POST", 5);
    for (const vqserver::CatalogueObject* o : {a[0], a[1], a[2]})
        ASSERT_EQ(thread.Push(Image(study, *chosen.seriesA, *o), 0, false), 0);
    // A thumbnail whose file exists, in the high-priority queue: its requester hears of it too.
    auto thumbnail = Image(study, *chosen.seriesA, *a[0]);
    thumbnail->CommandCode = REQUEST_IMAGE_THUMBNAIL;
    // 77 sets this requester apart from the image requests, whose wParam is the object's kind.
    thumbnail->Requesters.front().wParam = 77;
    ASSERT_EQ(thread.Push(std::move(thumbnail), 1, false), 0);
    // Three image requests count as pending; the thumbnail is the fourth item in the queues but
    // not in this counter.
    EXPECT_EQ(GetMonitorCounter(0), 3) << "thumbnails count nothing";
    ASSERT_TRUE(thread.Start());
    ASSERT_TRUE(WaitFor([&] { return Done() == 4; }));
    const auto requests = LogOf(897);
    // Four completions come from one request: two images and the thumbnail are found on disk, and
    // a[1] is fetched.
    ASSERT_EQ(requests.size(), 1u) << "only the missing image is asked for";
    EXPECT_EQ(NamedImages(requests.front(), {a[0], a[1], a[2]}), 1);
    EXPECT_NE(requests.front().options.find(a[1]->sopInstanceUID), std::string::npos);
    EXPECT_EQ(window_.Of(RWM_TEST_DONE()).front().wParam, 77u) << "the high-priority queue is served first";
    EXPECT_EQ(GetMonitorCounter(0), 0);
    StudyDownloadedState state;
    ASSERT_TRUE(FindStudyDownloadedState(StudyKey(study.studyUID), state));
    // Two images found on disk and one downloaded make three. The thumbnail names the same file as
    // a[0] and does not raise the count.
    EXPECT_EQ(state.cachedImages, 3);
    EXPECT_EQ(state.imagesWaiting, 0);
}

// ---- completion -------------------------------------------------------------------------------

struct SuccessCase {
    const char* name;
    // The command code picks the completion group, which decides the messages, the wParam of the
    // completion and whether the pending counter falls.
    int code;
    int threadKind;
    // What the test window receives, in order: (message, wParam).
    std::vector<std::pair<std::string, WPARAM>> expected;
    int pendingAfter;  // from 4 pending
};

// Turns ids into words, so that the tables can be written as constants and a failed comparison is
// readable.
std::string MessageName(platform::UINT id)
{
    // The ids are handed out at run time and are no compile-time constants, so a switch is not
    // possible and the list is searched instead.
    const std::pair<platform::UINT, const char*> names[] = {
        {RWM_TEST_DONE(), "done"},
        {RWM_INFORMATION_QUEUE_MESSAGE_MSG(), "information"},
        {RWM_CRITICAL_QUEUE_ERROR_MSG(), "critical"},
        {RWM_NETWORK_QUEUE_ERROR_MSG(), "network"},
        {RWM_FINISH_NETWORK_QUEUE_ITEM(), "finish-item"},
        {RWM_START_DICOMDIR_PROCESS_SERIES(), "start-dicomdir"},
        {RWM_FINISH_DICOMDIR_PROCESS_SERIES(), "finish-dicomdir"},
    };
    for (const auto& [value, name] : names)
        if (value == id)
            return name;
    return "other";
}

// GoogleTest finds this by the type of the parameter and prints the name of the case instead of
// its raw bytes.
void PrintTo(const SuccessCase& c, std::ostream* os)
{
    *os << c.name;
}

class SuccessTable : public DownloadThreadTest, public ::testing::WithParamInterface<SuccessCase> {};

// A completion with 5 keeps the record's own wParam; one with 1 had it replaced by the command
// group. The pending counter starts at 4: a study list ends at 3, while the media copy also takes
// off its two extra pending items, 4 - 1 - 2 = 1.
const SuccessCase kSuccessCases[] = {
    {"StudyList", REQUEST_GLOBA, THREAD_TYPE_COMMAND, {{"done", 5}}, 3},
    {"StudyListForUpdate", REQUEST_GLOBA_FOR_UPDATE, THREAD_TYPE_COMMAND, {{"done", 5}}, 4},
    {"SeriesList", REQUEST_GLOBB, THREAD_TYPE_COMMAND, {{"done", 5}}, 3},
    {"Report", REQUEST_REPORT, THREAD_TYPE_COMMAND, {{"done", 5}}, 4},
    {"Thumbnail", REQUEST_IMAGE_THUMBNAIL, THREAD_TYPE_COMMAND, {{"done", 5}}, 4},
    {"UpdateMessage", DM_COMMAND_GET_UPDATE_MESSAGE, THREAD_TYPE_COMMAND, {{"done", 5}}, 4},
    {"Image", REQUEST_IMAGE_REGULAR, THREAD_TYPE_IMAGE_REGULAR, {}, 4},
    {"PresentationState", REQUEST_IMAGE_PS, THREAD_TYPE_COMMAND, {{"finish-item", 2}}, 4},
    {"KeyObject", REQUEST_IMAGE_KEY, THREAD_TYPE_COMMAND, {{"finish-item", 2}}, 4},
    {"StudyStatus", DM_COMMAND_UPDATE_STUDY_STATUS, THREAD_TYPE_COMMAND, {{"done", 1}}, 4},
    {"Hold", DM_COMMAND_SEND_HOLD_STUDY, THREAD_TYPE_COMMAND, {{"done", 1}}, 4},
    {"OpenStudy", OPEN_STUDY, THREAD_TYPE_COMMAND, {{"done", 1}}, 4},
    {"PowerMode", SET_POWER_MODE_STATUS, THREAD_TYPE_COMMAND, {}, 4},
    {"MediaList", DICOMDIR_GET_GLOBS, THREAD_TYPE_DICOMDIR, {{"finish-dicomdir", 0}, {"done", 5}}, 3},
    {"MediaCopy", DICOMDIR_COPY_SERIES, THREAD_TYPE_DICOMDIR, {{"finish-dicomdir", 0}, {"done", 5}}, 1},
    {"Unknown", 45, THREAD_TYPE_COMMAND, {}, 3},
};

INSTANTIATE_TEST_SUITE_P(Groups, SuccessTable, ::testing::ValuesIn(kSuccessCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(SuccessTable, MessagesAndCountersFollowTheCommandGroup)
{
    const SuccessCase& c = GetParam();
    // The thread is not started. The completion method is called directly on the test's thread, so
    // no server takes part and nothing runs beside it.
    CDownloadThread& thread = NewThread(c.threadKind);
    SetMonitorCounter(0, 4);
    auto item = std::make_unique<CDownloadItem>(c.code);
    item->ServerNickname = "Archive";
    item->StudyUID = "1.2.3";
    item->SeriesUID = "1.2.3.4";
    // Only the media copy subtracts this extra count. The other rows would show it at once if they
    // did so too.
    item->ExtraPendingCount = 2;
    item->ChainLength = 2;
    item->Requesters.front() = Record(5, 9);
    CCacheManager cache;
    thread.PostProcessSuccesfullRequest(200, &cache, item.get());
    // Posted messages wait until they are dispatched, and nothing else in this test dispatches
    // them. Without this call the window would have seen just the sent ones.
    platform::ProcessPostedMessages();
    std::vector<std::pair<std::string, WPARAM>> got;
    for (const TestWindow::Message& m : window_.messages) {
        got.emplace_back(MessageName(m.id), m.wParam);
        if (m.id == RWM_TEST_DONE()) {
            EXPECT_EQ(m.lParam, 9) << "every record keeps its lParam";
        }
        if (m.id == RWM_FINISH_NETWORK_QUEUE_ITEM() || m.id == RWM_FINISH_DICOMDIR_PROCESS_SERIES()) {
            EXPECT_EQ(m.text, "1.2.3.4");
        }
    }
    // Comparing the whole sequence also catches an additional message and a wrong order, not just
    // a missing one.
    EXPECT_EQ(got, c.expected);
    EXPECT_EQ(GetMonitorCounter(0), c.pendingAfter);
}

TEST_F(DownloadThreadTest, ImageAndObjectSuccessesGoToTheCacheWriter)
{
    CDownloadThread& thread = NewThread(THREAD_TYPE_IMAGE_REGULAR);
    CCacheProcessThread* writer = NetManager::GetCacheProcessThread();
    ASSERT_NE(writer, nullptr);
    auto ps = std::make_unique<CDownloadItem>(REQUEST_IMAGE_PS);
    ps->ServerNickname = "Archive";
    ps->StudyUID = "1.2.3";
    // The object's file name and its study travel with the item to the cache writer. This item
    // asks for no completion to the test window.
    ps->ImageFilename = "1.2.3/PR.1.dcm";
    thread.PostProcessSuccesfullRequest(200, nullptr, ps.get());
    // The study of an image is complete once its one image is cached: the writer tells the owner.
    SetStudyDownloadedState(StudyKey("1.2.4"), "", "", 1, 1, 0, 0);
    auto image = std::make_unique<CDownloadItem>(REQUEST_IMAGE_REGULAR);
    image->ServerNickname = "Archive";
    image->StudyUID = "1.2.4";
    // The image does have a requester, so the zero checked at the end means that this completion
    // path left it alone, not that there was nobody to tell.
    image->Requesters.front() = Record();
    thread.PostProcessSuccesfullRequest(200, nullptr, image.get());
    EXPECT_TRUE(WaitFor([&] { return writer->QueuedItemCount() >= 1; })) << "the presentation state is queued";
    EXPECT_EQ(Done(), 0) << "the session tells an image's requesters, not the completion";
}

struct FailureCase {
    const char* name;
    int code;
    int threadKind;
    // Recorded messages in order of arrival, as in the success table. On failure the wParam of a
    // completion is either 0 or the record's own value, depending on the command group.
    std::vector<std::pair<std::string, WPARAM>> expected;
    bool store;  // the cache writer is asked to store the study
};

void PrintTo(const FailureCase& c, std::ostream* os)
{
    *os << c.name;
}

class FailureTable : public DownloadThreadTest, public ::testing::WithParamInterface<FailureCase> {};

// The study list and the study status report failure with wParam 0. The series list, the
// preferences and the media copy send the record unchanged, so their requesters cannot tell
// failure by wParam. The remaining three leave their requester untold.
const FailureCase kFailureCases[] = {
    {"StudyList", REQUEST_GLOBA, THREAD_TYPE_COMMAND, {{"critical", 10000}, {"done", 0}}, false},
    {"StudyStatus", DM_COMMAND_UPDATE_STUDY_STATUS, THREAD_TYPE_COMMAND, {{"critical", 10000}, {"done", 0}}, false},
    {"SeriesList", REQUEST_GLOBB, THREAD_TYPE_COMMAND, {{"critical", 10000}, {"done", 5}}, false},
    {"Preferences", DM_COMMAND_READ_USER_PREFERENCES, THREAD_TYPE_COMMAND, {{"critical", 10000}, {"done", 5}}, false},
    {"Image", REQUEST_IMAGE_REGULAR, THREAD_TYPE_IMAGE_REGULAR, {{"critical", 10000}}, true},
    {"KeyObject", REQUEST_IMAGE_KEY, THREAD_TYPE_COMMAND, {{"critical", 10000}}, true},
    {"Report", REQUEST_REPORT, THREAD_TYPE_COMMAND, {{"critical", 10000}}, false},
    {"MediaCopy",
     DICOMDIR_COPY_SERIES,
     THREAD_TYPE_DICOMDIR,
     {{"finish-dicomdir", 0}, {"critical", 10000}, {"done", 5}},
     false},
};

INSTANTIATE_TEST_SUITE_P(Groups, FailureTable, ::testing::ValuesIn(kFailureCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(FailureTable, MessagesCountersAndStoresFollowTheCommandGroup)
{
    const FailureCase& c = GetParam();
    CDownloadThread& thread = NewThread(c.threadKind);
    // The pending counter is set lower than the chain is long, to check that it stops at 0 instead
    // of going negative.
    SetMonitorCounter(0, 2);
    SetStudyDownloadedState(StudyKey("1.2.3"), "", "", 10, 0, 5, 0);
    // The event may still be set from earlier work. Without the reset, the cases that expect no
    // store could take that for their own.
    GetCacheStoreEvent().Reset();
    auto item = std::make_unique<CDownloadItem>(c.code);
    item->ServerNickname = "Archive";
    item->StudyUID = "1.2.3";
    item->SeriesUID = "1.2.3.4";
    // The percent sign takes the request text through the logging of failures as a character that
    // formatting could misread. The notice test below checks how it is written to the log.
    item->RequestText = "Command=1\r\nX=50%\r\n";
    item->Requesters.front() = Record(5, 9);
    // Two more items make a chain of three. The failure is reported once for the head, but the
    // counters have to cover all three.
    item->SetNext(std::make_unique<CDownloadItem>(c.code));
    item->GetNext()->SetNext(std::make_unique<CDownloadItem>(c.code));
    thread.PostProcessFailedRequest(401, nullptr, item.get());
    platform::ProcessPostedMessages();
    std::vector<std::pair<std::string, WPARAM>> got;
    for (const TestWindow::Message& m : window_.messages)
        got.emplace_back(MessageName(m.id), m.wParam);
    // The media window's message is sent, so it arrives before the posted ones.
    EXPECT_EQ(got, c.expected);
    ASSERT_EQ(window_.Count(RWM_CRITICAL_QUEUE_ERROR_MSG()), 1);
    // The notice adds a heading with the server's nickname to the error text. The item itself
    // keeps the text without the heading, which is what the next check compares.
    EXPECT_EQ(window_.Of(RWM_CRITICAL_QUEUE_ERROR_MSG()).front().text,
              "Server: Archive\n\n" + GetDownloadErrorText(401) + "\n");
    EXPECT_EQ(item->MessageText, GetDownloadErrorText(401) + "\n");
    // Three chained items, two pending: all pending go, two of them counted failed.
    EXPECT_EQ(GetMonitorCounter(0), 0);
    // The failed count rises by what was really pending: three items against 2 pending gives 2,
    // not 3.
    EXPECT_EQ(GetMonitorFailedCounter(0), 2);
    StudyDownloadedState state;
    ASSERT_TRUE(FindStudyDownloadedState(StudyKey("1.2.3"), state));
    // The study had 5 images waiting and the chain holds three items, so 2 remain.
    EXPECT_EQ(state.imagesWaiting, 2);
    // The cases that expect a store wait up to 10 s and return as soon as it is signalled. The
    // others must sit out the full 200 ms to show that no signal comes.
    EXPECT_EQ(GetCacheStoreEvent().Wait(c.store ? 10s : 200ms), c.store);
}

// The requests that tell nobody of a failure, except a requester that asked to hear of it: its
// record comes with wParam 0 and its notice marked failed, once.
struct MarkedFailureCase {
    const char* name;
    int code;
};

void PrintTo(const MarkedFailureCase& c, std::ostream* os)
{
    *os << c.name;
}

class MarkedFailureTable : public DownloadThreadTest, public ::testing::WithParamInterface<MarkedFailureCase> {};

// Report and KeyObject also stand in the failure table, where their plain requester gets no
// completion. Here a second, marked requester is added to the same kind of item.
const MarkedFailureCase kMarkedFailureCases[] = {
    {"Report", REQUEST_REPORT},
    {"Order", REQUEST_ORDER},
    {"Thumbnail", REQUEST_IMAGE_THUMBNAIL},
    {"PresentationState", REQUEST_IMAGE_PS},
    {"KeyObject", REQUEST_IMAGE_KEY},
};

INSTANTIATE_TEST_SUITE_P(Requests, MarkedFailureTable, ::testing::ValuesIn(kMarkedFailureCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(MarkedFailureTable, OnlyTheMarkedRecordIsPostedOnFailureAndOnlyOnce)
{
    // The tag shows that the very object given to the record comes back, not merely some notice
    // marked as failed.
    struct Notice : FailureMarkedNotice {
        int tag = 0;
    };
    const platform::UINT marked = platform::RegisterMessage("VQ_TEST_MARKED_DONE");
    struct Seen {
        WPARAM wParam;
        int tag;
        bool failed;
    };
    std::vector<Seen> seen;
    // Declared after the vector its handler writes to, so the window is destroyed first and cannot
    // deliver into a vector that is gone.
    platform::MessageWindow receiver;
    receiver.OnMessage(marked, [&](WPARAM w, LPARAM l) {
        // The payload is taken as the base type under which the record holds it and then cast to
        // find the tag. A missing or different object gives -1, so the test fails on the value
        // instead of crashing.
        auto notice = platform::TakePayload<FailureMarkedNotice>(l);
        const auto* mine = dynamic_cast<const Notice*>(notice.get());
        seen.push_back({w, mine != nullptr ? mine->tag : -1, notice != nullptr && notice->failed});
        return platform::LRESULT(0);
    });

    CDownloadThread& thread = NewThread(THREAD_TYPE_COMMAND);
    auto item = std::make_unique<CDownloadItem>(GetParam().code);
    item->ServerNickname = "Archive";
    item->StudyUID = "1.2.3";
    item->Requesters.front() = Record(7);
    // Its wParam is 1, so the 0 expected later must have been set by the failure handling.
    DownloadNotifyRecord record(receiver.Handle(), marked, 1);
    auto notice = std::make_unique<Notice>();
    notice->tag = 42;
    record.SetFailureMarkedPayload(std::move(notice));
    // The record owns its payload and is moved into the list. The item then has two requesters,
    // the plain one with 7 and this one.
    item->Requesters.push_back(std::move(record));

    thread.PostProcessFailedRequest(401, nullptr, item.get());
    platform::ProcessPostedMessages();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].wParam, 0u);
    EXPECT_EQ(seen[0].tag, 42);
    EXPECT_TRUE(seen[0].failed);
    EXPECT_EQ(window_.Count(RWM_TEST_DONE()), 0);

    // A later success of the same item (a retry from the error list) tells the plain requester
    // as today; the marked one has had its answer.
    item->NotifyRequesters();
    platform::ProcessPostedMessages();
    EXPECT_EQ(seen.size(), 1u);
    EXPECT_EQ(window_.Count(RWM_TEST_DONE()), 1);
}

TEST_F(DownloadThreadTest, OneCriticalNoticePerStudyAndQueueErrorsToTheNetworkQueue)
{
    vqtest::LogCapture log(dir_);
    CDownloadThread& thread = NewThread(THREAD_TYPE_IMAGE_REGULAR);
    thread.m_strPassword = "s3cret-pass";
    // Each call builds a new item, so repeated notices can be suppressed only by what is
    // remembered outside the item.
    auto fail = [&](const std::string& study, int status, bool queueErrorsOnly) {
        auto item = std::make_unique<CDownloadItem>(REQUEST_IMAGE_REGULAR);
        item->ServerNickname = "Archive";
        item->StudyUID = study;
        item->QueueErrorsOnly = queueErrorsOnly;
        item->RequestText = "Command=897\r\nImageQuality=100%\r\n";
        item->Requesters.front() = Record();
        thread.PostProcessFailedRequest(status, nullptr, item.get());
    };
    for (int i = 0; i < 10; ++i)
        fail("1.2.3", 401, false);
    fail("1.2.9", 401, false);
    fail("1.2.9", -14, false);  // critical by itself
    fail("1.2.9", -7, false);   // cancelled: nobody is told
    // Items that want queue errors only are reported through the network message, and each of the
    // three is reported; the once-per-study rule does not hold them back.
    for (int i = 0; i < 3; ++i)
        fail("1.2.9", 401, true);
    platform::ProcessPostedMessages();
    // One notice for the ten failures of 1.2.3, one for the first failure of 1.2.9, and one for
    // status -14, which is shown although that study was just reported. The cancel adds none.
    EXPECT_EQ(window_.Count(RWM_CRITICAL_QUEUE_ERROR_MSG()), 3);
    EXPECT_EQ(window_.Count(RWM_NETWORK_QUEUE_ERROR_MSG()), 3);
    // The failure handling writes the connection data and the request to the log. The password
    // must appear there only as its mask, and the percent sign of the request as an underscore.
    const std::string text = log.Text();
    EXPECT_EQ(text.find("s3cret-pass"), std::string::npos);
    EXPECT_NE(text.find("Pass: ************"), std::string::npos);
    EXPECT_NE(text.find("ImageQuality=100_"), std::string::npos);
    EXPECT_EQ(text.find("ImageQuality=100%"), std::string::npos);
}

TEST_F(DownloadThreadTest, AServerNoticeIsShownOnceAndNotForMultiServerSearches)
{
    StartServer();
    CDownloadThread& thread = NewThread(THREAD_TYPE_COMMAND);
    ASSERT_EQ(thread.Push(Search("NOSUCHPATIENT"), 0, false), 0);
    auto multi = Search("NOSUCHPATIENT2");
    // This record posts a different message, so Done() does not count it. The wait below expects 2
    // completions for three requests and uses the server's log for the third.
    multi->Requesters.front() = DownloadNotifyRecord(window_.Handle(), RWM_LOAD_PATIENT_LIST_MULT_MSG(), 1);
    ASSERT_EQ(thread.Push(std::move(multi), 0, false), 0);
    auto update = Item(REQUEST_GLOBA_FOR_UPDATE, "POST", [](CDownloadItem& i) { i.PatientIDLike = "NOSUCH3"; });
    ASSERT_EQ(thread.Push(std::move(update), 0, false), 0);
    ASSERT_TRUE(thread.Start());
    ASSERT_TRUE(WaitFor([&] { return Done() == 2 && LogOf(262).size() == 3 && thread.GetQueuedCount() == 0; }));
    // Dispatches what is still posted, so that a second notice arriving late would be counted by
    // the exact comparison below.
    platform::ProcessPostedMessages();
    const auto notices = window_.Of(RWM_INFORMATION_QUEUE_MESSAGE_MSG());
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices.front().wParam, 10000u);
    EXPECT_EQ(notices.front().text, "Server: Archive\n\nNo studies match the search");
}

// ---- failures, error rows, load again ---------------------------------------------------------------

struct FaultCase {
    const char* name;
    vqserver::FaultKind kind;
    // Where to cut the answer, used by the two truncated cases. The test also reads it to decide
    // whether an image must have arrived before the cut.
    long bytes;
};

void PrintTo(const FaultCase& c, std::ostream* os)
{
    *os << c.name;
}

class FaultTest : public DownloadThreadTest, public ::testing::WithParamInterface<FaultCase> {};

// The 600 byte case makes no demand on how many images were stored. The 15000 byte case lies above
// the test's limit of 10000 and must have stored at least one.
INSTANTIATE_TEST_SUITE_P(Faults, FaultTest,
                         ::testing::Values(FaultCase{"Status500", vqserver::FaultKind::Status, 0},
                                           FaultCase{"Dropped", vqserver::FaultKind::DropBeforeAnswer, 0},
                                           FaultCase{"Truncated", vqserver::FaultKind::DropAfterBytes, 600},
                                           FaultCase{"TruncatedLater", vqserver::FaultKind::DropAfterBytes, 15000},
                                           FaultCase{"ErrorMark", vqserver::FaultKind::ErrorMark, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(FaultTest, TheUnfinishedRestOfAChainIsKeptAndLoadsAgain)
{
    vqserver::ArchiveTestServer& server = StartServer();
    const Images chosen = ChooseTwoSeries(server.Holdings(), 4);
    ASSERT_NE(chosen.study, nullptr);
    const auto a = vqtest::ImagesOf(*chosen.seriesA);
    const vqserver::CatalogueStudy& study = *chosen.study;
    AddFault(GetParam().kind, 897, 0, GetParam().bytes, 1, "Image not available");
    // The limit equals the number of images and all are pushed before the start, so the four go
    // out as one chain and meet the fault together.
    CDownloadThread& thread = NewThread(THREAD_TYPE_IMAGE_REGULAR, "POST", 4);
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(thread.Push(Image(study, *chosen.seriesA, *a[i]), 0, false), 0);
    ASSERT_TRUE(thread.Start());
    // Both conditions are needed: the error list shows that the rest was kept, and the queued
    // count of 0 that the thread has finished with the chain.
    ASSERT_TRUE(WaitFor([&] { return thread.GetErrorListCount() == 1 && thread.GetQueuedCount() == 0; }));
    // Completed images are already off the chain. If two arrived before the cut, the error row and
    // the failed counter must both say 2.
    const int stored = Done();
    if (GetParam().bytes > 10000)
        EXPECT_GE(stored, 1) << "images arrived before the cut";
    // The failed count is the session's: the images of the chain that did not arrive.
    EXPECT_EQ(GetMonitorFailedCounter(0), 4 - stored);
    LoadStatusItemList rows;
    ASSERT_TRUE(thread.GetErrorQueueItemList(&rows));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].kind, LOAD_STATUS_ERROR);
    EXPECT_EQ(rows[0].count, 4 - stored);
    EXPECT_EQ(rows[0].seriesUID, chosen.seriesA->seriesUID);
    EXPECT_FALSE(rows[0].messageText.empty());
    // The status rows and the separate error list are two views of the same failed chain and have
    // to show the same text.
    EXPECT_EQ(rows[0].messageText, thread.CreateErrorQueueItemList()->front().messageText);

    int count = 0;
    // Starts at a value that no image of this test uses, so the 0 afterwards proves that the call
    // filled it in.
    int monitor = 5;
    thread.LoadAgainSeries(chosen.seriesA->seriesUID, "", "", count, monitor);
    // The count is of entries in the error list, not of images: the kept rest is one chain,
    // whatever its length.
    EXPECT_EQ(count, 1);
    EXPECT_EQ(monitor, 0);
    // The total has to be exactly 4. The retry therefore completes the missing images alone, and
    // those stored the first time are not reported again.
    ASSERT_TRUE(WaitFor([&] { return Done() == 4; }));
    EXPECT_EQ(thread.GetErrorListCount(), 0u);
    EXPECT_EQ(LogOf(897).size(), 2u) << "the retry reached the server";
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(std::filesystem::exists(PatientFolder(study.patientID) / FileNameOf(a[i]->objectName)));
}

TEST_F(DownloadThreadTest, RowsShowRunningQueuedAndFailedSeries)
{
    vqserver::ArchiveTestServer& server = StartServer();
    const Images chosen = ChooseTwoSeries(server.Holdings(), 5);
    ASSERT_NE(chosen.study, nullptr);
    const auto a = vqtest::ImagesOf(*chosen.seriesA);
    const auto b = vqtest::ImagesOf(*chosen.seriesB);
    const vqserver::CatalogueStudy& study = *chosen.study;
    CDownloadThread& thread = NewThread(THREAD_TYPE_IMAGE_REGULAR, "POST", 3);
    // Nothing runs yet, so the five images are five queue entries. The status list gathers them
    // into one row for the series.
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(thread.Push(Image(study, *chosen.seriesA, *a[i]), 0, false), 0);
    LoadStatusItemList rows;
    ASSERT_TRUE(thread.GetLoadStatusItemList(&rows));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].kind, LOAD_STATUS_QUEUED);
    EXPECT_EQ(rows[0].count, 5);
    EXPECT_EQ(rows[0].patientID, study.patientID);
    EXPECT_EQ(rows[0].seriesDescription, chosen.seriesA->description);
    EXPECT_EQ(thread.GetStudyImagesWaiting(CObjID("Archive", CFacility(), study.studyUID)), 5);

    // Three run as one chain (the answer is slow), two wait: still one row of five.
    AddFault(vqserver::FaultKind::Delay, 897, 4000, 0, 1);
    ASSERT_TRUE(thread.Start());
    // A running chain counts as one: one chain of three plus two waiting items gives a queued
    // count of 3, although five images are open.
    ASSERT_TRUE(WaitFor([&] { return thread.GetNormalQueueLength() == 2 && thread.GetQueuedCount() == 3; }));
    rows.clear();
    ASSERT_TRUE(thread.GetLoadStatusItemList(&rows));
    ASSERT_EQ(rows.size(), 1u);
    // The row covers running and waiting images of the series, 3 + 2 = 5, and takes the running
    // state as soon as a part of them runs.
    EXPECT_EQ(rows[0].kind, LOAD_STATUS_RUNNING);
    EXPECT_EQ(rows[0].count, 5);
    EXPECT_EQ(thread.GetStudyImagesWaiting(CObjID("Archive", CFacility(), study.studyUID)), 5);

    // Another series of the study, and the same series on a second server's thread: rows of their own.
    second_ = std::make_unique<vqserver::ArchiveTestServer>();
    // The account matches the user name and password that NewThread gives to every thread.
    second_->AddUser(vqserver::Account("demo", "demo"));
    ASSERT_TRUE(second_->Start());
    // This thread is never started, so its rows and counts cannot change while the first thread is
    // busy with the slow answer.
    CDownloadThread& other =
        NewThread(THREAD_TYPE_IMAGE_REGULAR, "POST", 3, DOWNLOAD_SERVER_HTTP, second_.get(), "Second");
    // The series is the one the first thread is loading. Only the nickname differs, which must be
    // enough to give it a row of its own.
    auto sameSeries = Image(study, *chosen.seriesA, *a[0]);
    sameSeries->ServerNickname = "Second";
    ASSERT_EQ(other.Push(std::move(sameSeries), 0, false), 0);
    ASSERT_EQ(other.Push(Image(study, *chosen.seriesB, *b[0]), 0, false), 0);
    rows.clear();
    ASSERT_TRUE(thread.GetLoadStatusItemList(&rows));
    // The list is passed on without being cleared: each thread adds its rows, so one from the
    // first thread and two from this one make three.
    ASSERT_TRUE(other.GetLoadStatusItemList(&rows));
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].count, 5);
    EXPECT_EQ(rows[1].count + rows[2].count, 2);

    // A popped series leaves the rows at once; the count covers both queues.
    int count = 0;
    int monitor = -1;
    // The same image goes into the high-priority queue with monitor 2, so the pop below finds one
    // match in each queue.
    ASSERT_EQ(other.Push(Image(study, *chosen.seriesB, *b[0], "POST", 2), 1, false), 0);
    other.PopAllForSeries(chosen.seriesB->seriesUID, "", "", count, monitor);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(monitor, 2) << "the monitor of the last match: the high-priority queue is walked last";
    rows.clear();
    ASSERT_TRUE(other.GetLoadStatusItemList(&rows));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].serverNickname, "Second");
    // Lets the started thread finish its delayed chain and the last two images. The second thread
    // adds nothing, so five is the complete number.
    ASSERT_TRUE(WaitFor([&] { return Done() == 5; }));
}

TEST_F(DownloadThreadTest, PopsReorderAndRemoveWithoutLeaks)
{
    vqserver::ArchiveTestServer& server = StartServer();
    const Images chosen = ChooseTwoSeries(server.Holdings(), 3);
    ASSERT_NE(chosen.study, nullptr);
    const auto a = vqtest::ImagesOf(*chosen.seriesA);
    const auto b = vqtest::ImagesOf(*chosen.seriesB);
    const vqserver::CatalogueStudy& study = *chosen.study;
    // The thread is not started, so the test itself plays the worker and the queues change only
    // through the calls below.
    CDownloadThread& thread = NewThread(THREAD_TYPE_IMAGE_REGULAR, "POST", 1);
    // Every image request carries the cache record its requester gave it: removal frees it.
    auto push = [&](const vqserver::CatalogueSeries& series, const vqserver::CatalogueObject& o, int monitor,
                    int queue) {
        auto item = Image(study, series, o, "POST", monitor);
        item->Requesters.front().SetPayload(std::make_unique<CGlobbItem>());
        ASSERT_EQ(thread.Push(std::move(item), queue, false), 0);
    };
    push(*chosen.seriesA, *a[0], 0, 0);
    push(*chosen.seriesB, *b[0], 0, 0);
    push(*chosen.seriesA, *a[1], 1, 0);
    // The normal queue now holds A0, B0 and A1, the high-priority queue A2. The last two belong to
    // monitor 1, which is what its counter shows.
    push(*chosen.seriesA, *a[2], 1, 1);
    EXPECT_EQ(GetMonitorCounter(1), 2);

    // The nickname is written in lower case here while the items carry "Archive". The move works
    // only if the comparison ignores case.
    thread.MoveSeriesToHead(chosen.seriesB->seriesUID, "archive", "");
    std::unique_ptr<CDownloadItem> head = thread.GetNextDownloadItems(1);
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(head->SeriesUID, chosen.seriesB->seriesUID) << "the moved series comes first";
    // GetNextDownloadItems handed the item over. It goes back at the head, so that the counts
    // below start from all four items again.
    thread.Push(std::move(head), 0, true);

    // The argument is a monitor index. A1 leaves the normal queue and A2 the high-priority queue,
    // and the two items of monitor 0 stay.
    EXPECT_TRUE(thread.Pop(1));
    EXPECT_EQ(thread.GetQueuedCount(), 2);
    EXPECT_EQ(GetMonitorCounter(1), 0);
    LoadStatusItemList rows;
    ASSERT_TRUE(thread.GetLoadStatusItemList(&rows));
    int queued = 0;
    for (const LoadStatusItem& row : rows)
        queued += row.count;
    EXPECT_EQ(queued, 2);

    EXPECT_TRUE(thread.PopAll());
    EXPECT_EQ(thread.GetQueuedCount(), 0);
    EXPECT_EQ(GetMonitorCounter(0), 0);
    rows.clear();
    ASSERT_TRUE(thread.GetLoadStatusItemList(&rows));
    EXPECT_TRUE(rows.empty());
    // The waiting count of a study has to follow removal as well as download, so after the pop
    // nothing may be left for it.
    EXPECT_EQ(thread.GetStudyImagesWaiting(CObjID("Archive", CFacility(), study.studyUID)), 0);
}

TEST_F(DownloadThreadTest, PopAllStopsTheRunningImageRequestAndKeepsTheErrorList)
{
    vqserver::ArchiveTestServer& server = StartServer();
    const Images chosen = ChooseTwoSeries(server.Holdings(), 3);
    ASSERT_NE(chosen.study, nullptr);
    const auto a = vqtest::ImagesOf(*chosen.seriesA);
    const vqserver::CatalogueStudy& study = *chosen.study;
    CDownloadThread& thread = NewThread(THREAD_TYPE_IMAGE_REGULAR, "POST", 1);
    // A failed request first: its rest stays in the error list through the pop.
    AddFault(vqserver::FaultKind::Status, 897, 0, 0, 1);
    vqserver::FaultRule slow;
    slow.kind = vqserver::FaultKind::Delay;
    slow.command = 897;
    // The delay begins with the second request. The first one is meant to fail quickly and fill
    // the error list.
    slow.firstRequest = 2;
    slow.milliseconds = 8000;
    server.AddFault(slow);
    ASSERT_EQ(thread.Push(Image(study, *chosen.seriesA, *a[0]), 0, false), 0);
    ASSERT_TRUE(thread.Start());
    ASSERT_TRUE(WaitFor([&] { return thread.GetErrorListCount() == 1 && thread.GetQueuedCount() == 0; }));
    // These two are pushed after the failure: a[1] becomes the running request held by the delay,
    // and a[2] waits behind it.
    ASSERT_EQ(thread.Push(Image(study, *chosen.seriesA, *a[1]), 0, false), 0);
    ASSERT_EQ(thread.Push(Image(study, *chosen.seriesA, *a[2]), 0, false), 0);
    ASSERT_TRUE(WaitFor([&] { return thread.GetQueuedCount() == 2 && thread.GetNormalQueueLength() == 1; }));
    std::this_thread::sleep_for(200ms);  // let the request reach the server's delay
    // The first failure has already produced a critical notice, so the later check compares with
    // this count and not with zero.
    const int criticalBefore = window_.Count(RWM_CRITICAL_QUEUE_ERROR_MSG());
    EXPECT_TRUE(thread.PopAll());
    EXPECT_EQ(thread.GetQueuedCount(), 0) << "the running item is forgotten at once";
    // The stopped request ends well before the server's delay, and nobody is told of the cancel.
    ASSERT_EQ(thread.Push(Image(study, *chosen.seriesA, *a[2]), 0, false), 0);
    // The limit of 6 s is shorter than the delay of 8 s. The wait can succeed only if the running
    // request was broken off instead of being waited for.
    ASSERT_TRUE(WaitFor([&] { return Done() == 1; }, 6s)) << "the thread serves the next request";
    EXPECT_EQ(window_.Count(RWM_CRITICAL_QUEUE_ERROR_MSG()), criticalBefore);
    // The one entry is the failed first image. The popped request ended as a cancel and is not
    // kept for loading again.
    EXPECT_EQ(thread.GetErrorListCount(), 1u);
    EXPECT_EQ(GetMonitorCounter(0), 0);
}

TEST_F(DownloadThreadTest, APopWhileIdleLeavesTheRequestsPushedAfterItAlone)
{
    // The deletion of the local images pops every queue while nothing runs; the study opened
    // right after must get every image, the first one too.
    vqserver::ArchiveTestServer& server = StartServer();
    const Images chosen = ChooseTwoSeries(server.Holdings(), 3);
    ASSERT_NE(chosen.study, nullptr);
    const auto a = vqtest::ImagesOf(*chosen.seriesA);
    CDownloadThread& thread = NewThread(THREAD_TYPE_IMAGE_REGULAR, "POST", 1);
    ASSERT_TRUE(thread.Start());
    // Repeated because the pop has to meet the worker in its idle wait, and a single round might
    // miss the moment.
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(WaitFor([&] { return Done() == round && thread.GetQueuedCount() == 0; }));
        // The worker is back in its idle wait.
        std::this_thread::sleep_for(20ms);
        // A pop also stops a running request. Here nothing runs, and that stop must not be left
        // over for the image pushed in the next step.
        EXPECT_TRUE(thread.PopAll());
        ASSERT_EQ(thread.Push(Image(*chosen.study, *chosen.seriesA, *a[static_cast<std::size_t>(round)]), 0, false), 0);
        ASSERT_TRUE(WaitFor([&] { return Done() == round + 1; }, 6s)) << "round " << round;
    }
    // One request per image and an empty error list: no image was cancelled and none had to be
    // asked for twice.
    EXPECT_EQ(LogOf(897).size(), 3u);
    EXPECT_EQ(thread.GetErrorListCount(), 0u);
}

// ---- local requests ---------------------------------------------------------------------------------

TEST_F(DownloadThreadTest, LocalRequestsRunAgainstTheSeededCache)
{
    // A cached series list of three images of one study, and the study listed on monitor 0: the
    // rows are written here with sqlite3's SQL.
    const std::string study = "1.2.840.99.1";
    for (const char* sql : {CACHE_DB_SQL_CREATE_CACHE_USERS_TBL, CACHE_DB_SQL_CREATE_CACHE_USER_ACCESS_TBL})
        Exec(sql);
    // Three rows that differ in image UID and file name, ending in 0, 1 and 2, and share one
    // series. They are marked as cached, and the local series list is answered from them.
    for (int i = 0; i < 3; ++i)
        Exec(StrFormat(
            "INSERT INTO CACHE_GLOBB (ServerNick, Facility, StudyUID, SeriesUID, ImageSopUID, ImageFilename, "
            "ImageSopClassType, IsItemCached) VALUES ('Off-line', '', '%s', '%s.1', '%s.1.%d', 'f%d.dcm', 1, 1)",
            study.c_str(), study.c_str(), study.c_str(), i, i));
    // The study must be listed for monitor 0, because the series-list request later writes its
    // digest into this row.
    Exec(StrFormat("INSERT INTO TEMP_GLOBA (MonitorIdx, ServerNick, Facility, PatientID, StudyUID) VALUES (0, "
                   "'Off-line', '', 'P1', '%s')",
                   study.c_str()));
    // No test server is started, so whatever succeeds below was answered from the database alone.
    CDownloadThread& thread = NewThread(THREAD_TYPE_COMMAND, "POST", 1, DOWNLOAD_SERVER_OFFLINE, nullptr, "Off-line");

    auto search = std::make_unique<CDownloadItem>(REQUEST_GLOBA);
    search->PatientIDLike = "NOBODY*";
    search->Requesters.front() = Record(1);
    ASSERT_EQ(thread.Push(std::move(search), 0, false), 0);
    auto quiet = std::make_unique<CDownloadItem>(REQUEST_GLOBA);
    quiet->PatientIDLike = "NOBODY2*";
    // The search is like the first one and also finds nobody. It differs in this flag, so the
    // single notice expected below must belong to the first.
    quiet->NoEmptyResultNotice = true;
    quiet->Requesters.front() = Record(2);
    ASSERT_EQ(thread.Push(std::move(quiet), 0, false), 0);
    auto series = std::make_unique<CDownloadItem>(REQUEST_GLOBB);
    series->ServerNickname = "Off-line";
    series->PatientID = "P1";
    series->StudyUID = study;
    series->Requesters.front() = Record(3);
    ASSERT_EQ(thread.Push(std::move(series), 0, false), 0);
    // Each item uses its own code as wParam, so the list of completions shows which of the three
    // told its requester.
    for (const int code : {DM_COMMAND_GET_UPDATE_MESSAGE_LOCAL, SET_POWER_MODE_STATUS, GET_POWER_MODE_STATUS}) {
        auto item = std::make_unique<CDownloadItem>(code);
        item->Requesters.front() = Record(static_cast<WPARAM>(code));
        ASSERT_EQ(thread.Push(std::move(item), 0, false), 0);
    }
    ASSERT_TRUE(thread.Start());
    // Three of the six requests succeed and three fail. Waiting for both counts makes sure that
    // the last one has been filed in the error list.
    ASSERT_TRUE(WaitFor([&] { return thread.GetQueuedCount() == 0 && thread.GetErrorListCount() == 3; }));
    platform::ProcessPostedMessages();

    const auto notices = window_.Of(RWM_INFORMATION_QUEUE_MESSAGE_MSG());
    ASSERT_EQ(notices.size(), 1u) << "only the search that asked for it shows the empty result";
    EXPECT_EQ(notices.front().text, "Work Offline\n\nSearch found 0 patients.");
    std::vector<WPARAM> done;
    for (const TestWindow::Message& m : window_.Of(RWM_TEST_DONE()))
        done.push_back(m.wParam);
    EXPECT_EQ(done, (std::vector<WPARAM>{1, 2, 3, DM_COMMAND_GET_UPDATE_MESSAGE_LOCAL}))
        << "the searches and the series list succeed; code 56 tells its requester of the failure";
    // The three seeded cache rows must have been copied into the list of monitor 0.
    EXPECT_EQ(
        Sqlite3(StrFormat("SELECT COUNT(*) FROM TEMP_GLOBB WHERE MonitorIdx = 0 AND StudyUID = '%s'", study.c_str())),
        "3\n");
    // "offline00000003" and its closing zero byte: the digest's 16 bytes.
    EXPECT_EQ(Sqlite3(StrFormat("SELECT hex(GlobbMD5) FROM TEMP_GLOBA WHERE StudyUID = '%s'", study.c_str())),
              "6F66666C696E65303030303030303300\n");
    LoadStatusItemList rows;
    ASSERT_TRUE(thread.GetErrorQueueItemList(&rows));
    ASSERT_EQ(rows.size(), 1u) << "the three failures share one (empty) series";
    EXPECT_EQ(rows[0].count, 3);
    // Searching backwards from position 0 tests for a prefix: the message has to begin with the
    // text for the code and may go on with details.
    EXPECT_EQ(rows[0].messageText.rfind(GetDownloadErrorText(-6), 0), 0u);
}

TEST_F(DownloadThreadTest, DicomAndJsonServersEndNonLocalItemsAndMediaUsesTheStandIn)
{
    CDownloadThread& dicom = NewThread(THREAD_TYPE_COMMAND, "POST", 1, DOWNLOAD_SERVER_DICOM, nullptr, "Pacs");
    CDownloadThread& media = NewThread(THREAD_TYPE_DICOMDIR, "POST", 1, DOWNLOAD_SERVER_OFFLINE, nullptr, "Off-line");
    auto report = std::make_unique<CDownloadItem>(REQUEST_REPORT);
    report->Requesters.front() = Record();
    ASSERT_EQ(dicom.Push(std::move(report), 0, false), 0);
    auto copy = std::make_unique<CDownloadItem>(DICOMDIR_COPY_SERIES);
    copy->SeriesUID = "9.8.7";
    // Three extra pending plus the item itself give the 4 checked after the push. The report on
    // the other thread adds nothing to it.
    copy->ExtraPendingCount = 3;
    copy->Requesters.front() = Record(6);
    ASSERT_EQ(media.Push(std::move(copy), 0, false), 0);
    EXPECT_EQ(GetMonitorCounter(0), 4);
    ASSERT_TRUE(dicom.Start());
    ASSERT_TRUE(media.Start());
    // The threads run independently and may fail in either order, so the wait covers both error
    // lists.
    ASSERT_TRUE(WaitFor([&] { return dicom.GetErrorListCount() == 1 && media.GetErrorListCount() == 1; }));
    platform::ProcessPostedMessages();
    LoadStatusItemList rows;
    ASSERT_TRUE(dicom.GetErrorQueueItemList(&rows));
    EXPECT_EQ(rows.at(0).messageText.rfind(GetDownloadErrorText(-5), 0), 0u);
    // The call appends to the list, so it is emptied before the second thread is asked and the
    // first row is then that thread's own.
    rows.clear();
    ASSERT_TRUE(media.GetErrorQueueItemList(&rows));
    EXPECT_EQ(rows.at(0).messageText.rfind(GetDownloadErrorText(-20), 0), 0u);
    // The media window gets one start and one finish even though the copy fails, so a frame that
    // shows progress is not left waiting.
    EXPECT_EQ(window_.Count(RWM_START_DICOMDIR_PROCESS_SERIES()), 1);
    EXPECT_EQ(window_.Count(RWM_FINISH_DICOMDIR_PROCESS_SERIES()), 1);
    EXPECT_EQ(window_.Of(RWM_FINISH_DICOMDIR_PROCESS_SERIES()).front().text, "9.8.7");
}

// ---- locks and stop ---------------------------------------------------------------------------------

TEST_F(DownloadThreadTest, SeriesListRequestsOfTwoServersNeverOverlap)
{
    vqserver::ArchiveTestServer& server = StartServer();
    second_ = std::make_unique<vqserver::ArchiveTestServer>();
    second_->AddUser(vqserver::Account("demo", "demo"));
    ASSERT_TRUE(second_->Start());
    const vqserver::CatalogueStudy& study = server.Holdings().Studies().front();
    constexpr int kDelayMs = 700;
    // Each server gets its own delay rule, since the helper of the fixture reaches only the first
    // one. With one delay missing, the time check below would prove nothing.
    for (vqserver::ArchiveTestServer* s : {&server, second_.get()}) {
        vqserver::FaultRule rule;
        rule.kind = vqserver::FaultKind::Delay;
        rule.command = 640;
        rule.milliseconds = kDelayMs;
        s->AddFault(rule);
    }
    CDownloadThread& one = NewThread(THREAD_TYPE_COMMAND);
    CDownloadThread& two = NewThread(THREAD_TYPE_COMMAND, "POST", 1, DOWNLOAD_SERVER_HTTP, second_.get(), "Second");
    // The requests name the same study but carry different nicknames and run on different threads,
    // so they share neither a queue nor a server.
    auto seriesList = [&](const std::string& nickname) {
        return Item(REQUEST_GLOBB, "POST", [&](CDownloadItem& i) {
            i.ServerNickname = nickname;
            i.PatientID = study.patientID;
            i.StudyUID = study.studyUID;
        });
    };
    ASSERT_EQ(one.Push(seriesList("Archive"), 0, false), 0);
    ASSERT_EQ(two.Push(seriesList("Second"), 0, false), 0);
    // Taken before either thread starts, so the measured time holds both delays. Two answers in
    // parallel would take about 700 ms; one after the other takes at least 1400 ms.
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(one.Start());
    ASSERT_TRUE(two.Start());
    ASSERT_TRUE(WaitFor([&] { return Done() == 2; }));
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // Each answer takes its delay; one after the other they cannot take less than both.
    EXPECT_GE(elapsed, std::chrono::milliseconds(2 * kDelayMs));
    EXPECT_EQ(LogOf(640).size(), 1u);
    EXPECT_EQ(LogOf(640, second_.get()).size(), 1u);
}

TEST_F(DownloadThreadTest, ATricklingAnswerEndsAsATimeOutAndTheThreadTakesItsNextRequest)
{
    StartServer();
    // One byte every 2 s never trips the silence time-out of 10 s; the minimum rate over a
    // window of 4 s ends it.
    gDataFromINI->MinimumTransferRate = 1024;
    gDataFromINI->MinimumTransferRateWindow = 4;
    AddFault(vqserver::FaultKind::SlowBody, 262, 2000, 1, 1);
    CDownloadThread& thread = NewThread(THREAD_TYPE_COMMAND);
    ASSERT_EQ(thread.Push(Search("TRICKLE", 1), 0, false), 0);
    // Queued behind the slow search, this shows that the thread goes on after it has given up the
    // trickling answer.
    ASSERT_EQ(thread.Push(Search("NEXT", 2), 0, false), 0);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(thread.Start());
    // A failed search sends a completion too, so two are expected although only one request
    // succeeds.
    ASSERT_TRUE(WaitFor([&] { return Done() == 2; }, 20s));
    // The bound is the window of 4 s plus 4 s of leeway for the rest, including the second search.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 4s + 4s);
    const auto done = window_.Of(RWM_TEST_DONE());
    ASSERT_EQ(done.size(), 2u);
    ASSERT_EQ(window_.Count(RWM_CRITICAL_QUEUE_ERROR_MSG()), 1);
    const std::string shown = window_.Of(RWM_CRITICAL_QUEUE_ERROR_MSG()).front().text;
    // The notice starts with the ordinary time-out text for -2. The check after it looks for the
    // added detail about the transfer rate, which tells this ending from a silent server.
    EXPECT_EQ(shown.rfind("Server: Archive\n\n" + GetDownloadErrorText(-2) + "\n", 0), 0u) << shown;
    EXPECT_NE(shown.find("bytes a second"), std::string::npos) << shown;
    const auto searches = LogOf(262);
    ASSERT_EQ(searches.size(), 2u);
    EXPECT_NE(searches[1].options.find("PatientIDLike=NEXT"), std::string::npos);
    EXPECT_EQ(searches[1].status, 200);
}

TEST_F(DownloadThreadTest, StopDuringASlowAnswerEndsTheThreadWithinASecond)
{
    StartServer();
    AddFault(vqserver::FaultKind::Delay, 262, 5000, 0, 1);
    CDownloadThread& thread = NewThread(THREAD_TYPE_COMMAND);
    ASSERT_EQ(thread.Push(Search("SLOW"), 0, false), 0);
    ASSERT_TRUE(thread.Start());
    ASSERT_TRUE(WaitFor([&] { return Running(thread); }));
    std::this_thread::sleep_for(100ms);  // let the request reach the server's delay
    // The clock starts just before the stop, so the wait for the request to get going is not part
    // of the measured second.
    const auto start = std::chrono::steady_clock::now();
    thread.Stop();
    // The answer would come after 5 s. Joining within 1 s means that the stop interrupts the
    // waiting request and is not just looked at between two requests.
    EXPECT_TRUE(thread.Join(1s));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    EXPECT_EQ(thread.GetExitCode(), 0);
}

// ---- completion records and stop-requests ---------------------------------------------------------

// The record's object left with the first notice: the notice of the series list loaded again (and
// failing again) names no object, so the receiver, which owns what it is given, frees nothing twice.
TEST_F(DownloadThreadTest, ASeriesListLoadedAgainAfterItsPayloadLeftPostsNothingFreed)
{
    vqserver::ArchiveTestServer& server = StartServer();
    const vqserver::CatalogueStudy& study = server.Holdings().Studies().front();
    const platform::UINT id = platform::RegisterMessage("VQ_TEST_SERIES_LIST_PAYLOAD");
    std::vector<std::string> received;
    // The handler refers to a vector local to this test, so both notices must have arrived before
    // the body ends; the waits below see to that.
    window_.OnMessage(id, [&](WPARAM, LPARAM l) {
        auto text = platform::TakePayload<std::string>(l);
        received.push_back(text != nullptr ? *text : "<none>");
        return platform::LRESULT(0);
    });
    // Two failures are needed: one for the first request and one for the request loaded again from
    // the error list.
    AddFault(vqserver::FaultKind::Status, 640, 0, 0, 2);
    CDownloadThread& thread = NewThread(THREAD_TYPE_COMMAND);
    auto item = Item(REQUEST_GLOBB, "POST", [&](CDownloadItem& i) {
        i.PatientID = study.patientID;
        i.StudyUID = study.studyUID;
    });
    item->Requesters.front() = DownloadNotifyRecord(window_.Handle(), id, 0);
    // The record owns the string until it posts. The first notice hands it to the receiver, and
    // the record has nothing left to give a second time.
    item->Requesters.front().SetPayload(std::make_unique<std::string>("series list"));
    ASSERT_EQ(thread.Push(std::move(item), 0, false), 0);
    ASSERT_TRUE(thread.Start());
    // A failed series list still notifies its requester, so the first notice arrives although the
    // item goes to the error list.
    ASSERT_TRUE(WaitFor([&] { return received.size() == 1 && thread.GetErrorListCount() == 1; }));
    int count = 0;
    int monitor = -1;
    thread.LoadAgainSeries("", "", "", count, monitor);
    EXPECT_EQ(count, 1);
    ASSERT_TRUE(WaitFor([&] { return received.size() == 2; }));
    EXPECT_EQ(received, (std::vector<std::string>{"series list", "<none>"}));
    EXPECT_EQ(LogOf(640).size(), 2u);
}

// A stop-request that comes after the request was queued but before it starts ends that request
// as a cancel, before it reaches the server; the next runs. A stop-request while nothing waits
// (the thread idle) ends no later request.
TEST_F(DownloadThreadTest, AStopRequestBeforeTheRequestStartsEndsIt)
{
    StartServer();
    CDownloadThread& thread = NewThread(THREAD_TYPE_COMMAND);
    ASSERT_EQ(thread.Push(Search("DOE", 7), 0, false), 0);
    // The thread has not started, but a request is already waiting, so the stop is kept and
    // applied when the worker takes that request up.
    thread.StopRequest();
    ASSERT_TRUE(thread.Start());
    ASSERT_TRUE(WaitFor([&] { return Done() == 1; }));
    // A search that ends without an answer notifies with wParam 0 in place of its own 7. Together
    // with the empty server log this shows that it never went out.
    EXPECT_EQ(window_.Of(RWM_TEST_DONE()).back().wParam, 0u) << "failed, not answered";
    EXPECT_TRUE(LogOf(262).empty());
    EXPECT_EQ(window_.Count(RWM_CRITICAL_QUEUE_ERROR_MSG()), 0) << "a cancel tells nobody";

    // The same search again: the stop was used up by the first one and must not reach this one.
    ASSERT_EQ(thread.Push(Search("DOE", 7), 0, false), 0);
    ASSERT_TRUE(WaitFor([&] { return Done() == 2; }));
    EXPECT_EQ(window_.Of(RWM_TEST_DONE()).back().wParam, 7u) << "the stop ended one request only";
    EXPECT_EQ(LogOf(262).size(), 1u);

    thread.StopRequest();  // nothing waits
    // Twice the idle wait gives the worker time to pass through its wait at least once with the
    // stop present and no request to apply it to.
    std::this_thread::sleep_for(2 * CDownloadThread::kIdleWait);
    ASSERT_EQ(thread.Push(Search("DOE", 7), 0, false), 0);
    ASSERT_TRUE(WaitFor([&] { return Done() == 3; }));
    EXPECT_EQ(window_.Of(RWM_TEST_DONE()).back().wParam, 7u);
    // Three searches were pushed and two reached the server, since only the first was stopped.
    EXPECT_EQ(LogOf(262).size(), 2u);
}

}  // namespace

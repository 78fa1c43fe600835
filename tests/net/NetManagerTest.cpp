// The network services against real download managers and threads and the archive test
// server: the managers' life, the routing of every command code, the dispatcher's decisions,
// the forwards to the queues, the failure and queue states and the shut-down.

#include "cache/CacheProcessThread.h"
#include "config/ServerInfo.h"
#include "model/GLOBAFile.h"
#include "tests/common/LogCapture.h"
#include "platform/Tick.h"
#include "tests/net/NetManagerFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <thread>

namespace {

using namespace vqtest;

// Drives the static NetManager the way the application does: start an archive server, describe it
// in a ServerInfo, start the services, push download items, then poll until the background threads
// have acted. Outcomes are read from outside the threads: messages posted to a window, the
// server's request log, the error lists of the threads, files on disk and the working tables. Push
// answers 0 when an item is taken and 1 when it is refused; a failure after that shows only in
// those other places. The managers are process-wide state, so the order CreateInstance, Init,
// AddServer matters.
class NetManagerTest : public NetManagerFixture {};

TEST_F(NetManagerTest, TwoServersGetManagersThreadsAndFreshWorkingTables)
{
    vqserver::ArchiveTestServer& plain = StartServer();
    vqserver::ArchiveTestServer& tls = StartSecureServer();
    ServerInfo archive = Record("Archive", plain, false);
    archive.sites = {SiteDesc{"North", "", {}, {}, "north text"}, SiteDesc{"South", "S2", {}, {}, "south text"}};
    ServerInfo secure = Record("Secure", tls, true);
    secure.sites = {SiteDesc{"East", "", {}, {}, ""}};

    // With no instance made yet, both calls are refused, even with a complete record.
    EXPECT_FALSE(NetManager::Init(&archive, "demo", "demo"));
    EXPECT_FALSE(NetManager::AddServer(&archive, "demo", "demo"));
    // A row is planted before Init, so that the count of 0 read afterwards shows Init emptied the
    // table and did not merely find it empty.
    GLOBAFile rows;
    ASSERT_TRUE(rows.InsertDummyStudyToDB(0, "Archive"));
    ASSERT_EQ(Sqlite3("SELECT COUNT(*) FROM TEMP_GLOBA;"), "1\n");

    ASSERT_TRUE(NetManager::CreateInstance(spool_, images_, dbPath_, "", 1));
    EXPECT_FALSE(NetManager::CreateInstance(spool_, images_, dbPath_, "", 1));
    EXPECT_TRUE(NetManager::HasCacheProcessThread());
    EXPECT_FALSE(NetManager::AddServer(&archive, "demo", "demo"));  // before Init
    ASSERT_TRUE(NetManager::Init(&archive, "demo", "demo"));
    // Init is refused once it has succeeded; a further login has to go through FreeInstance and
    // CreateInstance first, as at the end of this test.
    EXPECT_FALSE(NetManager::Init(&archive, "demo", "demo"));
    EXPECT_EQ(Sqlite3("SELECT COUNT(*) FROM TEMP_GLOBA;"), "0\n");
    EXPECT_EQ(Sqlite3("SELECT COUNT(*) FROM TEMP_GLOBB;"), "0\n");
    EXPECT_TRUE(std::filesystem::is_directory(spool_));
    EXPECT_TRUE(NetManager::CheckCacheManager());

    ASSERT_TRUE(NetManager::AddServer(&secure, "demo", "demo"));
    // The address is kept for comparison only. Adding a nickname that already has a manager
    // answers true and must leave the same object in place, since its threads and queues may be in
    // use.
    const CDownloadManager* first = nullptr;
    NetManager::WithManager("Archive", [&](CDownloadManager& manager) { first = &manager; });
    EXPECT_TRUE(NetManager::AddServer(&archive, "demo", "demo"));
    NetManager::WithManager("Archive", [&](CDownloadManager& manager) { EXPECT_EQ(&manager, first); });
    // The main manager has no entry in this list, although WithManager reaches it under the empty
    // name further down.
    EXPECT_EQ(NetManager::GetServerNicknames(), (std::vector<std::string>{"Archive", "Secure"}));
    // A null record counts as success and adds no server, while a record without a nickname is
    // refused: the nickname is the key under which a manager is found.
    EXPECT_TRUE(NetManager::AddServer(nullptr, "demo", "demo"));
    ServerInfo unnamed = archive;
    unnamed.nickname.clear();
    EXPECT_FALSE(NetManager::AddServer(&unnamed, "demo", "demo"));

    // A server's manager owns one command thread and the image threads, here three, at indexes 0
    // to 2. The index just past the end gives null instead of reading outside the list. The media
    // directory thread belongs to the main manager alone, which in turn has neither of the other
    // two kinds.
    for (const char* nickname : {"Archive", "Secure"}) {
        ASSERT_TRUE(NetManager::WithManager(nickname, [&](CDownloadManager& manager) {
            EXPECT_EQ(manager.GetServerType(), DOWNLOAD_SERVER_HTTP);
            EXPECT_NE(manager.GetCommandThread(), nullptr);
            EXPECT_EQ(manager.GetImageThreadCount(), 3);
            for (int i = 0; i < 3; ++i)
                EXPECT_NE(manager.GetImageThread(i), nullptr);
            EXPECT_EQ(manager.GetImageThread(3), nullptr);
            EXPECT_EQ(manager.GetDicomDirThread(), nullptr);
        }));
    }
    ASSERT_TRUE(NetManager::WithManager("", [&](CDownloadManager& main) {
        EXPECT_TRUE(main.IsInitialized());
        EXPECT_NE(main.GetDicomDirThread(), nullptr);
        EXPECT_EQ(main.GetCommandThread(), nullptr);
        EXPECT_EQ(main.GetImageThread(0), nullptr);
    }));
    ServerInfo copy;
    // GetServerInfo fills in the caller's own record; for an unknown nickname it answers false.
    ASSERT_TRUE(NetManager::GetServerInfo("Secure", copy));
    EXPECT_TRUE(copy.useHttps);
    EXPECT_EQ(copy.port, tls.Port());
    EXPECT_FALSE(NetManager::GetServerInfo("Nowhere", copy));
    // The lower folders' look-up reaches the managers too, not the configured list's record.
    const ServerInfoList configured = GlobalServerList();
    ServerInfo listed = secure;
    // Port 1 differs from the test server's port, so finding the latter proves which of the two
    // records was read.
    listed.port = 1;
    GlobalServerList() = {listed};
    ServerInfo looked;
    ASSERT_TRUE(LookUpServerRecord("Secure", looked));
    EXPECT_EQ(looked.port, tls.Port());
    EXPECT_FALSE(LookUpServerRecord("Nowhere", looked));
    // The configured list is global and outlives this test, so it is put back for whatever runs
    // next.
    GlobalServerList() = configured;

    // The sites were listed once each, when the manager was made.
    std::vector<std::string> sites;
    for (const NetManager::FacilityDesc& entry : NetManager::GetFacilities())
        sites.push_back(entry.serverNickname + ":" + entry.facility.GetKey() + ":" + entry.siteText);
    // The middle part is the facility's key. A second value is joined to the name by a line break,
    // so South with S2 gives "South\nS2", while North with an empty second value stays "North".
    // Adding Archive again above must not have doubled its two entries.
    EXPECT_EQ(sites,
              (std::vector<std::string>{"Archive:North:north text", "Archive:South\nS2:south text", "Secure:East:"}));

    // Both managers reach their servers, the one by plain HTTP, the other by TLS.
    const vqserver::CatalogueStudy& study = plain.Holdings().Studies().front();
    // Both servers get a report under the same study UID, so one study record serves for both
    // requests and only the nickname decides where each goes.
    plain.AddReport(study.studyUID, "plain report");
    tls.AddReport(study.studyUID, "secure report");
    ASSERT_EQ(NetManager::Push("Archive", Report("Archive", study, 1), 0, false), 0u);
    ASSERT_EQ(NetManager::Push("Secure", Report("Secure", study, 2), 0, false), 0u);
    ASSERT_TRUE(WaitFor([&] { return window_.Count(done_) == 2; }));
    EXPECT_EQ(Requests(plain, kWebReport).size(), 1u);
    EXPECT_EQ(Requests(tls, kWebReport).size(), 1u);

    // Removing a server takes its facilities along, from three entries to two, and later pushes to
    // it are refused with 1. A second removal finds nothing and answers false.
    EXPECT_TRUE(NetManager::RemoveServer(&secure));
    EXPECT_FALSE(NetManager::RemoveServer(&secure));
    EXPECT_EQ(NetManager::GetServerNicknames(), (std::vector<std::string>{"Archive"}));
    EXPECT_EQ(NetManager::GetFacilities().size(), 2u);
    EXPECT_EQ(NetManager::Push("Secure", Report("Secure", study), 0, false), 1u);

    // FreeInstance ends the managers but leaves the cache thread running, so the CreateInstance
    // that follows must succeed with that thread still there. Only FreeInstanceCacheProcessThread
    // ends it.
    NetManager::FreeInstance();
    EXPECT_TRUE(NetManager::GetServerNicknames().empty());
    EXPECT_TRUE(NetManager::HasCacheProcessThread());
    // A login that starts over makes everything again.
    ASSERT_TRUE(NetManager::CreateInstance(spool_, images_, dbPath_, "", 1));
    ASSERT_TRUE(NetManager::Init(&archive, "demo", "demo"));
    NetManager::FreeInstanceCacheProcessThread();
    EXPECT_FALSE(NetManager::HasCacheProcessThread());
}

// One thread setting and the number of image threads it must give. The setting is held between 1
// and 10: 0 and -4 both give 1, 7 stays 7 and 25 gives 10. Access method 1 gives a single thread
// whatever the setting, so 6 becomes 1.
struct ThreadCountCase {
    const char* name;
    int threadsNum;
    int accessMethod;  // 1: C_MOVE
    int expected;
};

class ImageThreadCountTest : public NetManagerFixture, public ::testing::WithParamInterface<ThreadCountCase> {};

TEST_P(ImageThreadCountTest, FollowsTheSettingWithinItsBounds)
{
    vqserver::ArchiveTestServer& server = StartServer();
    // The setting is written before the services start, because the image threads already exist
    // once the manager has been made.
    gDataFromINI->ThreadsNum = GetParam().threadsNum;
    ServerInfo archive = Record("Archive", server, false);
    archive.accessMethod = GetParam().accessMethod;
    StartServices(&archive);
    ASSERT_TRUE(NetManager::WithManager("Archive", [&](CDownloadManager& manager) {
        EXPECT_EQ(manager.GetImageThreadCount(), GetParam().expected);
        // Every possible index is tried, so the test catches a thread too many as well as one too
        // few: with 7 expected, indexes 0 to 6 must be filled and the rest null.
        for (int i = 0; i < kMaxImageThreads; ++i)
            EXPECT_EQ(manager.GetImageThread(i) != nullptr, i < GetParam().expected) << i;
    }));
}

INSTANTIATE_TEST_SUITE_P(Settings, ImageThreadCountTest,
                         ::testing::Values(ThreadCountCase{"Zero", 0, 0, 1}, ThreadCountCase{"Negative", -4, 0, 1},
                                           ThreadCountCase{"Seven", 7, 0, 7}, ThreadCountCase{"TwentyFive", 25, 0, 10},
                                           ThreadCountCase{"CMove", 6, 1, 1}),
                         [](const ::testing::TestParamInfo<ThreadCountCase>& info) { return info.param.name; });

// ---- routing ----------------------------------------------------------------------------------------

struct RouteCase {
    // Also the suffix of the generated test name, so it may hold only letters, digits and
    // underscores and must be unique in the table.
    const char* name;
    int code;
    const char* target;  // "Archive", the main manager, or "" refused
    // Text the log must contain, or "" when nothing is looked for in the log.
    const char* logLine;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in its messages in
// place of the raw bytes of the struct.
void PrintTo(const RouteCase& route, std::ostream* out)
{
    *out << route.name;
}

class PushRouteTest : public NetManagerFixture, public ::testing::WithParamInterface<RouteCase> {};

TEST_P(PushRouteTest, CommandCodeChoosesTheManager)
{
    const RouteCase& route = GetParam();
    vqserver::ArchiveTestServer& server = StartServer();
    ServerInfo archive = Record("Archive", server, false);
    StartServices(&archive);
    LogCapture log(dir_);

    // The target is asked for with an item of its own, because GetPushTarget may write to the item
    // it is given, and the pushed one is handed over to NetManager.
    CDownloadItem probe(route.code);
    probe.ServerNickname = "Archive";
    EXPECT_EQ(NetManager::GetPushTarget("Archive", probe), route.target);

    auto item = std::make_unique<CDownloadItem>(route.code);
    item->ServerNickname = "Archive";
    const unsigned result = NetManager::Push("Archive", std::move(item), 0, false);
    // An empty target stands for a refusal, so the expected result follows from the table: 1 for
    // the unknown codes and for the forward, 0 for the rest.
    EXPECT_EQ(result, std::string(route.target).empty() ? 1u : 0u);
    if (route.logLine[0] != '\0') {
        EXPECT_TRUE(log.Has(route.logLine)) << log.Text();
    }
}

// Every case is pushed under the nickname "Archive", yet the send, print and media codes end at
// the main manager: there the code outweighs the nickname. FORWARD_DCM_FILE is a known code with
// no manager to take it, hence a message of its own. Codes 62 and 63 mark an edge: 62 is still
// routed, 63 is unknown, as are the gaps at 13, 23 and 45.
INSTANTIATE_TEST_SUITE_P(
    Codes, PushRouteTest,
    ::testing::Values(
        RouteCase{"StudyList", REQUEST_GLOBA, "Archive", ""}, RouteCase{"SeriesList", REQUEST_GLOBB, "Archive", ""},
        RouteCase{"Image", REQUEST_IMAGE_REGULAR, "Archive", ""},
        RouteCase{"ReadPreferences", DM_COMMAND_READ_USER_PREFERENCES, "Archive", ""},
        RouteCase{"UrgentFindings", DM_COMMAND_SEND_URGENT_FINDINGS, "Archive", ""},
        RouteCase{"DynamicStudyList", DM_COMMAND_REQUEST_DYNAMIC_GLOBA, "Archive", ""},
        RouteCase{"LocalUpdateMessage", DM_COMMAND_GET_UPDATE_MESSAGE_LOCAL, "Archive", ""},
        RouteCase{"Code62", 62, "Archive", ""}, RouteCase{"SendFile", SEND_DCM_FILE, NetManager::kMainManagerName, ""},
        RouteCase{"SendFileRemote", SEND_DCM_FILE_REMOTE, NetManager::kMainManagerName, ""},
        RouteCase{"Print", DM_COMMAND_PRINT_DCM_FILE, NetManager::kMainManagerName, ""},
        RouteCase{"MediaLists", DICOMDIR_GET_GLOBS, NetManager::kMainManagerName, ""},
        RouteCase{"MediaImportLists", DM_COMMAND_DICOMDIR_GET_IMPORT_GLOBS, NetManager::kMainManagerName, ""},
        RouteCase{"Forward", FORWARD_DCM_FILE, "", "Unable to push item, forward manager is not initialized"},
        RouteCase{"Code13", 13, "", "Unknown DownloadManager command code: 13 "},
        RouteCase{"Code23", 23, "", "Unknown DownloadManager command code: 23 "},
        RouteCase{"Code45", 45, "", "Unknown DownloadManager command code: 45 "},
        RouteCase{"Code0", 0, "", "Unknown DownloadManager command code: 0 "},
        RouteCase{"Code63", 63, "", "Unknown DownloadManager command code: 63 "}),
    [](const ::testing::TestParamInfo<RouteCase>& info) { return info.param.name; });

TEST_F(NetManagerTest, UnknownServerFallsToOfflineThenLocalItemsToTheFirstManager)
{
    vqserver::ArchiveTestServer& plain = StartServer();
    ServerInfo archive = Record("Archive", plain, false);
    ServerInfo zulu = Record("Zulu", plain, false);
    // Zulu is started before Archive, so that a fallback to Archive can only come from nickname
    // order and not from the order of creation.
    StartServices(&zulu);
    ASSERT_TRUE(NetManager::AddServer(&archive, "demo", "demo"));
    LogCapture log(dir_);

    // With no offline manager in place, an ordinary query for an unknown server has nowhere to go:
    // the target is empty and the log names the server.
    CDownloadItem remote(REQUEST_GLOBA);
    remote.ServerNickname = "Nowhere";
    EXPECT_EQ(NetManager::GetPushTarget("Nowhere", remote), "");
    EXPECT_TRUE(log.Has("Unable to push item, server 'Nowhere' not found in the map"));

    CDownloadItem restored(REQUEST_GLOBB);
    restored.ServerNickname = "Nowhere";
    // This exact origin text marks the item as one for local handling, which lets it fall back to
    // the first manager although its server is unknown. The local search flag stays as it was.
    restored.OriginText = "RestoredFromLocalCache";
    EXPECT_EQ(NetManager::GetPushTarget("Nowhere", restored), "Archive");  // first in nickname order
    EXPECT_FALSE(restored.LocalSearch);

    CDownloadItem offline(REQUEST_GLOBA);
    offline.ServerNickname = kOfflineServerName;
    EXPECT_EQ(NetManager::GetPushTarget(kOfflineServerName, offline), "Archive");
    // Asking for the target has changed the item: under the offline nickname it is turned into a
    // local search, so the manager that stands in does not treat it as a query to its own server.
    EXPECT_TRUE(offline.LocalSearch);

    ServerInfo offlineServer;
    offlineServer.type = SERVER_TYPE_OFFLINE;
    offlineServer.nickname = kOfflineServerName;
    ASSERT_TRUE(NetManager::AddServer(&offlineServer, "demo", "demo"));
    NetManager::WithManager(kOfflineServerName, [](CDownloadManager& manager) {
        EXPECT_EQ(manager.GetServerType(), DOWNLOAD_SERVER_OFFLINE);
    });
    // The same kind of item that was refused at the start of the test now finds a taker, since the
    // offline manager comes before the other fallbacks. A nickname that has a manager, such as
    // Zulu, is not affected by it.
    CDownloadItem again(REQUEST_GLOBA);
    again.ServerNickname = "Nowhere";
    EXPECT_EQ(NetManager::GetPushTarget("Nowhere", again), kOfflineServerName);
    EXPECT_EQ(NetManager::GetPushTarget("Zulu", again), "Zulu");
}

TEST_F(NetManagerTest, DispatcherAnswersAQueryTheServerCannotTakeWithMinusOne)
{
    vqserver::ArchiveTestServer& server = StartServer();
    ServerInfo archive = Record("Archive", server, false);
    StartServices(&archive);
    RecordingWindow frame;
    // A third message, unrelated to the two patient list messages, to show that the answer of -1
    // depends on which message the requester asked for.
    const platform::UINT other = platform::RegisterMessage("RWM_TEST_OTHER_LIST");
    frame.Listen(RWM_LOAD_PATIENT_LIST_MSG());
    frame.Listen(RWM_LOAD_PATIENT_LIST_MULT_MSG());
    frame.Listen(other);

    // A work-flow status is a field a plain web archive cannot search by.
    const platform::UINT messages[] = {RWM_LOAD_PATIENT_LIST_MSG(), RWM_LOAD_PATIENT_LIST_MULT_MSG(), other};
    for (std::size_t i = 0; i < 3; ++i) {
        auto item = std::make_unique<CDownloadItem>(REQUEST_GLOBA);
        item->ServerNickname = "Archive";
        item->WorkflowStatus = 2;
        // The requester's own values are 5 and 70 to 72. In the answer, -1 takes the place of the
        // 5, while the last value comes back unchanged and tells the windows' requests apart.
        item->Requesters.front() =
            DownloadNotifyRecord(frame.Handle(), messages[i], 5, static_cast<platform::LPARAM>(70 + i));
        // Push still answers 0: the query is turned down later, by the dispatcher, and the
        // requester learns of it only by message.
        ASSERT_EQ(NetManager::Push("Archive", std::move(item), 0, false), 0u);
    }
    // A good query behind them shows that the dispatcher has passed them.
    auto good = std::make_unique<CDownloadItem>(REQUEST_GLOBA);
    good->ServerNickname = "Archive";
    good->PatientIDLike = "*";
    good->Requesters.front() = DownloadNotifyRecord(window_.Handle(), done_, 9);
    ASSERT_EQ(NetManager::Push("Archive", std::move(good), 0, false), 0u);
    ASSERT_TRUE(WaitFor([&] { return window_.Count(done_) == 1; }));
    // Delivers whatever is still waiting in the message queue, so that the missing third notice
    // means it was not posted rather than not yet seen.
    platform::ProcessPostedMessages();

    ASSERT_EQ(frame.notices.size(), 2u);
    EXPECT_EQ(frame.notices[0].message, RWM_LOAD_PATIENT_LIST_MSG());
    EXPECT_EQ(frame.notices[0].wParam, static_cast<platform::WPARAM>(-1));
    EXPECT_EQ(frame.notices[0].lParam, 70);
    EXPECT_EQ(frame.notices[1].message, RWM_LOAD_PATIENT_LIST_MULT_MSG());
    EXPECT_EQ(frame.notices[1].wParam, static_cast<platform::WPARAM>(-1));
    EXPECT_EQ(frame.notices[1].lParam, 71);
    // Only the good query reached the server; the three others ended before any request was sent.
    EXPECT_EQ(Requests(server, kWebStudyList).size(), 1u);
}

TEST_F(NetManagerTest, SecondIdenticalThumbnailIsAnsweredWithTheFirst)
{
    vqserver::ArchiveTestServer& server = StartServer();
    ServerInfo archive = Record("Archive", server, false);
    StartServices(&archive);
    const vqserver::CatalogueSeries* series = nullptr;
    const vqserver::CatalogueStudy* study = StudyWithSeries(server.Holdings(), 1, &series);
    ASSERT_NE(study, nullptr);
    // The first answer waits, so that the second request finds the first running or queued.
    AddFault(server, vqserver::FaultKind::Delay, kWebImage, 1, 1500);

    const vqserver::CatalogueObject& object = series->objects.front();
    ASSERT_EQ(
        NetManager::Push("Archive", Image("Archive", *study, *series, object, 1, REQUEST_IMAGE_THUMBNAIL), 0, false),
        0u);
    // The same object and kind of request, told apart only by the tag 2. It must be answered from
    // the first one's result, so that both requesters are served by one request.
    ASSERT_EQ(
        NetManager::Push("Archive", Image("Archive", *study, *series, object, 2, REQUEST_IMAGE_THUMBNAIL), 0, false),
        0u);
    ASSERT_TRUE(WaitFor([&] { return window_.Count(done_) == 2; }));
    std::vector<platform::WPARAM> tags;
    for (const auto& notice : window_.notices)
        tags.push_back(notice.wParam);
    // The test fixes who is answered, not in which order, so the tags are sorted before they are
    // compared.
    std::sort(tags.begin(), tags.end());
    EXPECT_EQ(tags, (std::vector<platform::WPARAM>{1, 2}));
    EXPECT_EQ(Requests(server, kWebImage).size(), 1u);
}

// Images that fail stay in the error list of the thread that ran them.
TEST_F(NetManagerTest, ImagesGoToImageThreadZeroOfAWebServer)
{
    vqserver::ArchiveTestServer& server = StartServer();
    ServerInfo archive = Record("Archive", server, false);
    StartServices(&archive);
    // A count of 0 keeps the fault in force for all image requests, where 1 would spend it on the
    // first.
    AddFault(server, vqserver::FaultKind::Status, kWebImage, 0, 0, 500);
    const vqserver::CatalogueSeries* series = nullptr;
    const vqserver::CatalogueStudy* study = StudyWithSeries(server.Holdings(), 3, &series);
    ASSERT_NE(study, nullptr);
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(NetManager::Push("Archive", Image("Archive", *study, *series, series->objects[i]), 0, false), 0u);
    // Both conditions are needed: a request can be in the server's log before its thread has noted
    // the failure, and the zeros checked next mean something only once all three failures are
    // placed.
    ASSERT_TRUE(WaitFor([&] { return Requests(server, kWebImage).size() == 3 && ErrorChains("Archive", 0) == 3; }));
    EXPECT_EQ(ErrorChains("Archive", 1), 0);
    EXPECT_EQ(ErrorChains("Archive", 2), 0);
}

TEST_F(NetManagerTest, ImagesGoRoundTheImageThreadsOfAJsonServer)
{
    vqserver::ArchiveTestServer& server = StartServer();
    ServerInfo json = Record("Json", server, false, SERVER_TYPE_JSON);
    StartServices(&json);
    const vqserver::CatalogueSeries* series = nullptr;
    const vqserver::CatalogueStudy* study = StudyWithSeries(server.Holdings(), 5, &series);
    ASSERT_NE(study, nullptr);
    // No transfer exists for these servers: every image fails where it was queued.
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(NetManager::Push("Json", Image("Json", *study, *series, series->objects[i]), 0, false), 0u);
    // One with a study update pending goes to image thread 0 whatever the turn.
    auto pending = Image("Json", *study, *series, series->objects[4]);
    // Four images in turn go to threads 0, 1, 2 and 0. The fifth would be thread 1's, giving 2, 2
    // and 1, but the pending update sends it to thread 0, giving 3, 1 and 1.
    pending->StudyUpdatePending = true;
    ASSERT_EQ(NetManager::Push("Json", std::move(pending), 0, false), 0u);
    ASSERT_TRUE(WaitFor([&] { return ErrorChains("Json", 0) + ErrorChains("Json", 1) + ErrorChains("Json", 2) == 5; }));
    EXPECT_EQ(ErrorChains("Json", 0), 3);
    EXPECT_EQ(ErrorChains("Json", 1), 1);
    EXPECT_EQ(ErrorChains("Json", 2), 1);
    // The images failed inside the client, without a single request to the server.
    EXPECT_TRUE(server.RequestLog().empty());
}

// ---- states, queues and the shut-down -------------------------------------------------------------

TEST_F(NetManagerTest, FailureAndQueueStatesFollowTheThreads)
{
    vqserver::ArchiveTestServer& server = StartServer();
    ServerInfo archive = Record("Archive", server, false);
    // Both flags start as true, so finding false proves that the call wrote them, even when there
    // is no manager to ask.
    bool failing = true;
    bool uploadFailing = true;
    NetManager::GetFailureStates(failing, uploadFailing);
    EXPECT_FALSE(failing);
    EXPECT_FALSE(uploadFailing);
    StartServices(&archive);
    NetManager::GetFailureStates(failing, uploadFailing);
    EXPECT_FALSE(failing);
    EXPECT_FALSE(NetManager::HasQueuedItems(false));
    EXPECT_FALSE(NetManager::HasQueuedItems(true));

    const vqserver::CatalogueStudy& study = server.Holdings().Studies().front();
    server.AddReport(study.studyUID, "report");
    // The delay of 1.5 seconds keeps the report in hand long enough for the polling to catch it
    // there.
    AddFault(server, vqserver::FaultKind::Delay, kWebReport, 1, 1500);
    ASSERT_EQ(NetManager::Push("Archive", Report("Archive", study, 1), 0, false), 0u);
    ASSERT_TRUE(WaitFor([] { return NetManager::HasQueuedItems(false); }));
    // A request counts from the moment it is queued until it has ended, the running one included.
    // An unknown nickname counts as 0 and is no error.
    EXPECT_EQ(NetManager::GetQueuedCount("Archive"), 1);
    EXPECT_EQ(NetManager::GetQueuedCount("Nowhere"), 0);
    // The message to the window and the removal from the queue are separate steps on another
    // thread, so the test waits for both before it reads the state.
    ASSERT_TRUE(WaitFor([&] { return window_.Count(done_) == 1 && !NetManager::HasQueuedItems(false); }));
    NetManager::GetFailureStates(failing, uploadFailing);
    EXPECT_FALSE(failing);

    // The fault is spent on one request, which leaves the third report free to succeed and clear
    // the failure state.
    AddFault(server, vqserver::FaultKind::Status, kWebReport, 1, 0, 500);
    ASSERT_EQ(NetManager::Push("Archive", Report("Archive", study, 2), 0, false), 0u);
    ASSERT_TRUE(WaitFor([&] {
        NetManager::GetFailureStates(failing, uploadFailing);
        return failing;
    }));
    EXPECT_FALSE(uploadFailing);

    // Ticks count milliseconds: a later success is a later tick.
    std::this_thread::sleep_for(20ms);
    ASSERT_EQ(NetManager::Push("Archive", Report("Archive", study, 3), 0, false), 0u);
    ASSERT_TRUE(WaitFor([&] {
        NetManager::GetFailureStates(failing, uploadFailing);
        return !failing;
    }));
}

// Holds the tick counter still for its lifetime, so that requests end on one tick.
struct FrozenTick {
    FrozenTick() { platform::FreezeTickForTesting(true); }
    ~FrozenTick() { platform::FreezeTickForTesting(false); }
    // A copy's destructor would set the counter running while the original still counted on it
    // standing still.
    FrozenTick(const FrozenTick&) = delete;
    FrozenTick& operator=(const FrozenTick&) = delete;
};

TEST_F(NetManagerTest, AFailureAndASuccessAtTheSameTickAreNoFailure)
{
    vqserver::ArchiveTestServer& plain = StartServer();
    vqserver::ArchiveTestServer& tls = StartSecureServer();
    ServerInfo archive = Record("Archive", plain, false);
    ServerInfo secure = Record("Secure", tls, true);
    StartServices(&archive);
    ASSERT_TRUE(NetManager::AddServer(&secure, "demo", "demo"));
    const vqserver::CatalogueStudy& study = plain.Holdings().Studies().front();
    plain.AddReport(study.studyUID, "report");
    tls.AddReport(study.studyUID, "report");
    std::map<std::string, vqserver::ArchiveTestServer*> servers{{"Archive", &plain}, {"Secure", &tls}};

    // One report request that the server answers (or refuses with 500), waited for until its
    // thread has noted the outcome (the request is no longer queued nor running).
    platform::WPARAM tag = 0;
    // The ASSERT lines in here return only from the lambda, so after a failed one the test itself
    // goes on with its next step.
    const auto request = [&](const std::string& nickname, bool fails) {
        vqserver::ArchiveTestServer& server = *servers[nickname];
        if (fails)
            AddFault(server, vqserver::FaultKind::Status, kWebReport, 1, 0, 500);
        // The server's log grows through all the cases, so the new request is recognised by the
        // count rising by one from here.
        const std::size_t asked = Requests(server, kWebReport).size();
        ASSERT_EQ(NetManager::Push(nickname, Report(nickname, study, ++tag), 0, false), 0u);
        ASSERT_TRUE(WaitFor([&] {
            return Requests(server, kWebReport).size() == asked + 1 && NetManager::GetQueuedCount(nickname) == 0;
        }));
        // Confirms that the fault struck this very request, and that none was left over from an
        // earlier one.
        ASSERT_EQ(Requests(server, kWebReport).back().status, fails ? 500 : 200);
    };
    struct Case {
        const char* what;
        std::string first;
        bool firstFails;
        std::string second;
        bool secondFails;
    };
    // The failure state compares the newest failure with the newest success over all servers. In
    // the third case Archive fails and Secure succeeds at the same tick T; as T is not later than
    // T, that is no failure. Judged server by server, Archive's last outcome would have counted as
    // one.
    const Case cases[] = {
        {"one server, the failure first", "Archive", true, "Archive", false},
        {"one server, the success first", "Archive", false, "Archive", true},
        {"a failure on one server, a success on the other", "Archive", true, "Secure", false},
        {"a success on one server, a failure on the other", "Secure", false, "Archive", true},
    };
    bool failing = true;
    bool uploadFailing = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            // The inner block ends the freeze before the results are checked, and the wait for a
            // later tick after the loop would not end with the counter standing still.
            FrozenTick frozen;
            request(c.first, c.firstFails);
            request(c.second, c.secondFails);
            NetManager::GetFailureStates(failing, uploadFailing);
        }
        EXPECT_FALSE(failing);
        EXPECT_FALSE(uploadFailing);
    }

    // A failure on a later tick than every success is one.
    const std::uint32_t last = platform::GetTickCount();
    // Waits until the counter has moved on, so that the failure that follows is strictly later
    // than any success so far.
    while (platform::GetTickCount() == last)
        std::this_thread::sleep_for(1ms);
    request("Secure", true);
    NetManager::GetFailureStates(failing, uploadFailing);
    EXPECT_TRUE(failing);
    EXPECT_FALSE(uploadFailing);
}

TEST_F(NetManagerTest, QueueForwardsReachTheImageThreads)
{
    vqserver::ArchiveTestServer& server = StartServer();
    // With a single image thread all images share one queue, which makes the counts below exact.
    gDataFromINI->ThreadsNum = 1;
    ServerInfo archive = Record("Archive", server, false);
    StartServices(&archive);
    const vqserver::CatalogueSeries* series = nullptr;
    const vqserver::CatalogueStudy* study = StudyWithSeries(server.Holdings(), 6, &series);
    ASSERT_NE(study, nullptr);
    // The first image holds the thread while the others wait in its queue.
    AddFault(server, vqserver::FaultKind::Delay, kWebImage, 1, 3000);
    ASSERT_EQ(NetManager::Push("Archive", Image("Archive", *study, *series, series->objects[0]), 0, false), 0u);
    // The first image must be running before the others are pushed, or the pops below could remove
    // it too and the counts would be off.
    ASSERT_TRUE(WaitFor([&] { return server.RequestsArrived(kWebImage) == 1; }));
    ASSERT_EQ(NetManager::GetQueuedCount("Archive"), 1);
    for (int i = 1; i < 6; ++i) {
        auto item = Image("Archive", *study, *series, series->objects[static_cast<std::size_t>(i)]);
        // Images 1 to 3 belong to monitor 0 and images 4 and 5 to monitor 1, so that a pop by
        // monitor has something to leave behind.
        item->MonitorIndex = i < 4 ? 0 : 1;
        ASSERT_EQ(NetManager::Push("Archive", std::move(item), 0, false), 0u);
    }
    ASSERT_TRUE(WaitFor([&] { return NetManager::GetQueuedCount("Archive") == 6; }));
    // The running image still waits to be stored.
    EXPECT_EQ(NetManager::GetStudyImagesWaiting(CObjID("Archive", CFacility(), study->studyUID)), 6);

    LoadStatusItemList rows;
    NetManager::GetLoadStatusItemList(rows, false);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.front().seriesUID, series->seriesUID);
    LoadStatusItemList uploads;
    // The upload list is kept apart from the downloads, and nothing was sent here.
    NetManager::GetLoadStatusItemList(uploads, true);
    EXPECT_TRUE(uploads.empty());

    // Monitor 1's two images go; then the series' other queued ones.
    ASSERT_TRUE(NetManager::Pop(1));
    // Six less monitor 1's two leaves the running image and three queued ones, all for monitor 0.
    EXPECT_EQ(NetManager::GetQueuedCount("Archive"), 4);
    // All that is queued belongs to this one series, so the call leaves the counts as they are.
    NetManager::MoveSeriesToHead(series->seriesUID, "Archive", "");
    int count = 0;
    int monitor = -1;
    // Reports through its last two output values how many images were taken out and the monitor
    // they were for. The running image is not among them, so of the four left, three go.
    NetManager::PopAllForSeries(series->seriesUID, "Archive", "", count, monitor, false);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(monitor, 0);
    // At most the running image is left, and it may have ended in the meantime.
    EXPECT_LE(NetManager::GetQueuedCount("Archive"), 1);
    ASSERT_TRUE(NetManager::PopAll(false));
    ASSERT_TRUE(NetManager::PopAll(true));
    // The image being fetched ends only with its delayed answer, so the queue is waited for and
    // not checked at once.
    ASSERT_TRUE(WaitFor([&] { return NetManager::GetQueuedCount("Archive") == 0; }));
}

TEST_F(NetManagerTest, ServerDroppingEveryConnectionLeavesErrorRowsThatLoadAgain)
{
    vqserver::ArchiveTestServer& server = StartServer();
    gDataFromINI->ThreadsNum = 2;
    ServerInfo archive = Record("Archive", server, false);
    StartServices(&archive);
    const vqserver::CatalogueSeries* series = nullptr;
    const vqserver::CatalogueStudy* study = StudyWithSeries(server.Holdings(), 4, &series);
    ASSERT_NE(study, nullptr);
    // The server breaks off each image transfer until ClearFaults is called, so none of the four
    // can succeed before then.
    AddFault(server, vqserver::FaultKind::DropAfterBytes, kWebImage, 0);
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(NetManager::Push("Archive", Image("Archive", *study, *series, series->objects[i], 10 + i), 0, false),
                  0u);
    LoadStatusItemList errors;
    ASSERT_TRUE(WaitFor([&] {
        // The list is emptied for each poll, so that rows from an earlier look are not added to
        // the sum.
        errors.clear();
        NetManager::GetErrorQueueItemList(errors, false);
        int failed = 0;
        for (const LoadStatusItem& row : errors)
            failed += row.count;
        return failed == 4 && NetManager::GetQueuedCount("Archive") == 0;
    }));
    // Four failures of one series make one row whose count is 4, even though two image threads
    // were at work.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors.front().seriesUID, series->seriesUID);
    EXPECT_EQ(errors.front().serverNickname, "Archive");
    bool failing = false;
    bool uploadFailing = false;
    NetManager::GetFailureStates(failing, uploadFailing);
    EXPECT_TRUE(failing);

    // The server answers again: the failed series loads again and every image arrives.
    server.ClearFaults();
    // Messages posted so far are set aside, so only those for the second loading are counted
    // later.
    const std::size_t before = window_.Count(done_);
    int count = 0;
    int monitor = -1;
    NetManager::LoadAgainSeries(series->seriesUID, "Archive", "", count, monitor, false);
    // The four failed images are queued again from the error lists; no new Push is made.
    EXPECT_EQ(count, 4);
    const std::filesystem::path folder = PatientFolder(study->patientID);
    // The files on disk are the proof of success here, since a message alone does not tell whether
    // an image arrived.
    ASSERT_TRUE(WaitFor([&] {
        int present = 0;
        for (int i = 0; i < 4; ++i)
            present += std::filesystem::exists(folder / FileNameOf(series->objects[i].objectName)) ? 1 : 0;
        return present == 4 && NetManager::GetQueuedCount("Archive") == 0;
    }));
    ASSERT_TRUE(WaitFor([&] { return window_.Count(done_) >= before + 4; }));
    errors.clear();
    NetManager::GetErrorQueueItemList(errors, false);
    EXPECT_TRUE(errors.empty());
    // The successes of the second loading are later than the failures, which clears the failure
    // state.
    NetManager::GetFailureStates(failing, uploadFailing);
    EXPECT_FALSE(failing);
}

TEST_F(NetManagerTest, FreeInstanceWithSlowAnswersEndsInTimeAndKeepsTheCacheThread)
{
    vqserver::ArchiveTestServer& server = StartServer();
    vqserver::ArchiveTestServer& tls = StartSecureServer();
    ServerInfo archive = Record("Archive", server, false);
    ServerInfo secure = Record("Secure", tls, true);
    StartServices(&archive);
    ASSERT_TRUE(NetManager::AddServer(&secure, "demo", "demo"));
    // The -1 makes the delay apply to all kinds of request, and the 0 keeps it on, so each answer
    // takes 8 seconds.
    for (vqserver::ArchiveTestServer* each : {&server, &tls})
        AddFault(*each, vqserver::FaultKind::Delay, -1, 0, 8000);
    const vqserver::CatalogueSeries* series = nullptr;
    const vqserver::CatalogueStudy* study = StudyWithSeries(server.Holdings(), 6, &series);
    ASSERT_NE(study, nullptr);
    for (const char* nickname : {"Archive", "Secure"}) {
        ASSERT_EQ(NetManager::Push(nickname, Report(nickname, *study), 0, false), 0u);
        for (int i = 0; i < 6; ++i)
            ASSERT_EQ(NetManager::Push(nickname, Image(nickname, *study, *series, series->objects[i]), i % 2, false),
                      0u);
    }
    // Each server's command thread (the report) and image thread 0 (the images) wait on an
    // answer, each on a connection of its own (a thread's next request would go on the same one).
    ASSERT_TRUE(WaitFor([&] { return server.ConnectionCount() >= 2 && tls.ConnectionCount() >= 2; }));

    const auto started = std::chrono::steady_clock::now();
    NetManager::FreeInstance();
    const auto took = std::chrono::steady_clock::now() - started;
    // The limit lies below the 8 seconds an answer takes, so a shut-down that waited for even one
    // full answer would not pass.
    EXPECT_LT(took, 6s);
    EXPECT_TRUE(CDownloadManager::ReleaseEndedThreads());
    EXPECT_TRUE(NetManager::HasCacheProcessThread());
    EXPECT_TRUE(NetManager::GetServerNicknames().empty());
    // With the managers gone a push is refused in the ordinary way, so a late caller needs no
    // check of its own.
    EXPECT_EQ(NetManager::Push("Archive", Report("Archive", *study), 0, false), 1u);
    NetManager::FreeInstanceCacheProcessThread();
    EXPECT_FALSE(NetManager::HasCacheProcessThread());
    server.ClearFaults();
    tls.ClearFaults();
}

}  // namespace

namespace {

using namespace vqtest;

// Sets several threads pushing and asking for states while the main thread adds and removes one of
// the servers over and over. One server stays throughout and the other comes and goes, so both
// outcomes of a push occur. The pushing threads use the test's local variables and must be joined
// before it returns.
class NetManagerRaceTest : public NetManagerFixture {};

// A password change removes a server while download and prefetch threads push to it and to
// the others: each push finds a whole manager or none.
TEST_F(NetManagerRaceTest, RemoveServerWhileFourThreadsPush)
{
    vqserver::ArchiveTestServer& server = StartServer();
    gDataFromINI->ThreadsNum = 1;
    // DICOM servers have no transfer: their requests end at once, locally.
    ServerInfo stay = Record("Stay", server, false, SERVER_TYPE_DICOM);
    ServerInfo moving = Record("Moving", server, false, SERVER_TYPE_DICOM);
    StartServices(&stay);
    std::atomic<bool> stop{false};
    std::atomic<int> taken{0};
    std::atomic<int> refused{0};
    std::vector<std::thread> pushers;
    for (int t = 0; t < 4; ++t) {
        // The thread's number is captured by value, because the loop changes it while the threads
        // are running; the rest is shared by reference.
        pushers.emplace_back([&, t] {
            int n = 0;
            while (!stop.load()) {
                // Each thread changes server on every turn, and odd-numbered threads start with
                // the other one: thread 0 begins with Moving, thread 1 with Stay. Both servers are
                // thus under load at the same time.
                const char* nickname = (n++ + t) % 2 == 0 ? "Moving" : "Stay";
                auto item = std::make_unique<CDownloadItem>(REQUEST_REPORT);
                item->ServerNickname = nickname;
                item->StudyUID = "1.2.3." + std::to_string(n);
                if (NetManager::Push(nickname, std::move(item), n % 2, false) == 0)
                    ++taken;
                else
                    ++refused;
                // The count and the states are read as well, so that look-ups other than Push also
                // meet a manager that is just being removed. The values change constantly and are
                // not checked.
                NetManager::GetQueuedCount(nickname);
                bool failing = false;
                bool uploadFailing = false;
                NetManager::GetFailureStates(failing, uploadFailing);
            }
        });
    }
    // Moving is there for about 20 ms and gone for about 10 ms in each round, which gives the
    // pushers time to meet both states.
    for (int round = 0; round < 6; ++round) {
        ASSERT_TRUE(NetManager::AddServer(&moving, "demo", "demo"));
        std::this_thread::sleep_for(20ms);
        ASSERT_TRUE(NetManager::RemoveServer(&moving));
        std::this_thread::sleep_for(10ms);
    }
    stop = true;
    for (std::thread& pusher : pushers)
        pusher.join();
    EXPECT_GT(taken.load(), 0);
    // Refusals can come only from Moving, as Stay has its manager from before the threads start
    // until after they end.
    EXPECT_GT(refused.load(), 0);
    EXPECT_EQ(NetManager::GetServerNicknames(), (std::vector<std::string>{"Stay"}));
}

}  // namespace
